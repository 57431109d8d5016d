// Frame pacing: the simulation deadline that holds the title to its flip rate, the pause hold,
// and the presentation limiter and sync interval that decide when a picture is shown.
//
// The logic runs over `PacingHost`, so that tests drive it with a fake clock; the runtime uses
// `HostPacing()`, the monotonic clock and the lifecycle's flags. Everything here runs on the main
// guest thread.
#pragma once

#include <cstdint>

namespace ps4 {

struct PacingHost {
  uint64_t (*now)();                    // monotonic microseconds
  void (*sleepMilliseconds)(uint32_t);  // a plain sleep
  void (*spinPause)();                  // one processor pause hint
  bool (*quitRequested)();
  bool (*resetRequested)();
  bool (*pauseHeld)();  // the overlay holds the game paused
  // Presents the last picture again; false when nothing could be presented.
  bool (*extraPresent)();
  void (*addPausedMicros)(uint64_t);  // what the guest clock leaves out
};

const PacingHost& HostPacing();
// The overlay says here whether it holds the game paused (null: never).
void SetPauseHoldSource(bool (*source)());

// The extra present: handles the window's pending events and shows the last picture again. False
// when no picture was presented.
bool ExtraPresent();

// Owned by the submit handler; lives for the process (the guest reset keeps it).
struct SimulationPacing {
  uint64_t deadline = 0;  // D, monotonic microseconds
  bool started = false;   // the first paced submit has happened
};
SimulationPacing& simulationPacing();

// The presentation limiter and the interval the last presents ran at.
struct PresentLimiter {
  uint64_t deadline = 0;  // PD; 0 = none
  int32_t limit = 0;      // `presentationFpsLimit` when PD was set
  uint64_t previousPresent = 0;
  bool presentedBefore = false;
  int32_t swapInterval = -1;  // last one handed to the GL context; -1 = none yet
};
PresentLimiter& presentLimiter();
// The renderer's reset forgets PD; its release forgets the remembered limit too.
void ResetPresentLimiter();
void ReleasePresentLimiter();

// The step period for a `sceVideoOutSetFlipRate` code: 1 is 30 Hz, 2 is 20 Hz, anything else 60.
uint64_t FlipPeriodMicros(uint32_t flipRateCode);

// Moves D one period on (plus the online match's signed correction) and restarts it from now
// when the simulation fell more than 100 ms behind, rather than running the missed frames.
void AdvanceDeadline(SimulationPacing& pacing, const PacingHost& host, uint32_t flipRateCode,
                     int64_t correctionMicros);

// While the overlay holds the game paused, keeps the window alive; the time held moves D and
// leaves the guest clock where it stood.
void HoldWhilePaused(SimulationPacing& pacing, const PacingHost& host);

enum class DeadlineWait { kReached, kQuit };
// Sleeps in 1 ms steps until 2.5 ms before D, then spins; may present the last picture again
// when the limiter allows. Leaves early on a quit.
DeadlineWait WaitForDeadline(const SimulationPacing& pacing, const PacingHost& host,
                             const PresentLimiter& limiter, int32_t presentationFpsLimit);

// Repeated pictures are shown only when the limit lets more than the simulation's 60 through.
bool ExtraPresentsAllowed(int32_t presentationFpsLimit);
bool PresentDue(const PresentLimiter& limiter, uint64_t now);

// The limiter's gate before a present: false when this present must be skipped. A new limit
// restarts the limiter; a new frame at limit 60 may come 500 us early.
bool PresentAllowed(PresentLimiter& limiter, uint64_t now, int32_t presentationFpsLimit,
                    bool newFrame);
// After a present made at now (the time the gate read): the next present deadline.
void AdvancePresentDeadline(PresentLimiter& limiter, uint64_t now, int32_t presentationFpsLimit);

// Milliseconds since the previous present (16.67 for the first); remembers this one.
double PresentIntervalMillis(PresentLimiter& limiter, uint64_t now);
// 0 no wait for the vertical blank, 1 wait. Adaptive (2) waits only for frames that kept up.
int32_t SwapIntervalFor(int32_t vsync, double intervalMillis);
// Hands the interval to the context only when it changed; false when the context refused it
// (the next present tries again).
bool UpdateSwapInterval(PresentLimiter& limiter, int32_t interval, bool (*setInterval)(int32_t));

}  // namespace ps4
