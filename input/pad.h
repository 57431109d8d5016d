// The pad and user-service platform calls: two players' pads from the keyboard, controllers and
// scripts, their rumble, and the fixed user list of a two-player console.
#pragma once

#include <span>

#include "guest/dispatch.h"

namespace ps4 {

std::span<const SlotBinding> PadSlotBindings();

// Start-up on the main thread, before the guest runs: controllers, and the test input's virtual
// pads ahead of any real one.
void StartInput();

// Shutdown: both motors of every controller slot to zero.
void StopVibration();

}  // namespace ps4
