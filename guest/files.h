// The guest's file system: /app0 and /savedata0, C streams, descriptors, FIOS and save-data mounts.
#pragma once

#include <span>
#include <string>

#include "guest/dispatch.h"

namespace ps4 {

std::span<const SlotBinding> FileSlotBindings();

void SetApp0Root(const std::string& folder);

// Guest reset: close every registered stream and descriptor, free every FIOS operation record.
void ResetGuestFiles();
// Shutdown: flush and close the descriptors and streams.
void ShutdownGuestFiles();
// Flush every open stream and descriptor without closing, under the file-table lock; for exits
// while a worker may still be running.
void FlushGuestFiles();

}  // namespace ps4
