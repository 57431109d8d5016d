// The guest's managed life: quit and reset requests, the frame number, reset and shutdown.
#pragma once

#include <cstdint>

namespace ps4 {

void requestQuit();
bool isQuitRequested();
// Sets reset requested and returns whether it was already set.
bool requestGuestReset();
bool isGuestResetRequested();
bool isShuttingDown();
// A reset is requested or shutdown has begun: guest threads stop at their next platform call.
bool isGuestStopPending();

// Guest frames submitted since start or the last reset.
uint64_t guestFrameNumber();
void SetGuestFrameNumber(uint64_t frame);

bool resetGuest();
void shutdownRuntime();

}  // namespace ps4
