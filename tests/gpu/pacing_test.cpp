/*
 * Tests frame pacing against a fake clock. They cover the per-flip-rate simulation deadline, the
 * wait that sleeps and then spins toward it, and the hold while paused. They also cover the
 * present limiter that decides when a new or repeated picture may be shown, and the swap-interval
 * policy. The code under test reaches time, quit, reset, pause and extra presents only through
 * PacingHost callbacks that read and advance g_fake, so each test resets g_fake and every wait is
 * deterministic. LimitedSecond runs a second of 60 Hz simulation through the limiter to check
 * which frames are shown.
 */
#include "gpu/pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace ps4 {
namespace {

// Times are microseconds.
constexpr uint64_t kSecond = 1000000;
constexpr uint64_t kNever = ~uint64_t{0};

// Time moves only when the code under test sleeps, spins or presents.
struct FakeRuntime {
  uint64_t now = 5 * kSecond;
  uint64_t quitAt = kNever;
  uint64_t resetAt = kNever;
  uint64_t pauseUntil = 0;
  uint64_t pausedTotal = 0;
  uint32_t sleeps = 0;
  uint32_t extraPresentCalls = 0;
  // What an extra present does; by default nothing is presented.
  bool (*extraPresent)() = [] { return false; };
};

FakeRuntime g_fake;

// The callbacks capture nothing, so all fake state lives in g_fake. In order they read the clock,
// sleep (adding milliseconds times 1000) and spin (adding 10 µs). Then come the quit, reset and
// pause checks against their times, the counted extra present, and the accumulator for paused
// time.
const PacingHost kFakeHost = {
    [] { return g_fake.now; },
    [](uint32_t milliseconds) {
      ++g_fake.sleeps;
      g_fake.now += milliseconds * 1000ull;
    },
    [] { g_fake.now += 10; },
    [] { return g_fake.now >= g_fake.quitAt; },
    [] { return g_fake.now >= g_fake.resetAt; },
    [] { return g_fake.now < g_fake.pauseUntil; },
    [] {
      ++g_fake.extraPresentCalls;
      return g_fake.extraPresent();
    },
    [](uint64_t micros) { g_fake.pausedTotal += micros; },
};

class Pacing : public ::testing::Test {
 protected:
  // g_fake is global and shared by all tests, so each test starts from a fresh fake at 5 s with no
  // quit, reset or pause pending.
  void SetUp() override { g_fake = FakeRuntime{}; }

  // One paced submit: the deadline advances, then the wait; returns when the wait ended.
  uint64_t Submit(uint32_t flipRate) {
    AdvanceDeadline(pacing_, kFakeHost, flipRate, 0);
    EXPECT_EQ(WaitForDeadline(pacing_, kFakeHost, limiter_, limit_), DeadlineWait::kReached);
    return g_fake.now;
  }

