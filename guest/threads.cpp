#include "guest/threads.h"

namespace ps4 {

std::span<const SlotBinding> ThreadSlotBindings() { return {}; }
uint64_t guestClockMicros() { return 0; }
std::mutex& GuestRegistryLock() {
  static std::mutex lock;
  return lock;
}
bool stopGuestWorkers(uint32_t) { return true; }
void disposeGuestLocks() {}

}  // namespace ps4
