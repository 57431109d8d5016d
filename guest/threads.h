// Guest threads on host threads, guest mutexes and condition variables, sleeps and the guest clock.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "guest/dispatch.h"

namespace ps4 {

std::span<const SlotBinding> ThreadSlotBindings();

// Microseconds as the title sees them.
uint64_t guestClockMicros();

// The registry lock, shared by the guest resource registry and the open-stream registry.
std::mutex& GuestRegistryLock();

// Waits for every guest worker, each for at most timeoutMs, and empties the worker list.
// False when one is still running after its wait; the list is then left as it is.
bool stopGuestWorkers(uint32_t timeoutMs);
// Runs every disposal routine of the guest resource registry and empties it.
void disposeGuestLocks();

}  // namespace ps4
