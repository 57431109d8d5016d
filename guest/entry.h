// Wiring the imports, calling into the guest, and running the title on its own fiber.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ps4 {

// Points every import slot of the loaded image at its thunk; returns the number of thunks.
size_t wireImports();

// Calls image base + offset as a function without arguments on this thread and returns its result;
// nothing (after a WARN) when the offset lies outside the image, as nothing ran.
std::optional<uint64_t> CallGuestAt(uint64_t offset);

// Enters the title at its entry on the guest fiber with the argument block and supervises it
// (reset and re-entry, shutdown when the entry returns). Returns the process exit code.
int RunGuestSupervised(void* argumentBlock);

enum class GuestFiberOutcome { kFinished, kParked, kFailed };

// Runs entry(argumentBlock, 0) from its start on the guest fiber (a fresh context on the one guest
// stack) and returns when the function returns (kFinished) or the guest is parked (kParked);
// kFailed when the fiber cannot be set up.
GuestFiberOutcome RunGuestFiber(uint64_t entry, void* argumentBlock);

// True while the calling code runs on the guest fiber.
bool isGuestFiberActive();
// Leaves the guest fiber for good: control returns to RunGuestFiber, which reports kParked.
[[noreturn]] void ParkGuestFiber();
// Ends the guest as a return from its entry would: RunGuestFiber reports kFinished.
[[noreturn]] void FinishGuestFiber();

}  // namespace ps4
