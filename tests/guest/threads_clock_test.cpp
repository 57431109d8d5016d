/*
 * Tests of the guest clock and the guest sleep handlers. On the main guest thread the clock
 * follows the exchanged frame count while an exchange has succeeded, and otherwise runs in
 * microseconds less a paused total. Any other thread reads the runtime's monotonic clock
 * unchanged. Sleeps turn microseconds into whole milliseconds. Clock tests first make the test
 * thread the main guest thread through a dispatched call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "guest/threads.h"
#include "guest/threads_internal.h"
#include "input/exchange.h"
#include "memory_test_support.h"

namespace ps4 {
namespace {

// The first guest call a process makes records its thread as the main guest thread; a call to a
// silent slot makes this test's thread that thread.
void BecomeMainGuestThread() {
  GuestRegisterFrame frame = {};
  uint64_t stack[2] = {};
  // Return address 0 and an empty frame: only the side effect of being the first guest call
  // matters here.
  dispatchGuestCall(600, &frame, 0, stack);
  ASSERT_TRUE(isMainGuestThread());
}

TEST(GuestClock, ExchangedFramesDriveTheMainThreadOnly) {
  BecomeMainGuestThread();
  // With an exchange marked successful, the main thread's clock is fixed by the frame count alone,
  // not by elapsed time.
  SetExchangeSucceeded(true, 120);
  EXPECT_EQ(guestClockMicros(), 3000040u);
  uint64_t before = 0, worker = 0, after = 0;
  std::thread([&] {
    before = RuntimeMonotonicMicros();
    worker = guestClockMicros();
    after = RuntimeMonotonicMicros();
  }).join();
  // Cleared before checking, so a failing expectation cannot leave later tests on the frame-driven
  // clock.
  SetExchangeSucceeded(false, 0);
  EXPECT_GE(worker, before);
  EXPECT_LE(worker, after);
}

TEST(GuestClock, RunsInMicrosecondsLessThePausedTime) {
  BecomeMainGuestThread();
  uint64_t start = guestClockMicros();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint64_t later = guestClockMicros();
  EXPECT_GE(later - start, 20000u);
  EXPECT_LT(later - start, 2000000u);

  // Subtracting the full reading puts the main clock near zero, while the worker's reading shows
  // its clock ignores the paused total.
  AddGuestPausedMicros(later);  // as if the game had been paused all along
  EXPECT_LT(guestClockMicros(), 1000000u);
  uint64_t workerClock = 0;
  std::thread([&] { workerClock = guestClockMicros(); }).join();
  EXPECT_GE(workerClock, later);
  // Without the reset, the paused total would carry into later tests on this process.
  ResetGuestPausedMicros();
  EXPECT_GE(guestClockMicros(), later);
}

TEST(GuestSleep, MicrosecondsBecomeWholeMilliseconds) {
  struct Case {
    uint32_t micros, usleep, kernelUsleep;
  };
  // usleep keeps 0, floors any other value to whole milliseconds but never below 1 (999→1,
  // 2500→2). The kernel variant differs at the edge: 2000→1 but 2001→2.
  const Case cases[] = {{0, 0, 0},       {1, 1, 1},         {999, 1, 1},  {1000, 1, 1},
                        {1500, 1, 1},    {2000, 2, 1},      {2001, 2, 2}, {2500, 2, 2},
                        {16667, 16, 16}, {100000, 100, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(UsleepMilliseconds(c.micros), c.usleep) << c.micros;
    EXPECT_EQ(KernelUsleepMilliseconds(c.micros), c.kernelUsleep) << c.micros;
  }
}

TEST(GuestSleep, SleepsAtLeastTheirMilliseconds) {
  auto start = std::chrono::steady_clock::now();
  // 2500 gives 2 ms under either rule and 1500 gives 1, so the two sleeps together last at least 3
  // ms.
  EXPECT_EQ(testing::CallSlot(ThreadSlotBindings(), 119, {2500}), 0u);
  EXPECT_EQ(testing::CallSlot(ThreadSlotBindings(), 144, {1500}), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3));
}

}  // namespace
}  // namespace ps4
