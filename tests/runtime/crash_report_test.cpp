/*
 * Tests how a CrashReport is rendered to text and the CrashText append helpers beneath it.
 * GuestNullWrite builds a baseline whose module base and image base are both 0x10000000, and the
 * other report tests change a few of its fields to reach the optional and wrapping cases.
 */
#include "runtime/crash_report.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/crash_text.h"

namespace ps4 {
namespace {

// One static CrashText is reused across calls, so the exact matches below rely on
// FormatCrashReport replacing what an earlier call left.
std::string Format(const CrashReport& report) {
  static CrashText text;
  FormatCrashReport(report, text);
  return std::string(TextView(text));
}

CrashReport GuestNullWrite() {
  CrashReport report;
  report.code = 0xC0000005;
  report.exceptionAddress = 0x10001234;
  report.moduleName = "?";
  report.moduleBase = 0x10000000;
  report.hasAccess = true;
  report.accessIsWrite = true;
  report.accessAddress = 0;
  report.imageBase = 0x10000000;
  report.instructionPointer = 0x10001234;
  report.lastSlot = 42;
  report.slotName = "sceKernelUsleep";
  report.lastReturnAddress = 0x100000a0;
  report.frame = 17;
  report.room = "boot";
  report.stack[0] = 0x10002000;
  report.stack[1] = 0x10003abc;
  report.stackCount = 2;
  return report;
}

TEST(CrashReportText, GuestNullWriteHasEveryLine) {
  // The code prints in lowercase hex, the exception address as 16 uppercase digits, and other
  // addresses as offsets from a base: 0x10001234 - 0x10000000 gives +0x1234.
  EXPECT_EQ(Format(GuestNullWrite()),
            "Quelmar Fatal Exception Report\n"
            "Code: 0xc0000005 at 0000000010001234 (?+0x1234)\n"
            "Access: WRITE at 0x0\n"
            "Guest RIP offset: +0x1234 | Last HLE slot: 42 (sceKernelUsleep) from +0xa0\n"
            "Frame: 17 | Room: boot\n"
            "Stack: +0x2000 +0x3abc\n");
}

TEST(CrashReportText, NoAccessLineAndWrappedOffsetsForAThreadWithoutCalls) {
  CrashReport report = GuestNullWrite();
  report.code = 0xC0000094;
  report.exceptionAddress = 0x7f0011223344;
  report.moduleName = "libc.so.6";
  report.moduleBase = 0x7f0011200000;
  report.hasAccess = false;
  report.instructionPointer = 0x7f0011223344;
  report.lastSlot = 0xFFFFFFFF;
  report.slotName = "?";
  report.lastReturnAddress = 0;
  report.stackCount = 0;
  // With the image base still 0x10000000, the instruction offset is 0x7f0011223344 - 0x10000000 =
  // 0x7f0001223344 and return address 0 wraps to 0xfffffffff0000000; clearing hasAccess drops the
  // Access line, and a zero stackCount leaves "Stack:" bare.
  EXPECT_EQ(Format(report),
            "Quelmar Fatal Exception Report\n"
            "Code: 0xc0000094 at 00007F0011223344 (libc.so.6+0x23344)\n"
            "Guest RIP offset: +0x7f0001223344 | Last HLE slot: 4294967295 (?) from "
            "+0xfffffffff0000000\n"
            "Frame: 17 | Room: boot\n"
            "Stack:\n");
}

TEST(CrashReportText, ReadAccessAndAtMostTwentyStackEntries) {
  CrashReport report = GuestNullWrite();
  report.accessIsWrite = false;
  report.accessAddress = 0xdeadbeef;
  report.stackCount = kMaxStackEntries;
  // Entry i is imageBase + i, so the twenty entries print as +0x0 through +0x13.
  for (size_t i = 0; i < kMaxStackEntries; ++i) report.stack[i] = report.imageBase + i;
  std::string text = Format(report);
  EXPECT_NE(text.find("Access: READ at 0xdeadbeef\n"), std::string::npos);
  EXPECT_NE(text.find("Stack: +0x0 +0x1 +0x2 +0x3 +0x4 +0x5 +0x6 +0x7 +0x8 +0x9 +0xa +0xb +0xc "
                      "+0xd +0xe +0xf +0x10 +0x11 +0x12 +0x13\n"),
            std::string::npos);
}

struct NumberCase {
  uint64_t value;
  const char* hex;
  const char* padded;
  const char* decimal;
};

TEST(CrashText, NumbersFormatAsTheReportNeedsThem) {
  // Zero and the largest 64-bit value show that plain hex drops leading zeros, padded hex always
  // keeps 16 uppercase digits, and decimal covers the full range.
  const NumberCase cases[] = {
      {0, "0", "0000000000000000", "0"},
      {0xABCDEF, "abcdef", "0000000000ABCDEF", "11259375"},
      {~0ull, "ffffffffffffffff", "FFFFFFFFFFFFFFFF", "18446744073709551615"},
  };
  for (const NumberCase& c : cases) {
    CrashText text;
    ClearText(text);
    AppendHex(text, c.value);
    AppendText(text, "|");
    AppendHexPadded(text, c.value);
    AppendText(text, "|");
    AppendDecimal(text, c.value);
    EXPECT_EQ(std::string(TextView(text)), std::string(c.hex) + "|" + c.padded + "|" + c.decimal);
  }
}

TEST(CrashText, CutsAtCapacityAndStaysTerminated) {
  static CrashText text;
  ClearText(text);
  // Twice the capacity forces the cut; length stops one short of capacity so the terminating zero
  // byte still fits.
  std::string big(kCrashTextCapacity * 2, 'x');
  AppendText(text, big);
  EXPECT_EQ(text.length, kCrashTextCapacity - 1);
  EXPECT_EQ(text.bytes[text.length], '\0');
}

}  // namespace
}  // namespace ps4