  SimulationPacing pacing_;
  PresentLimiter limiter_;
  int32_t limit_ = 60;
};

TEST_F(Pacing, FlipRateCodesSetTheStepPeriod) {
  struct Case {
    uint32_t code;
    uint64_t period;
  };
  // Rate code 1 gives 33333 µs and 2 gives 50000; 0, 60 and any other code fall back to 16667.
  for (Case c : {Case{1, 33333}, Case{2, 50000}, Case{0, 16667}, Case{60, 16667}, Case{7, 16667}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(FlipPeriodMicros(c.code), c.period);
    pacing_ = SimulationPacing{};
    uint64_t start = g_fake.now;
    // A fresh pacing state's first deadline lies at least one period after the current time.
    EXPECT_GE(Submit(c.code) - start, c.period);
    for (int frame = 0; frame < 5; ++frame) {
      // Each following deadline is exactly the previous one plus the period, so the schedule does
      // not drift.
      uint64_t deadline = pacing_.deadline + c.period;
      uint64_t ended = Submit(c.code);
      EXPECT_EQ(pacing_.deadline, deadline);
      // The wait ends on the deadline, give or take one spin.
      EXPECT_GE(ended, deadline);
      EXPECT_LE(ended, deadline + 10);
    }
  }
}

// A short hitch is caught up; a long stall restarts the schedule instead of a burst of frames.
TEST_F(Pacing, FallingBehindMoreThan100MsRestartsTheDeadline) {
  struct Case {
    uint64_t stall;
    bool restarts;
  };
  for (Case c : {Case{50000, false}, Case{2 * kSecond, true}}) {
    SCOPED_TRACE(c.stall);
    pacing_ = SimulationPacing{};
    Submit(60);
    uint64_t scheduled = pacing_.deadline + 16667;
    g_fake.now += c.stall;
    AdvanceDeadline(pacing_, kFakeHost, 60, 0);
    // A 50 ms stall keeps the schedule, giving the old deadline plus 16667 even though that has
    // already passed; a 2 s stall restarts it at now + 16667.
    EXPECT_EQ(pacing_.deadline, c.restarts ? g_fake.now + 16667 : scheduled);
  }
  uint64_t start = g_fake.now;
  for (int frame = 0; frame < 30; ++frame) Submit(60);
  // After the restart, 30 frames still take at least 29 periods, so no frames run back to back to
  // catch up.
  EXPECT_GE(g_fake.now - start, 29 * 16667u);
}

TEST_F(Pacing, CorrectionShiftsTheDeadlineBothWays) {
  Submit(60);
  uint64_t deadline = pacing_.deadline;
  AdvanceDeadline(pacing_, kFakeHost, 60, -300);
  // A correction moves only that one deadline: -300 then +250 leave the second deadline 50 µs
  // before the uncorrected schedule, 2 × 16667 − 50.
  EXPECT_EQ(pacing_.deadline, deadline + 16667 - 300);
  AdvanceDeadline(pacing_, kFakeHost, 60, 250);
  EXPECT_EQ(pacing_.deadline, deadline + 2 * 16667 - 50);
}

TEST_F(Pacing, QuitLeavesTheWaitAtOnce) {
  pacing_.deadline = g_fake.now + kSecond;
  g_fake.quitAt = g_fake.now;
  uint64_t before = g_fake.now;
  // A quit already pending returns kQuit before any sleep or spin, so the clock does not move.
  EXPECT_EQ(WaitForDeadline(pacing_, kFakeHost, limiter_, 0), DeadlineWait::kQuit);
  EXPECT_EQ(g_fake.now, before);
  // A quit arriving mid-wait ends it within a sleep step.
  g_fake.quitAt = before + 300000;
  // With the deadline 1 s away and quit due at 300 ms, the wait must stop within 1 ms after the
  // quit.
  EXPECT_EQ(WaitForDeadline(pacing_, kFakeHost, limiter_, 60), DeadlineWait::kQuit);
  EXPECT_LE(g_fake.now, before + 301000);
}

// Sleeps cover the wait up to the last 2.5 ms; the rest is spun.
TEST_F(Pacing, WaitSleepsThenSpins) {
  pacing_.deadline = g_fake.now + 16667;
  WaitForDeadline(pacing_, kFakeHost, limiter_, 60);
  // In 1 ms sleeps, 16667 µs leaves 2667 after 14 sleeps, still above 2.5 ms, and 1667 after the
  // 15th, so exactly 15 sleeps come before the 10 µs spins.
  EXPECT_EQ(g_fake.sleeps, 15u);
  EXPECT_GE(g_fake.now, pacing_.deadline);
}

TEST_F(Pacing, PauseHoldMovesDeadlineAndGuestClock) {
  Submit(60);
  uint64_t deadline = pacing_.deadline;
  g_fake.pauseUntil = g_fake.now + 10 * kSecond;
  // The pause lasts 10 s from now; the hold must end within 8 ms after it and report the whole
  // paused span.
  HoldWhilePaused(pacing_, kFakeHost);
  EXPECT_GE(g_fake.pausedTotal, 10 * kSecond);
  EXPECT_LT(g_fake.pausedTotal, 10 * kSecond + 8000);
  // The deadline moves by exactly the paused time reported, so the pause counts neither as
  // simulation time nor as lateness.
  EXPECT_EQ(pacing_.deadline, deadline + g_fake.pausedTotal);
  // The default extra present shows nothing, yet it must be offered at least 1000 times over the
  // 10 s.
  EXPECT_GE(g_fake.extraPresentCalls, 1000u);
  // Resumed, the next frame keeps its 16.7 ms instead of running at once.
  uint64_t resumed = g_fake.now;
  EXPECT_GE(Submit(60) - resumed, 16667u - 8000);
}

TEST_F(Pacing, PauseHoldEndsOnQuitOrReset) {
  for (bool quit : {true, false}) {
    SCOPED_TRACE(quit);
    g_fake = FakeRuntime{};
    // The pause never ends by itself; the next statement sets either quit or reset 1 s ahead, and
    // only that can end the hold.
    g_fake.pauseUntil = kNever;
    (quit ? g_fake.quitAt : g_fake.resetAt) = g_fake.now + kSecond;
    uint64_t start = g_fake.now;
    HoldWhilePaused(pacing_, kFakeHost);
    // The time held must be reported in full even when quit or reset ends the hold.
    EXPECT_EQ(g_fake.pausedTotal, g_fake.now - start);
    EXPECT_LT(g_fake.pausedTotal, kSecond + 8000);
  }
  g_fake = FakeRuntime{};
  uint64_t deadline = pacing_.deadline;
  // When not paused the hold returns at once, with no deadline change, no paused time and no extra
  // present.
  HoldWhilePaused(pacing_, kFakeHost);
  EXPECT_EQ(pacing_.deadline, deadline);
  EXPECT_EQ(g_fake.pausedTotal, 0u);
  EXPECT_EQ(g_fake.extraPresentCalls, 0u);
}

TEST(PresentLimiter, ExtraPresentsOnlyAboveTheSimulationRate) {
  struct Case {
    int32_t limit;
    bool allowed;
  };
  for (Case c :
       {Case{0, true}, Case{30, false}, Case{60, false}, Case{61, true}, Case{144, true}}) {
    // Limit 0 means unlimited, so repeats are allowed; limits of 60 or below never allow repeated
    // pictures.
    EXPECT_EQ(ExtraPresentsAllowed(c.limit), c.allowed) << c.limit;
  }
}

TEST(PresentLimiter, NewFrameAtLimit60MayArrive500UsEarly) {
  struct Case {
    int32_t limit;
    bool newFrame;
    uint64_t early;
    bool shown;
  };
  for (Case c : {Case{60, true, 500, true}, Case{60, true, 600, false}, Case{60, false, 500, false},
                 Case{30, true, 500, false}, Case{60, true, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.newFrame << " " << c.early);
    PresentLimiter limiter;
    ASSERT_TRUE(PresentAllowed(limiter, kSecond, c.limit, true));
    AdvancePresentDeadline(limiter, kSecond, c.limit);
    uint64_t due = limiter.deadline;
    // The limiter's deadline is one limit period after the present: 1000000 / 60 = 16666 µs by
    // integer division.
    EXPECT_EQ(due, kSecond + 1000000 / c.limit);
    // Only a new frame at limit 60 may come up to 500 µs early. A frame 600 µs early, a repeat, or
    // a limit-30 frame 500 µs early is refused.
    EXPECT_EQ(PresentAllowed(limiter, due - c.early, c.limit, c.newFrame), c.shown);
  }
}

TEST(PresentLimiter, NewLimitOrResetRestartsIt) {
  PresentLimiter limiter;
  PresentAllowed(limiter, kSecond, 30, true);
  AdvancePresentDeadline(limiter, kSecond, 30);
  EXPECT_FALSE(PresentAllowed(limiter, kSecond + 1000, 30, true));
  // Switching the limit from 30 to 144 accepts the present at once, though the 30 Hz deadline has
  // not passed, and records the new limit.
  EXPECT_TRUE(PresentAllowed(limiter, kSecond + 1000, 144, true));
  EXPECT_EQ(limiter.limit, 144);
  AdvancePresentDeadline(limiter, kSecond + 1000, 0);
  // Advancing with limit 0 clears the deadline.
  EXPECT_EQ(limiter.deadline, 0u);
  // Far behind its deadline the limiter restarts from now rather than bursting.
  AdvancePresentDeadline(limiter, kSecond, 100);
  AdvancePresentDeadline(limiter, 3 * kSecond, 100);
  // Two seconds behind the 1.01 s deadline, the next one becomes now plus 10000 rather than 1.02
  // s.
  EXPECT_EQ(limiter.deadline, 3 * kSecond + 10000);
}

// A second of 60 Hz simulation, presenting every new frame through the limiter and, where the
// limit allows, the last picture again while the simulation waits.
class LimitedSecond : public Pacing {
 protected:
  // Static because the host's extra-present callback is a plain function; it reaches the limiter
  // through limiterInUse and limitInUse. A repeat also advances the limiter's deadline, so repeats
  // and new frames share one rate.
  static bool RepeatPicture() {
    if (!PresentAllowed(*limiterInUse, g_fake.now, limitInUse, false)) return false;
    AdvancePresentDeadline(*limiterInUse, g_fake.now, limitInUse);
    ++repeats;
    g_fake.now += 200;  // what a present costs
    return true;
  }

  void RunSecond(int32_t limit) {
    limit_ = limit;
    limiterInUse = &limiter_;
    limitInUse = limit;
    repeats = 0;
    shown.clear();
    g_fake.extraPresent = RepeatPicture;
    uint64_t start = g_fake.now;
    // Each pass steps the 60 Hz deadline, shows the new frame if the limiter allows it, then
    // waits; during the wait RepeatPicture may present the old picture again. The loop ends once a
    // second of fake time has passed.
    for (int frame = 0; g_fake.now - start < kSecond; ++frame) {
      AdvanceDeadline(pacing_, kFakeHost, 60, 0);
      if (PresentAllowed(limiter_, g_fake.now, limit, true)) {
        AdvancePresentDeadline(limiter_, g_fake.now, limit);
        shown.push_back(frame);
      }
      WaitForDeadline(pacing_, kFakeHost, limiter_, limit);
    }
  }

  static inline PresentLimiter* limiterInUse = nullptr;
  static inline int32_t limitInUse = 0;
  static inline int repeats = 0;
  std::vector<int> shown;
};

TEST_F(LimitedSecond, Limit30ShowsEveryOtherFrame) {
  RunSecond(30);
  ASSERT_GE(shown.size(), 29u);
  EXPECT_LE(shown.size(), 31u);
  // At limit 30 the 33333 µs limiter deadline refuses the frame arriving 16667 µs after a shown
  // one and admits the next, so frames 0, 2, 4 and so on are shown.
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], static_cast<int>(2 * i));
  EXPECT_EQ(repeats, 0);
}

TEST_F(LimitedSecond, Limit60ShowsEveryFrameOnce) {
  RunSecond(60);
  ASSERT_GE(shown.size(), 59u);
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], static_cast<int>(i));
  EXPECT_EQ(repeats, 0);
}

