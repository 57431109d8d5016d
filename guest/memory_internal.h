// Shared between the heap, the direct-memory arena and the readability test.
#pragma once

#include <cstdint>

#include "guest/dispatch.h"

namespace ps4 {

constexpr uint64_t kGuestPageSize = 4096;

// What the runtime itself knows about one guest address.
enum class RegionKnowledge { kUnknown, kReadable, kUnreadable };

struct KnownRegion {
  RegionKnowledge knowledge = RegionKnowledge::kUnknown;
  ProbeRange range = {};   // the readable region holding the address
  bool cacheable = false;  // false for regions that may vanish under another thread's cache
};

// Arena pages: readable to the end of the mapping holding the address (never beyond end),
// unreadable when the address lies in a reserved-only page, unknown outside the arena.
KnownRegion FindDirectMemoryRegion(uint64_t address, uint64_t end);
// A live guest heap block holding the address.
KnownRegion FindGuestHeapRegion(uint64_t address);

uint64_t HandleGetDirectMemorySize(const GuestCall& call);
uint64_t HandleAllocateDirectMemory(const GuestCall& call);
uint64_t HandleMapDirectMemory(const GuestCall& call);

}  // namespace ps4
