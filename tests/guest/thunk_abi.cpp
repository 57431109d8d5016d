// The thunk's half of the guest calling convention, checked from real guest code: what a handler
// sees of the guest's arguments and what the guest sees of a handler's result.
#include <gtest/gtest.h>

#include <bit>

#include "dispatch_test_support.h"
#include "guest/thunks.h"

namespace ps4 {
namespace {

// A copy of everything the thunk hands the target; result is set by the test before the call and
// is what the target returns.
struct RecordedCall {
  uint32_t slot;
  GuestRegisterFrame frame;
  uint64_t returnAddress;
  uint64_t stackArgs[2];
  uint64_t result;  // what the target answers
};
// Global because the target is a plain function pointer with no context argument.
RecordedCall g_recorded;

// Copies the frame and the two stack arguments, because they exist only on the thunk's stack
// during the call.
uint64_t RecordingTarget(uint32_t slot, GuestRegisterFrame* frame, uint64_t returnAddress,
                         const uint64_t* stackArgs) noexcept {
  g_recorded.slot = slot;
  g_recorded.frame = *frame;
  g_recorded.returnAddress = returnAddress;
  g_recorded.stackArgs[0] = stackArgs[0];
  g_recorded.stackArgs[1] = stackArgs[1];
  return g_recorded.result;
}

class ThunkTest : public ::testing::Test {
 protected:
  // One block of 16 thunks for the whole suite, so slots 0 to 15 are valid, and every thunk routes
  // to RecordingTarget.
  static void SetUpTestSuite() { block_ = CreateImportThunks(16, RecordingTarget); }
  void SetUp() override {
    ASSERT_NE(block_.base, nullptr);
    // Reset per test, so a result set by one test cannot leak into the next.
    g_recorded = {};
  }
  static ImportThunkBlock block_;
};
ImportThunkBlock ThunkTest::block_;

TEST_F(ThunkTest, IntegerArgumentsArriveInOrderWithSeventhAndEighthFromTheStack) {
  GuestCallWithArguments(ImportThunkAddress(block_, 5));
  GuestRegisterFrame* frame = &g_recorded.frame;
  GuestCall call{frame, g_recorded.returnAddress, g_recorded.stackArgs};
  for (int n = 1; n <= 8; ++n) {
    // Argument n carries n × 0x1111111111111111, so 7 and 8 read 0x7777… and 0x8888…, which are
    // also the two stack slots.
    EXPECT_EQ(ArgU64(call, n), 0x1111111111111111ull * n) << "argument " << n;
  }
  EXPECT_EQ(StackArg(call, 0), 0x7777777777777777ull);
  EXPECT_EQ(StackArg(call, 1), 0x8888888888888888ull);
}

TEST_F(ThunkTest, FloatAndDoubleArgumentsArriveInTheVectorRegisters) {
  GuestCallWithArguments(ImportThunkAddress(block_, 5));
  GuestCall call{&g_recorded.frame, g_recorded.returnAddress, g_recorded.stackArgs};
  const float floats[] = {1.5f, 2.5f, 3.5f, 4.5f};
  const double doubles[] = {5.25, 6.25, 7.25, 8.25};
  // Floats arrive in xmm0 to xmm3 and doubles in xmm4 to xmm7, numbered by argument position 1 to
  // 8.
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(ArgF32(call, k), floats[k - 1]) << "xmm" << k - 1;
  for (int k = 5; k <= 8; ++k) EXPECT_EQ(ArgF64(call, k), doubles[k - 5]) << "xmm" << k - 1;
}

TEST_F(ThunkTest, SlotAndReturnAddressIdentifyTheCall) {
  for (uint32_t slot : {0u, 5u, 15u}) {
    GuestCallWithArguments(ImportThunkAddress(block_, slot));
    EXPECT_EQ(g_recorded.slot, slot);
    // The recorded return address is the instruction right after the guest's call, the same for
    // every slot.
    EXPECT_EQ(g_recorded.returnAddress, reinterpret_cast<uint64_t>(GuestCallWithArgumentsReturn));
  }
}

TEST_F(ThunkTest, DoubleResultReachesXmm0AndItsBitsRax) {
  // 1.5 as a double has the bits 0x3FF8000000000000. seen[0] is rax and seen[1] is xmm0's low 64
  // bits.
  g_recorded.result = ReturnF64(1.5);
  uint64_t seen[2] = {};
  GuestCallReadingResults(ImportThunkAddress(block_, 3), seen, 0.0, 0.0);
  EXPECT_EQ(seen[0], 0x3FF8000000000000ull);
  EXPECT_EQ(std::bit_cast<double>(seen[1]), 1.5);
}

TEST_F(ThunkTest, FloatResultIsZeroExtendedInRaxAndLowInXmm0) {
  g_recorded.result = ReturnF32(-2.0f);
  uint64_t seen[2] = {};
  GuestCallReadingResults(ImportThunkAddress(block_, 3), seen, 0.0, 0.0);
  // -2.0f has the bits 0xC0000000, and rax's upper 32 bits must be zero.
  EXPECT_EQ(seen[0], 0xC0000000ull);
  EXPECT_EQ(std::bit_cast<float>(static_cast<uint32_t>(seen[1])), -2.0f);
}

TEST_F(ThunkTest, IntegerResultComesBackWhole) {
  g_recorded.result = 0xFEDCBA9876543210ull;
  // A single call, so the full 64-bit value must survive the round trip.
  EXPECT_EQ(GuestCallRepeatedly(ImportThunkAddress(block_, 1), 1), 0xFEDCBA9876543210ull);
}

}  // namespace
}  // namespace ps4
