// The guest's managed life: quit and reset requests, the frame number, reset and shutdown.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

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

// QUELMAR_RESET_AT_FRAME=N[:COUNT[:SEED]]: reset the guest at the end of frame N, in COUNT boots
// (default 1), and seed the match with SEED after each of those resets. Frame 0 is off.
struct ResetSwitch {
  uint64_t frame = 0;
  uint32_t count = 1;
  bool seeded = false;
  uint32_t seed = 0;
};
// Numbers as --max-frames takes them; false, the plan left off and why in error, when the text
// cannot be read.
bool ParseResetSwitch(std::string_view text, ResetSwitch& plan, std::string& error);

// Reads QUELMAR_RESET_AT_FRAME, once, with the other runtime switches; an unreadable value is
// said once and then ignored like an unset one.
void ReadTestResetSwitch();
// End of the frame step: requests the switch's reset when this is its frame.
void RequestTestResetAt(uint64_t frame);
// After a reset, once the image is back: the switch's seed, when it has one.
void ApplyTestResetSeed();

}  // namespace ps4
