// Autopress scripts: what the text parses to and which frames each entry holds.
#include "input/autopress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ps4::AutopressEntry;

// Text reads frame:mask or frame:mask:length, while entries compare as {first frame, length,
// mask}; a missing length becomes 6, so "10:16" is {10, 6, 16}.
struct ParseCase {
  const char* text;
  std::vector<AutopressEntry> entries;
};

TEST(Autopress, ParsesEntriesAndStopsAtTheFirstUnreadableOne) {
  // Each unreadable entry stops the parse but keeps what came before it, so "10:16,20" yields one
  // entry. Empty pieces between commas are skipped, and a negative first frame gives nothing at
  // all. Masks saturate at 32 bits, while frames and lengths saturate at UINT64_MAX.
  const ParseCase cases[] = {
      {"", {}},
      {"120:0x4000,300:8:2", {{120, 6, 0x4000}, {300, 2, 8}}},
      {"10:16", {{10, 6, 16}}},
      // A zero length keeps the default, and reading goes on at that colon, which ends it.
      {"10:16:0", {{10, 6, 16}}},
      {"10:16:0,20:32", {{10, 6, 16}}},
      {"5:010", {{5, 6, 8}}},  // leading 0: octal
      {" , 1:1 ,, 2:2:3", {{1, 6, 1}, {2, 3, 2}}},
      {"10:16,abc", {{10, 6, 16}}},
      {"10:16,20", {{10, 6, 16}}},
      {"10:16,20:", {{10, 6, 16}}},
      {"10:16,:5", {{10, 6, 16}}},
      {"10:16:x", {{10, 6, 16}}},
      {"-5:16", {}},
      {"7:0x1FFFFFFFF", {{7, 6, 0xFFFFFFFF}}},  // saturates at 32 bits
      {"10:16:18446744073709551615", {{10, UINT64_MAX, 16}}},
      {"99999999999999999999999:1", {{UINT64_MAX, 6, 1}}},
  };
  for (const ParseCase& c : cases) {
    // The text is streamed after a failure so the failing case is named.
    EXPECT_EQ(ps4::ParseAutopress(c.text), c.entries) << c.text;
  }
}

// 513 entries are written and only 512 come back; the last kept is "511:512", so the cap drops the
// tail rather than the whole script.
TEST(Autopress, KeepsTheFirst512Entries) {
  std::string text;
  for (int i = 0; i < 513; ++i) text += std::to_string(i) + ":" + std::to_string(i + 1) + ",";
  std::vector<AutopressEntry> entries = ps4::ParseAutopress(text);
  ASSERT_EQ(entries.size(), ps4::kMaxAutopressEntries);
  EXPECT_EQ(entries.back().firstFrame, 511u);
  EXPECT_EQ(entries.back().mask, 512u);
}

TEST(Autopress, EntriesHoldTheirFramesFromFirstForLength) {
  std::vector<AutopressEntry> entries = ps4::ParseAutopress("10:16,300:8:2,12:0x4000:1");
  struct FrameCase {
    uint64_t frame;
    uint32_t mask;
  };
  // "10:16" covers 10 to 15 with the default length of 6, so frame 16 is 0. "12:0x4000:1" covers
  // only 12, where it ORs with 16 into 0x4010. "300:8:2" covers 300 and 301.
  const FrameCase frames[] = {{9, 0},  {10, 16}, {11, 16}, {12, 0x4010}, {13, 16}, {15, 16},
                              {16, 0}, {299, 0}, {300, 8}, {301, 8},     {302, 0}, {UINT64_MAX, 0}};
  for (const FrameCase& c : frames) {
    EXPECT_EQ(ps4::AutopressMask(entries, c.frame), c.mask) << "frame " << c.frame;
  }
}

// 10 plus a length of UINT64_MAX would wrap to 9 in 64 bits; the mask must instead stay on through
// UINT64_MAX while frame 9 stays off.
TEST(Autopress, ALengthReachingPastTheLastFrameDoesNotWrap) {
  std::vector<AutopressEntry> entries = ps4::ParseAutopress("10:16:18446744073709551615");
  EXPECT_EQ(ps4::AutopressMask(entries, 9), 0u);
  EXPECT_EQ(ps4::AutopressMask(entries, 10), 16u);
  EXPECT_EQ(ps4::AutopressMask(entries, 1000000), 16u);
  EXPECT_EQ(ps4::AutopressMask(entries, UINT64_MAX), 16u);
}

}  // namespace
