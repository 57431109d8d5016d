// The input exchange as pad reads drive it: once per frame from whichever handle reads first,
// the stored masks for every later read, and the hook's installation and reset.
#include "input/exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "fake_input_host.h"
#include "guest/clib.h"
#include "guest/clib_test_support.h"
#include "guest/slot_table.h"

namespace {

// Records each hook call so a test can check the frame, the local sample and the random-state
// pointer it got.
struct HookCall {
  uint64_t frame;
  uint32_t local;
  uint32_t* randomState;
};

// These globals are shared by the hooks and reset in SetUp. g_calls is only touched from one
// thread, while the threaded test counts through the atomic instead.
std::vector<HookCall> g_calls;
std::atomic<int> g_callCount{0};
bool g_hookResult = true;

// Checks that both player slots arrive zeroed, then writes fixed masks so a read's buttons show
// which player's exchanged value it received. g_hookResult decides whether the exchange counts as
// succeeded.
bool RecordingHook(uint64_t frame, uint32_t local, uint32_t* player1, uint32_t* player2,
                   uint32_t* randomState) {
  g_calls.push_back({frame, local, randomState});
  EXPECT_EQ(*player1, 0u);
  EXPECT_EQ(*player2, 0u);
  *player1 = 0x4000;
  *player2 = 0x2000;
  return g_hookResult;
}

// The 50 ms sleep keeps the first reader inside the hook while the second thread's read for the
// same frame arrives.
bool SlowCountingHook(uint64_t, uint32_t, uint32_t* player1, uint32_t* player2, uint32_t*) {
  g_callCount.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  *player1 = 1;
  *player2 = 2;
  return true;
}

struct PadReading {
  uint64_t result;
  uint32_t buttons;
  uint8_t sticks[4];
};

// Drives slot 31 with a handle, a 120-byte buffer and a count of 1. Bytes 0 to 3 are the buttons
// and bytes 4 to 7 the sticks.
PadReading ReadPad(int32_t handle) {
  uint8_t data[120];
  ClibCall call;
  call.SetInteger(1, static_cast<uint32_t>(handle));
  call.SetPointer(2, data);
  call.SetInteger(3, 1);
  PadReading reading{};
  reading.result = ps4::slotHandler(31)(call.Call());
  memcpy(&reading.buttons, data, sizeof reading.buttons);
  memcpy(reading.sticks, data + 4, sizeof reading.sticks);
  return reading;
}

class Exchange : public ps4::test::FakeHostTest {
 protected:
  // ResetInputExchange runs on both sides of each test so no hook, flag or exchanged frame carries
  // over.
  void SetUp() override {
    FakeHostTest::SetUp();
    g_calls.clear();
    g_callCount = 0;
    g_hookResult = true;
    ps4::ResetInputExchange();
  }
  void TearDown() override {
    ps4::ResetInputExchange();
    FakeHostTest::TearDown();
  }
};

// W alone is player 1's Up, 0x10; with no hook the read keeps it, and no frame is marked
// exchanged.
TEST_F(Exchange, WithoutAHookReadsKeepTheirOwnButtons) {
  host.keys = {87};
  EXPECT_EQ(ReadPad(1).buttons, 0x10u);
  EXPECT_EQ(ps4::lastExchangedFrame(), -1);
}

TEST_F(Exchange, HandleTwoFirstExchangesPlayerOnesSampleAndHandleOneReusesIt) {
  host.keys = {87, 73};  // player 1 W, player 2 I
  ps4::ControllerReading tilted;
  tilted.thumbLX = 32767;
  host.controllers[0] = tilted;
  ps4::InstallInputExchangeHook(RecordingHook);
  ps4::SetGuestFrameNumber(5);

  // Handle 2 reads first, yet the hook is handed player 1's sample (W, 0x10) and the result is 1
  // record. Handle 2 then gets player 2's exchanged mask.
  PadReading second = ReadPad(2);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].frame, 5u);
  EXPECT_EQ(g_calls[0].local, 0x10u) << "player 1's unfiltered sample, not player 2's";
  EXPECT_EQ(g_calls[0].randomState, ps4::MainRandomStatePointer());
  EXPECT_EQ(second.result, 1u);
  EXPECT_EQ(second.buttons, 0x2000u);

  // Handle 1 in the same frame reuses the stored player 1 mask without calling the hook again.
  PadReading first = ReadPad(1);
  EXPECT_EQ(g_calls.size(), 1u) << "once per frame";
  EXPECT_EQ(first.buttons, 0x4000u);
  // The controller's tilted left stick still reads as centred, because an exchanged read reports
  // centred sticks.
  for (uint8_t stick : first.sticks) EXPECT_EQ(stick, 128) << "sticks centred";

  ps4::ExchangedInput record = ps4::lastExchangedInput();
  EXPECT_EQ(record.frame, 5u);
  EXPECT_EQ(record.player1, 0x4000u);
  EXPECT_EQ(record.player2, 0x2000u);
  EXPECT_EQ(ps4::lastExchangedFrame(), 5);
  EXPECT_TRUE(ps4::isExchangeSucceeded());
  EXPECT_EQ(ps4::exchangeFrameNumber(), 5u);

  // A new guest frame number makes the next read exchange again.
  ps4::SetGuestFrameNumber(6);
  ReadPad(1);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].local, 0x10u) << "handle 1 hands over its own buttons";
}

