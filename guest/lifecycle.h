// The guest's managed life: quit and reset requests, the frame number, reset and shutdown.
#pragma once

#include <atomic>
#include <cstdint>

namespace ps4 {

void requestQuit();
bool isQuitRequested();
// Sets reset requested and returns whether it was already set.
bool requestGuestReset();
bool isGuestResetRequested();
bool isShuttingDown();

// Reset requested and shutting down share one word, so that every guest call can test both with
// a single inline load.
constexpr uint32_t kStopForReset = 1;
constexpr uint32_t kStopForShutdown = 2;
extern std::atomic<uint32_t> g_guestStopRequests;

// A reset is requested or shutdown has begun: guest threads stop at their next platform call.
inline bool isGuestStopPending() {
  return g_guestStopRequests.load(std::memory_order_relaxed) != 0;
}

// Guest frames submitted since start or the last reset.
uint64_t guestFrameNumber();
void SetGuestFrameNumber(uint64_t frame);

bool resetGuest();
void shutdownRuntime();

}  // namespace ps4
