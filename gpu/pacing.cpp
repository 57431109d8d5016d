/*
 * Implements frame pacing over a PacingHost. AdvanceDeadline moves the simulation deadline,
 * HoldWhilePaused pushes it back by the time spent paused, and WaitForDeadline waits for it,
 * optionally showing the last picture again. The present limiter is a separate deadline:
 * PresentAllowed checks it before a present and AdvancePresentDeadline moves it afterwards. The
 * swap interval is picked from the measured present interval. Both states are process-wide,
 * reached through simulationPacing() and presentLimiter(), and the pause source can be swapped
 * while running.
 */
#include "gpu/pacing.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "gpu/present.h"
#include "gpu/window.h"
#include "guest/lifecycle.h"
#include "guest/threads.h"

namespace ps4 {
namespace {

// Periods in microseconds; 16667 is 1/60 s rounded.
constexpr uint64_t kPeriod60Hz = 16667;
constexpr uint64_t kPeriod30Hz = 33333;
constexpr uint64_t kPeriod20Hz = 50000;
// A simulation more than 100 ms late restarts its deadline instead of catching up.
constexpr uint64_t kMaxLagMicros = 100000;
constexpr uint32_t kPauseHoldSleepMs = 8;
// Closer than 2.5 ms to the deadline, the wait spins instead of sleeping.
constexpr uint64_t kSleepUntilMicros = 2500;
constexpr uint64_t kExtraPresentMarginMicros = 500;
constexpr int32_t kSimulationRate = 60;
constexpr uint64_t kNewFrameSlackMicros = 500;
constexpr double kFirstIntervalMillis = 16.67;
constexpr double kAdaptiveKeptUpMillis = 17.2;

SimulationPacing g_simulation;
PresentLimiter g_limiter;

void SleepMilliseconds(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SpinPause() {
  _mm_pause();
}

bool NoPauseHeld() {
  return false;
}

// Never paused until the overlay installs a source.
bool (*g_pauseHoldSource)() = NoPauseHeld;

bool PauseHeld() {
  return g_pauseHoldSource();
}

// Entries follow PacingHost's field order: clock, sleep, pause hint, quit, reset, pause hold,
// extra present, paused time.
const PacingHost kHostPacing = {
    RuntimeMonotonicMicros, SleepMilliseconds, SpinPause,    isQuitRequested,
    isGuestResetRequested,  PauseHeld,         ExtraPresent, AddGuestPausedMicros,
};

// A repeated picture moves the present deadline one limiter period on; shown closer than that to
// the next frame, it would make the limiter skip the new frame itself.
uint64_t RepeatMarginMicros(int32_t presentationFpsLimit) {
  // A limit below 1 uses the 500 us floor. At 144 the margin is 1000000/144 = 6944 us; at 3000 it
  // would be 333, which is raised to 500.
  if (presentationFpsLimit < 1) return kExtraPresentMarginMicros;
  return std::max(kExtraPresentMarginMicros, 1000000 / static_cast<uint64_t>(presentationFpsLimit));
}

}  // namespace

const PacingHost& HostPacing() {
  return kHostPacing;
}

void SetPauseHoldSource(bool (*source)()) {
  // Null restores the never-paused default.
  g_pauseHoldSource = source != nullptr ? source : NoPauseHeld;
}

bool ExtraPresent() {
  return PresentLastPicture(mainWindow());
}

SimulationPacing& simulationPacing() {
  return g_simulation;
}

PresentLimiter& presentLimiter() {
  return g_limiter;
}

void ResetPresentLimiter() {
  // Clears only the deadline; the remembered limit, the swap interval and the previous present
  // time stay.
  g_limiter.deadline = 0;
}

void ReleasePresentLimiter() {
  // Every field returns to its start value, so the swap interval of -1 makes the next
  // UpdateSwapInterval call the context.
  g_limiter = PresentLimiter{};
}

uint64_t FlipPeriodMicros(uint32_t flipRateCode) {
  switch (flipRateCode) {
    case 1:
      return kPeriod30Hz;
    case 2:
      return kPeriod20Hz;
    default:
      return kPeriod60Hz;
  }
}

// Linux timers already sleep at millisecond resolution: nothing is raised on the first submit.
void AdvanceDeadline(SimulationPacing& pacing, const PacingHost& host, uint32_t flipRateCode,
                     int64_t correctionMicros) {
  uint64_t now = host.now();
  // The first call starts D at now, so the first step ends one period after the first submit.
  if (!pacing.started) {
    pacing.started = true;
    pacing.deadline = now;
  }
  // For example, code 1 with a correction of -100 gives a step of 33233 us.
  int64_t step = static_cast<int64_t>(FlipPeriodMicros(flipRateCode)) + correctionMicros;
  pacing.deadline += static_cast<uint64_t>(step);
  // With D at 1000000 and now at 1150000, 1150000 > 1100000, so D becomes now plus one step and
  // the missed frames are dropped.
  if (now > pacing.deadline + kMaxLagMicros) pacing.deadline = now + static_cast<uint64_t>(step);
}

void HoldWhilePaused(SimulationPacing& pacing, const PacingHost& host) {
  if (!host.pauseHeld()) return;
  uint64_t start = host.now();
  // Quit and reset end the hold early; while held, the window presents again every 8 ms.
  while (host.pauseHeld() && !host.quitRequested() && !host.resetRequested()) {
    host.extraPresent();
    host.sleepMilliseconds(kPauseHoldSleepMs);
  }
  uint64_t held = host.now() - start;
  // Moving D by the held time keeps the next wait from treating the pause as lag.
  pacing.deadline += held;
  host.addPausedMicros(held);
}

DeadlineWait WaitForDeadline(const SimulationPacing& pacing, const PacingHost& host,
                             const PresentLimiter& limiter, int32_t presentationFpsLimit) {
  bool extraPresents = ExtraPresentsAllowed(presentationFpsLimit);
  uint64_t margin = RepeatMarginMicros(presentationFpsLimit);
  for (;;) {
    uint64_t now = host.now();
    if (now >= pacing.deadline) return DeadlineWait::kReached;
    if (host.quitRequested()) return DeadlineWait::kQuit;
    // A repeat needs the limiter due and at least the margin left before D. After a successful
    // repeat the loop reads the clock again without sleeping; a failed repeat falls through to the
    // sleep or spin.
    if (extraPresents && PresentDue(limiter, now) && now + margin < pacing.deadline &&
        host.extraPresent()) {
      continue;
    }
    if (pacing.deadline - now > kSleepUntilMicros) {
      host.sleepMilliseconds(1);
    } else {
      host.spinPause();
    }
  }
}

bool ExtraPresentsAllowed(int32_t presentationFpsLimit) {
  // 0 means no limit; limits from 1 to 60 get no repeated pictures.
  return presentationFpsLimit == 0 || presentationFpsLimit > kSimulationRate;
}

bool PresentDue(const PresentLimiter& limiter, uint64_t now) {
  return limiter.deadline == 0 || now >= limiter.deadline;
}

bool PresentAllowed(PresentLimiter& limiter, uint64_t now, int32_t presentationFpsLimit,
                    bool newFrame) {
  if (presentationFpsLimit != limiter.limit) {
    // A changed limit drops the old deadline, so the first present at the new limit passes.
    limiter.deadline = 0;
    limiter.limit = presentationFpsLimit;
  }
  // For example, with the deadline at 100000, a new frame at 99600 under limit 60 passes, since
  // 99600+500 >= 100000.
  uint64_t slack = newFrame && presentationFpsLimit == kSimulationRate ? kNewFrameSlackMicros : 0;
  return limiter.deadline == 0 || now + slack >= limiter.deadline;
}

void AdvancePresentDeadline(PresentLimiter& limiter, uint64_t now, int32_t presentationFpsLimit) {
  // Below 1 no deadline is kept, so every present passes the gate.
  if (presentationFpsLimit < 1) {
    limiter.deadline = 0;
    return;
  }
  uint64_t period = 1000000 / static_cast<uint64_t>(presentationFpsLimit);
  // At limit 60 the period is 16666. With the deadline at 100000, now at 120000 gives 116666; now
  // at 140000 is over two periods late, so the deadline restarts at 156666.
  bool restart = limiter.deadline == 0 || now > limiter.deadline + 2 * period;
  limiter.deadline = (restart ? now : limiter.deadline) + period;
}

double PresentIntervalMillis(PresentLimiter& limiter, uint64_t now) {
  double interval = limiter.presentedBefore
                        ? static_cast<double>(now - limiter.previousPresent) / 1000.0
                        : kFirstIntervalMillis;
  limiter.previousPresent = now;
  limiter.presentedBefore = true;
  return interval;
}

int32_t SwapIntervalFor(int32_t vsync, double intervalMillis) {
  if (vsync == 0) return 0;
  // Adaptive mode waits for the vertical blank only at 17.2 ms or less; a slower frame swaps at
  // once. Any vsync value other than 0 and 2 waits.
  if (vsync == 2) return intervalMillis <= kAdaptiveKeptUpMillis ? 1 : 0;
  return 1;
}

bool UpdateSwapInterval(PresentLimiter& limiter, int32_t interval, bool (*setInterval)(int32_t)) {
  // The start value of -1 means the first call always reaches the context. A refused interval is
  // not recorded, so the next call retries it.
  if (interval == limiter.swapInterval) return true;
  if (!setInterval(interval)) return false;
  limiter.swapInterval = interval;
  return true;
}

}  // namespace ps4