TEST_F(Exchange, AFailedExchangeClearsTheFlagAndLeavesTheReadItsOwnButtons) {
  host.keys = {73};
  ps4::SetExchangeSucceeded(true, 3);
  g_hookResult = false;
  ps4::InstallInputExchangeHook(RecordingHook);
  ps4::SetGuestFrameNumber(8);
  EXPECT_EQ(ReadPad(2).buttons, 0x10u);
  EXPECT_FALSE(ps4::isExchangeSucceeded());
  EXPECT_EQ(ps4::lastExchangedFrame(), -1);
  ReadPad(2);
  EXPECT_EQ(g_calls.size(), 2u) << "an unexchanged frame tries again";
}

TEST_F(Exchange, InstallingSwapsTheHookAndStartsOver) {
  ps4::SetGuestFrameNumber(4);
  EXPECT_EQ(ps4::InstallInputExchangeHook(RecordingHook), nullptr);
  ReadPad(1);
  EXPECT_EQ(ps4::lastExchangedFrame(), 4);
  // Installing returns the previous hook. Replacing a hook forgets the exchanged frame but keeps
  // the success flag, whereas installing null clears the flag.
  EXPECT_EQ(ps4::InstallInputExchangeHook(RecordingHook), &RecordingHook);
  EXPECT_EQ(ps4::lastExchangedFrame(), -1) << "the next read exchanges again";
  EXPECT_TRUE(ps4::isExchangeSucceeded()) << "a new hook keeps the flag";
  ReadPad(1);
  EXPECT_EQ(g_calls.size(), 2u);

  EXPECT_EQ(ps4::InstallInputExchangeHook(nullptr), &RecordingHook);
  EXPECT_FALSE(ps4::isExchangeSucceeded());
  host.keys = {87};
  ps4::SetGuestFrameNumber(5);  // player 1's buttons hold for a whole frame
  EXPECT_EQ(ReadPad(1).buttons, 0x10u);
}

// After a reset no hook remains, the flag is false, the frame is -1 and the stored record is all
// zero.
TEST_F(Exchange, ResetForgetsEverything) {
  ps4::InstallInputExchangeHook(RecordingHook);
  ps4::SetGuestFrameNumber(12);
  ReadPad(1);
  ps4::ResetInputExchange();
  EXPECT_EQ(ps4::InstallInputExchangeHook(nullptr), nullptr);
  EXPECT_FALSE(ps4::isExchangeSucceeded());
  EXPECT_EQ(ps4::lastExchangedFrame(), -1);
  ps4::ExchangedInput record = ps4::lastExchangedInput();
  EXPECT_EQ(record.frame, 0u);
  EXPECT_EQ(record.player1, 0u);
  EXPECT_EQ(record.player2, 0u);
}

// Both reads ask for frame 9 while SlowCountingHook sleeps. The hook must run once, and each
// handle must get its own player's mask: 1 for handle 1 and 2 for handle 2.
TEST_F(Exchange, TwoThreadsReadingOneFrameRunTheHookOnce) {
  ps4::InstallInputExchangeHook(SlowCountingHook);
  ps4::SetGuestFrameNumber(9);
  PadReading readings[2];
  std::thread first([&] { readings[0] = ReadPad(1); });
  std::thread second([&] { readings[1] = ReadPad(2); });
  first.join();
  second.join();
  EXPECT_EQ(g_callCount.load(), 1);
  EXPECT_EQ(readings[0].buttons, 1u);
  EXPECT_EQ(readings[1].buttons, 2u);
}

}  // namespace
