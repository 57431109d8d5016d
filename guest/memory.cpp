#include "guest/memory.h"

namespace ps4 {

std::span<const SlotBinding> MemorySlotBindings() { return {}; }
bool isGuestRangeReadable(const void* address, uint64_t length) {
  return address != nullptr || length == 0;
}
bool ResetGuestHeap() { return true; }
bool ResetDirectMemory() { return true; }
void ClearProbeCache() {}

}  // namespace ps4
