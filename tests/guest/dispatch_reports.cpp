// What the dispatcher prints and answers. Knobs, report flags and the main guest thread belong to
// the process, so each case runs in a fresh child process of its own.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <thread>

#include "dispatch_test_support.h"
#include "guest/dispatch.h"
#include "guest/lifecycle.h"
#include "guest/slot_table.h"
#include "guest/thunks.h"

namespace ps4 {
namespace {

constexpr size_t kThunkCount = 600;

uint64_t Thunk(uint32_t slot) {
  static const ImportThunkBlock block = CreateImportThunks(kThunkCount, dispatchGuestCall);
  return ImportThunkAddress(block, slot);
}

// Runs `body` in a re-executed copy of this test program; the child reports through its exit code
// and, on failure, what it wrote to standard error.
#define EXPECT_IN_FRESH_PROCESS(body)                    \
  do {                                                   \
    GTEST_FLAG_SET(death_test_style, "threadsafe");      \
    EXPECT_EXIT(body, ::testing::ExitedWithCode(0), ""); \
  } while (0)

[[noreturn]] void Finish(bool passed, const std::string& detail) {
  if (!passed) fprintf(stderr, "%s\n", detail.c_str());
  fflush(stderr);
  _exit(passed ? 0 : 1);
}

void UnnamedSlotIsReportedOnceAndAnswersZero() {
  uint64_t results;
  std::string text;
  {
    CapturedStdout captured;
    results = GuestCallRepeatedly(Thunk(19), 1000);
    text = captured.Text();
  }
  bool passed = results == 0 && CountOccurrences(text, "\n") == 1 &&
                text.starts_with("  [hle  19] unimplemented from +0x") &&
                text.find("rdi=0000000000000001 ") == std::string::npos &&
                text.find("rdi=00000000000003e8 ") != std::string::npos && callCount(19) == 1000;
  Finish(passed, "results=" + std::to_string(results) + " output:\n" + text);
}

TEST(DispatchReport, UnnamedSlotCalledAThousandTimesPrintsOneLineAndAnswersZero) {
  EXPECT_IN_FRESH_PROCESS(UnnamedSlotIsReportedOnceAndAnswersZero());
}

void NamedUnimplementedSlotReportsItsName() {
  CapturedStdout captured;
  uint64_t results = GuestCallRepeatedly(Thunk(114), 3);
  std::string text = captured.Text();
  Finish(results == 0 && CountOccurrences(text, "\n") == 1 &&
             text.starts_with("  [hle 114] sceKernelCreateEqueue from +0x"),
         text);
}

TEST(DispatchReport, NamedUnimplementedSlotReportsItsNameOnce) {
  EXPECT_IN_FRESH_PROCESS(NamedUnimplementedSlotReportsItsName());
}

void SilentAndReturnsZeroSlotsPrintNothing() {
  CapturedStdout captured;
  uint64_t results = GuestCallRepeatedly(Thunk(41), 5) | GuestCallRepeatedly(Thunk(590), 5);
  std::string text = captured.Text();
  Finish(results == 0 && text.empty() && callCount(41) == 5 && callCount(590) == 0, text);
}

TEST(DispatchReport, ReturnsZeroSlotsAndSlotsFrom512AnswerZeroSilently) {
  EXPECT_IN_FRESH_PROCESS(SilentAndReturnsZeroSlotsPrintNothing());
}

void TraceStopsAtItsLimitAndStartsAtItsFrame() {
  setenv("QUELMAR_IMPORT_LIMIT", "5", 1);
  setenv("QUELMAR_TRACE_FROM", "100", 1);
  CapturedStdout captured;
  SetGuestFrameNumber(99);
  GuestCallRepeatedly(Thunk(41), 10);
  SetGuestFrameNumber(100);
  GuestCallRepeatedly(Thunk(41), 20);
  std::string text = captured.Text();
  const char kLine[] = "  [hle 041 __cxa_atexit            ] ret=+0x";
  bool passed = CountOccurrences(text, "\n") == 5 && CountOccurrences(text, kLine) == 5 &&
                text.find("rdi=0000000000000014 rsi=") != std::string::npos &&
                runtimeKnobs().traceLimit == 5 && runtimeKnobs().traceFromFrame == 100;
  Finish(passed, text);
}

TEST(DispatchTrace, ImportLimitFivePrintsExactlyFiveLinesFromTheTraceFrame) {
  EXPECT_IN_FRESH_PROCESS(TraceStopsAtItsLimitAndStartsAtItsFrame());
}

void KnobsParseNumbersAndSwitches() {
  setenv("QUELMAR_MAX_FRAMES", "0x10", 1);
  setenv("QUELMAR_VERBOSE", "yes", 1);
  setenv("QUELMAR_UNCAPPED", "0", 1);
  setenv("QUELMAR_QA_UNFOCUSED", "1", 1);
  unsetenv("QUELMAR_IMPORT_LIMIT");
  GuestCallRepeatedly(Thunk(41), 1);
  setenv("QUELMAR_MAX_FRAMES", "99", 1);  // read once: later changes do not count
  const RuntimeKnobs& knobs = runtimeKnobs();
  Finish(knobs.maxFrames == 16 && knobs.verbose && !knobs.uncapped && knobs.qaUnfocused &&
             knobs.traceLimit == 0,
         "knobs differ");
}

TEST(DispatchKnobs, ReadOnceAtTheFirstCallWithAutomaticBaseAndSwitchRules) {
  EXPECT_IN_FRESH_PROCESS(KnobsParseNumbersAndSwitches());
}

// A worker inside a reset keeps running while it holds a guest mutex and leaves at its first call
// after releasing it; the main guest thread (not on the guest fiber here) carries on.
void WorkerStopsAtItsFirstCallWithoutAMutex() {
  GuestCallRepeatedly(Thunk(41), 1);  // the first call makes this the main guest thread
  requestGuestReset();
  int callsReturned = 0;
  bool left = false;
  std::thread worker([&] {
    sigjmp_buf exitPoint;
    GuestCallState& state = currentGuestCallState();
    if (sigsetjmp(exitPoint, 1) == 0) {
      state.workerExit = &exitPoint;
      state.heldMutexes = 1;
      GuestCallRepeatedly(Thunk(41), 1);
      ++callsReturned;
      state.heldMutexes = 0;
      GuestCallRepeatedly(Thunk(41), 1);
      ++callsReturned;
    } else {
      left = true;
    }
  });
  worker.join();
  GuestCallRepeatedly(Thunk(41), 1);
  Finish(callsReturned == 1 && left && isMainGuestThread(),
         "calls returned " + std::to_string(callsReturned));
}

TEST(DispatchStop, WorkerHoldingAMutexContinuesAndLeavesAfterReleasingIt) {
  EXPECT_IN_FRESH_PROCESS(WorkerStopsAtItsFirstCallWithoutAMutex());
}

void LastCallIsVisibleFromAnotherThread() {
  GuestCallRepeatedly(Thunk(41), 1);
  GuestCallState* main = mainGuestCallState();
  LastGuestCall seen{};
  std::thread reader([&] { seen = lastGuestCall(*main); });
  reader.join();
  Finish(main == &currentGuestCallState() && seen.slot == 41 && seen.returnAddress != 0,
         "slot " + std::to_string(seen.slot));
}

TEST(DispatchState, LastGuestCallOfTheMainThreadIsReadableElsewhere) {
  EXPECT_IN_FRESH_PROCESS(LastCallIsVisibleFromAnotherThread());
}

TEST(DispatchCounters, CountPerSlotAndClear) {
  uint64_t before = callCount(18);
  GuestCallRepeatedly(Thunk(18), 7);
  EXPECT_EQ(callCount(18), before + 7);
  resetCallCounts();
  EXPECT_EQ(callCount(18), 0u);
  EXPECT_EQ(callCount(4096), 0u);
}

// A real family handler behind the whole path: guest -> thunk -> dispatcher -> fmod -> guest.
TEST(DispatchHandler, DoubleHandlerResultReachesTheGuestInXmm0AndItsBitsInRax) {
  ASSERT_NE(slotHandler(156), nullptr);
  uint64_t seen[2] = {};
  GuestCallReadingResults(Thunk(156), seen, 3.5, 2.0);
  EXPECT_EQ(std::bit_cast<double>(seen[1]), 1.5);
  EXPECT_EQ(seen[0], 0x3FF8000000000000ull);
}

}  // namespace
}  // namespace ps4
