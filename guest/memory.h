// Guest heap, direct-memory arena and the readability test every handler applies to guest pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "guest/dispatch.h"

namespace ps4 {

std::span<const SlotBinding> MemorySlotBindings();

// True when [address, address + length) can be read without faulting.
bool isGuestRangeReadable(const void* address, uint64_t length);
// The length of a NUL-terminated guest string of at most maxLength characters; false when the
// pointer is null, the string is longer, or it runs into memory that cannot be read.
bool GuestStringLength(const char* text, size_t* length, size_t maxLength = SIZE_MAX);
// The length of a guest text read no further than limit bytes (limit when no NUL comes first);
// false when the pointer is null or those bytes cannot all be read.
bool GuestTextPrefixLength(const char* text, size_t limit, size_t* length);
// Stores value through a guest out-pointer; false (and nothing written) when it is not accessible.
template <typename T>
bool StoreGuestValue(T* destination, T value) {
  if (!isGuestRangeReadable(destination, sizeof value)) return false;
  std::memcpy(destination, &value, sizeof value);
  return true;
}

// Tells the readability test where the calling thread's guest stack lies, so pointers into it
// are answered without a probe.
void SetGuestStackRange(const void* begin, uint64_t length);

// Writes the first 768 MiB of the direct-memory arena to "work/guest768.bin" (relative to the
// working directory, not created here), unreadable pieces as zeros.
void DumpDirectMemoryArena();

// Guest reset steps: a fresh heap (true when it exists), the arena decommitted with its cursor at 0
// (false on failure), and the calling thread's probe cache emptied.
bool ResetGuestHeap();
bool ResetDirectMemory();
void ClearProbeCache();

}  // namespace ps4
