#include "guest/clib_format.h"

#include <string>

#include "clib_test_support.h"
#include "sanitizer_skip.h"

namespace {

constexpr uint32_t kSlotSnprintf = 26;
constexpr uint32_t kSlotSprintf = 17;
constexpr uint32_t kSlotVsnprintf = 357;

// snprintf(buffer, capacity, format, one integer argument)
struct IntegerCase {
  const char* format;
  uint64_t value;
  uint64_t capacity;
  const char* expected;
};

TEST(ClibFormat, IntegerConversionsFollowTheirLengthModifiers) {
  const IntegerCase cases[] = {
      {"%d", 12345, 4, "123"},
      {"%d", (1ull << 32) + 1, 64, "1"},
      {"%lld", ~0ull, 64, "-1"},
      {"%ld", 1ull << 40, 64, "1099511627776"},
      {"%zu", 1ull << 33, 64, "8589934592"},
      {"%hhd", 257, 64, "1"},
      {"%hx", 0x12345, 64, "2345"},
      {"%u", ~0ull, 64, "4294967295"},
      {"%i", static_cast<uint32_t>(-7), 64, "-7"},
      {"[%-4d]", 0xAB, 64, "[171 ]"},
      {"%04X", 0xAB, 64, "00AB"},
      {"%+'d", 1234567, 64, "+1234567"},
      {"%c", 'A', 64, "A"},
      {"100%% %q %d", 9, 64, "100% %q 9"},
      {"%n%d", 5, 64, "0"},  // %n consumes its pointer, then %d reads the zeroed next register
      {"tail %", 1, 64, "tail %"},
      // Fields wider than anything stored are padding up to the capacity, even when the width
      // overflows 64 bits.
      {"%999999999d", 7, 9, "        "},
      {"%-18446744073709551617d|", 7, 9, "7       "},
      {"%.18446744073709551617d", 7, 9, "00000000"},
  };
  for (const IntegerCase& c : cases) {
    ClibCall call;
    char buffer[64];
    memset(buffer, 'X', sizeof buffer);
    call.SetPointer(1, buffer);
    call.SetInteger(2, c.capacity);
    call.SetPointer(3, c.format);
    call.SetInteger(4, c.value);
    uint64_t count = call.Run(kSlotSnprintf);
    EXPECT_STREQ(buffer, c.expected) << c.format;
    EXPECT_EQ(count, strlen(c.expected)) << c.format;
  }
}

TEST(ClibFormat, StringsPointersAndFloats) {
  const char* text = "abcdef";
  ClibCall call;
  char buffer[128];
  call.SetPointer(1, buffer);
  call.SetPointer(2, "%.3s|%s|%5.2f|%p|%s");
  call.SetPointer(3, text);
  call.SetInteger(4, 0);
  call.SetDouble(1, 3.14159);
  call.SetInteger(5, 0x1234);
  call.SetPointer(6, text);
  uint64_t count = call.Run(kSlotSprintf);
  char pointerText[32];
  snprintf(pointerText, sizeof pointerText, "%p", reinterpret_cast<void*>(0x1234));
  std::string expected = std::string("abc|(null)| 3.14|") + pointerText + "|abcdef";
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(count, expected.size());
}

// An unterminated buffer that ends flush against unreadable memory: a precision limits what is
// read, so only a conversion that would need more than the buffer holds falls back to "(null)".
TEST(ClibFormat, StringPrecisionReadsNoFurtherThanItAllows) {
  QUELMAR_SKIP_UNDER_ASAN(
      "its printf interceptor reads a %s argument to its end whatever the precision");
  PageBeforeGuard guard;
  ASSERT_TRUE(guard.Ready());
  char* text = reinterpret_cast<char*>(guard.End()) - 4;
  memcpy(text, "wxyz", 4);
  struct Case {
    const char* format;
    const char* expected;
  };
  const Case cases[] = {
      {"%.2s", "wx"}, {"%.4s", "wxyz"},  {"[%6.3s]", "[   wxy]"},
      {"%.0s", ""},   {"%.5s", "(null"}, {"%s", "(null)"},
  };
  for (const Case& c : cases) {
    ClibCall call;
    char buffer[32];
    call.SetPointer(1, buffer);
    call.SetPointer(2, c.format);
    call.SetPointer(3, text);
    EXPECT_EQ(call.Run(kSlotSprintf), strlen(c.expected)) << c.format;
    EXPECT_STREQ(buffer, c.expected) << c.format;
  }
}

// 2^64 + 1 digits of precision would wrap to 1 if they were not read as "as many as there are".
TEST(ClibFormat, OverlongPrecisionKeepsTheWholeString) {
  ClibCall call;
  char buffer[32];
  call.SetPointer(1, buffer);
  call.SetInteger(2, sizeof buffer);
  call.SetPointer(3, "[%.18446744073709551617s]");
  call.SetPointer(4, "abcdef");
  EXPECT_EQ(call.Run(kSlotSnprintf), 8u);
  EXPECT_STREQ(buffer, "[abcdef]");
}

TEST(ClibFormat, CapacityZeroWritesNothing) {
  ClibCall call;
  char buffer[4] = {'X', 'X', 'X', 'X'};
  call.SetPointer(1, buffer);
  call.SetInteger(2, 0);
  call.SetPointer(3, "abc");
  EXPECT_EQ(call.Run(kSlotSnprintf), 0u);
  EXPECT_EQ(buffer[0], 'X');
}

TEST(ClibFormat, NullDestinationIsRefused) {
  ClibCall call;
  call.SetInteger(1, 0);
  call.SetInteger(2, 16);
  call.SetPointer(3, "abc");
  EXPECT_EQ(call.Run(kSlotSnprintf), 0u);
}

// printf-style call: the format is the only fixed argument, so five integers still fit in
// registers and the rest continue on the stack.
TEST(ClibFormat, IntegersBeyondTheRegistersContinueOnTheStack) {
  ClibCall call;
  for (int n = 2; n <= 6; ++n) call.SetInteger(n, n - 1);
  for (int k = 0; k < 5; ++k) call.stack[k] = 6 + k;
  ps4::GuestVaList args = ps4::VaListOverCall(call.Call(), 1);
  char buffer[64];
  size_t count = ps4::formatGuest(buffer, sizeof buffer, "%d %d %d %d %d %d %d %d %d %d", args);
  EXPECT_STREQ(buffer, "1 2 3 4 5 6 7 8 9 10");
  EXPECT_EQ(count, 20u);
  EXPECT_EQ(args.gpOffset, 48u);
  EXPECT_EQ(args.overflowArea, reinterpret_cast<uint64_t>(&call.stack[5]));
}

// Integers and doubles share the stack once both register classes are used up; each takes the
// next stack word in argument order.
TEST(ClibFormat, DoublesBeyondTheVectorRegistersShareTheStackInOrder) {
  ClibCall call;
  for (int n = 2; n <= 6; ++n) call.SetInteger(n, n);
  for (int k = 1; k <= 8; ++k) call.SetDouble(k, k + 0.5);
  call.stack[0] = 60;            // integer after the registers
  call.SetStackDouble(1, 9.5);   // ninth double
  call.stack[2] = 70;            // integer
  call.SetStackDouble(3, 10.5);  // tenth double
  ps4::GuestVaList args = ps4::VaListOverCall(call.Call(), 1);
  char buffer[256];
  ps4::formatGuest(buffer, sizeof buffer,
                   "%d %d %d %d %d %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %d %.1f %d %.1f", args);
  EXPECT_STREQ(buffer, "2 3 4 5 6 1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 60 9.5 70 10.5");
  EXPECT_EQ(args.fpOffset, 176u);
}

// vsnprintf with the guest's own va_list: it is read where the guest keeps it and advanced there.
TEST(ClibFormat, GuestVaListIsUsedAndAdvancedInPlace) {
  ps4::GuestRegisterFrame saveArea{};
  saveArea.gpr[3] = 41;
  double half = 0.5;
  memcpy(saveArea.xmm[7], &half, sizeof half);
  uint64_t overflow[2] = {42, 0};
  double quarter = 0.25;
  memcpy(&overflow[1], &quarter, sizeof quarter);
  ps4::GuestVaList guestArgs{24, 160, reinterpret_cast<uint64_t>(overflow),
                             reinterpret_cast<uint64_t>(&saveArea)};
  ClibCall call;
  char buffer[64];
  call.SetPointer(1, buffer);
  call.SetInteger(2, sizeof buffer);
  call.SetPointer(3, "%d %g %d %d %d %g");
  call.SetPointer(4, &guestArgs);
  saveArea.gpr[4] = 43;
  saveArea.gpr[5] = 44;
  call.Run(kSlotVsnprintf);
  EXPECT_STREQ(buffer, "41 0.5 43 44 42 0.25");
  EXPECT_EQ(guestArgs.gpOffset, 48u);
  EXPECT_EQ(guestArgs.fpOffset, 176u);
  EXPECT_EQ(guestArgs.overflowArea, reinterpret_cast<uint64_t>(&overflow[1]) + 8);
}

}  // namespace