// Repeats fill the gaps between new frames without ever taking a new frame's place.
TEST_F(LimitedSecond, Limit144ShowsEveryFrameAndRepeatsUpTo144) {
  RunSecond(144);
  ASSERT_GE(shown.size(), 59u);
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], static_cast<int>(i));
  // A 144 limit period is 6944 µs, so at least one repeat fits in each 16.7 ms gap between new
  // frames.
  EXPECT_GE(repeats, 59);
  EXPECT_LE(static_cast<int>(shown.size()) + repeats, 145);
}

TEST_F(LimitedSecond, UnlimitedRepeatsUntilJustBeforeTheDeadline) {
  RunSecond(0);
  EXPECT_GE(shown.size(), 59u);
  // With no limit, repeats run through each wait, each costing 200 µs of fake time.
  EXPECT_GT(repeats, 1000);
}

TEST(SwapInterval, VsyncPolicy) {
  struct Case {
    int32_t vsync;
    double interval;
    int32_t swapInterval;
  };
  // Vsync 0 is always off and 1 always on. Vsync 2 turns off after a 20 ms interval but stays on
  // at 16.7 and 17.2 ms, and vsync 5 gives 1 at 40 ms.
  for (Case c : {Case{0, 16.7, 0}, Case{1, 20.0, 1}, Case{2, 20.0, 0}, Case{2, 16.7, 1},
                 Case{2, 17.2, 1}, Case{5, 40.0, 1}}) {
    EXPECT_EQ(SwapIntervalFor(c.vsync, c.interval), c.swapInterval)
        << c.vsync << " after " << c.interval;
  }
}

