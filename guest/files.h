// The guest's file system: /app0 and /savedata0, C streams, descriptors, FIOS and save-data mounts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "guest/dispatch.h"

namespace ps4 {

std::span<const SlotBinding> FileSlotBindings();

void SetApp0Root(const std::string& folder);

// The game folder the guest sees as /app0; derived once from the locator when start-up set none.
std::string App0Root();
// The folder the guest sees as /savedata0: the latest mount, else "SAVEDATA00" in the saves folder.
std::string SaveMountDir();

// The host path of a guest path, or "" when the path would climb out of its root (the game folder,
// or the saves folder for /savedata0 paths).
std::string translateGuestPath(std::string_view guestPath);

// How a descriptor open with the guest's flags reaches the host.
struct DescriptorOpenPlan {
  const char* mode;  // host stream mode
  bool createFirst;  // create the file when missing, without truncating an existing one
  bool isWriteOpen;  // write-only, read-write or create: parents are made, errors are write errors
};
DescriptorOpenPlan PlanDescriptorOpen(uint32_t flags);

// Guest reset: close every registered stream; then every descriptor, and free every FIOS
// operation record.
void CloseGuestStreams();
void CloseGuestDescriptors();
// Shutdown: flush and close the descriptors and streams.
void ShutdownGuestFiles();
// Flush every open descriptor (under the file-table lock) and stream (under the registry lock)
// without closing them; for exits while a worker may still be running.
void FlushGuestFiles();

}  // namespace ps4
