#include <cmath>
#include <cwchar>

#include "clib_test_support.h"

namespace {

constexpr uint32_t kSlotSscanf = 7;
constexpr uint32_t kSlotStrtol = 8;
constexpr uint32_t kSlotStod = 149;

TEST(ClibScan, SuppressedConversionTakesNoPointer) {
  int first = 0;
  int second = 0;
  ClibCall call;
  call.SetPointer(1, "11 22 33");
  call.SetPointer(2, "%d %*d %d");
  call.SetPointer(3, &first);
  call.SetPointer(4, &second);
  EXPECT_EQ(call.Run(kSlotSscanf), 2u);
  EXPECT_EQ(first, 11);
  EXPECT_EQ(second, 33);
}

// Ten conversions: the eight collected targets (four in registers, four on the stack) are
// filled; the format is cut there, so the words the guest left beyond them are never used.
TEST(ClibScan, AtMostEightTargetsAndTheFormatIsCutAfterThem) {
  int values[10] = {};
  int untouched = -1;
  ClibCall call;
  call.SetPointer(1, "1 2 3 4 5 6 7 8 9 10");
  call.SetPointer(2, "%d %d %d %d %d %d %d %d %d %d");
  for (int n = 3; n <= 6; ++n) call.SetPointer(n, &values[n - 3]);
  for (int k = 0; k < 4; ++k) call.stack[k] = reinterpret_cast<uint64_t>(&values[4 + k]);
  call.stack[4] = reinterpret_cast<uint64_t>(&untouched);
  call.stack[5] = reinterpret_cast<uint64_t>(&untouched);
  EXPECT_EQ(call.Run(kSlotSscanf), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(values[i], i + 1);
  EXPECT_EQ(untouched, -1);
}

TEST(ClibScan, ScanSetsStringsAndPercentLiterals) {
  char word[8] = {};
  char rest[16] = {};
  int number = 0;
  ClibCall call;
  call.SetPointer(1, "50% abc:def");
  call.SetPointer(2, "%d%% %[a-z]:%s");
  call.SetPointer(3, &number);
  call.SetPointer(4, word);
  call.SetPointer(5, rest);
  EXPECT_EQ(call.Run(kSlotSscanf), 3u);
  EXPECT_EQ(number, 50);
  EXPECT_STREQ(word, "abc");
  EXPECT_STREQ(rest, "def");
}

// "m" would make the host store a pointer to its own heap in guest memory: the conversion fails,
// scanning stops there, and the targets keep what they held.
TEST(ClibScan, AllocatingModifierStopsTheScan) {
  const struct {
    const char* format;
    uint64_t assigned;
  } cases[] = {
      {"%ms %d", 0}, {"%d %ms", 1}, {"%d %m[a-z]", 1}, {"%d %3mc", 1}, {"%d %*ms %d", 1},
  };
  for (const auto& c : cases) {
    int number = -1;
    char text[16];
    memset(text, 'X', sizeof text);
    int after = -1;
    ClibCall call;
    call.SetPointer(1, "7 abc 9");
    call.SetPointer(2, c.format);
    call.SetPointer(3, c.format[1] == 'd' ? static_cast<void*>(&number) : text);
    call.SetPointer(4, c.format[1] == 'd' ? static_cast<void*>(text) : &number);
    call.SetPointer(5, &after);
    EXPECT_EQ(call.Run(kSlotSscanf), c.assigned) << c.format;
    EXPECT_EQ(number, c.assigned == 1 ? 7 : -1) << c.format;
    EXPECT_EQ(text[0], 'X') << c.format;
    EXPECT_EQ(after, -1) << c.format;
  }
}

TEST(ClibScan, NullArgumentsAndUnwritableTargetsScanNothing) {
  int value = 0;
  ClibCall call;
  call.SetPointer(1, nullptr);
  call.SetPointer(2, "%d");
  call.SetPointer(3, &value);
  EXPECT_EQ(call.Run(kSlotSscanf), 0u);
  call.SetPointer(1, "5");
  call.SetPointer(2, nullptr);
  EXPECT_EQ(call.Run(kSlotSscanf), 0u);
  call.SetPointer(2, "%d");
  call.SetPointer(3, nullptr);
  EXPECT_EQ(call.Run(kSlotSscanf), 0u);
}

// Wide text targets hold a host wchar_t per character: "abc" needs 16 bytes, so a target with
// only 8 readable bytes before an unmapped page is refused instead of written past its end.
TEST(ClibScan, WideTextTargetsAreTestedAtTheirFullSize) {
  PageBeforeGuard guard;
  ASSERT_TRUE(guard.Ready());
  const struct {
    const char* format;
    uint64_t room;
    uint64_t assigned;
  } cases[] = {
      {"%ls", 4 * sizeof(wchar_t), 1},
      {"%ls", 8, 0},
      {"%S", 8, 0},
      {"%l[a-z]", 8, 0},
      {"%3lc", 8, 0},
      {"%3lc", 3 * sizeof(wchar_t), 1},
  };
  for (const auto& c : cases) {
    ClibCall call;
    call.SetPointer(1, "abc");
    call.SetPointer(2, c.format);
    call.SetPointer(3, guard.End() - c.room);
    EXPECT_EQ(call.Run(kSlotSscanf), c.assigned) << c.format << " in " << c.room;
  }
  EXPECT_EQ(wmemcmp(reinterpret_cast<const wchar_t*>(guard.End() - 3 * sizeof(wchar_t)), L"abc", 3),
            0);
}

TEST(ClibScan, StrtolIsSixtyFourBitAndStoresTheEnd) {
  const char* text = "  -0x7fffffffff rest";
  const char* end = nullptr;
  ClibCall call;
  call.SetPointer(1, text);
  call.SetPointer(2, &end);
  call.SetInteger(3, 16);
  EXPECT_EQ(static_cast<int64_t>(call.Run(kSlotStrtol)), -0x7fffffffffll);
  EXPECT_EQ(end, text + 15);

  call.SetPointer(1, nullptr);
  EXPECT_EQ(call.Run(kSlotStrtol), 0u);
  EXPECT_EQ(end, nullptr);
}

TEST(ClibScan, StodScalesByThePowerOfTen) {
  const char* text = "1.25x";
  const char* end = nullptr;
  ClibCall call;
  call.SetPointer(1, text);
  call.SetPointer(2, &end);
  call.SetInteger(3, 2);
  EXPECT_DOUBLE_EQ(AsDouble(call.Run(kSlotStod)), 125.0);
  EXPECT_EQ(end, text + 4);
  call.SetInteger(1, 0);
  EXPECT_EQ(call.Run(kSlotStod), 0u);
}

}  // namespace
