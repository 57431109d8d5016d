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
// The runtime's monotonic clock: microseconds since the first time any part of the runtime read
// it. Frame pacing shares this epoch.
uint64_t RuntimeMonotonicMicros();
// Time the overlay held the game paused; the main guest thread's clock leaves it out.
void AddGuestPausedMicros(uint64_t micros);
void ResetGuestPausedMicros();

// The registry lock, shared by the guest resource registry and the open-stream registry.
std::mutex& GuestRegistryLock();

// Waits for every guest worker, each for at most timeoutMs, joins those that ended and takes them
// off the worker list. False when one is still running after its wait; it stays on the list.
// whileWaiting, when given, runs every 10 ms of waiting (the reset keeps the window alive).
bool stopGuestWorkers(uint32_t timeoutMs, void (*whileWaiting)() = nullptr);
// Runs every disposal routine of the guest resource registry and empties it. The caller holds
// GuestRegistryLock().
void disposeGuestLocks();

}  // namespace ps4