TEST(SwapInterval, IntervalSincePreviousPresent) {
  PresentLimiter limiter;
  // Each call measures from the previous call's time and records the new one. A fresh limiter
  // reports 16.67; 0 to 20000 µs is 20.0 ms, and 20000 to 36700 µs is 16.7 ms.
  EXPECT_DOUBLE_EQ(PresentIntervalMillis(limiter, 0), 16.67);
  EXPECT_DOUBLE_EQ(PresentIntervalMillis(limiter, 20000), 20.0);
  EXPECT_DOUBLE_EQ(PresentIntervalMillis(limiter, 36700), 16.7);
}

std::vector<int32_t> g_intervalsSet;
bool g_contextAccepts = true;

TEST(SwapInterval, SetOnlyWhenItChangesAndRetriedWhenRefused) {
  // The lambda captures nothing, so its record and the accept flag are globals.
  auto set = [](int32_t interval) {
    g_intervalsSet.push_back(interval);
    return g_contextAccepts;
  };
  PresentLimiter limiter;
  for (int32_t interval : {1, 1, 0, 0, 1}) EXPECT_TRUE(UpdateSwapInterval(limiter, interval, set));
  // Unchanged values are not set again: the requests 1, 1, 0, 0, 1 call the setter only for 1, 0,
  // 1.
  EXPECT_EQ(g_intervalsSet, (std::vector<int32_t>{1, 0, 1}));
  g_contextAccepts = false;
  EXPECT_FALSE(UpdateSwapInterval(limiter, 0, set));
  g_contextAccepts = true;
  // A refused value is not kept as current, so asking for 0 again calls the setter again, and this
  // time it succeeds.
  EXPECT_TRUE(UpdateSwapInterval(limiter, 0, set));
  EXPECT_EQ(g_intervalsSet, (std::vector<int32_t>{1, 0, 1, 0, 0}));
}

}  // namespace
}  // namespace ps4
