/*
 * Drives the C-library slot handlers directly through ClibCall, which fills the argument registers
 * by position and runs one slot at a time. The tests then check return values and buffer contents.
 * Rows cover comparisons, copies, memcpy and memset, searches, htons and strncpy, with null
 * pointers and counts wider than 32 bits among the inputs. A last death test runs slot 9 in a
 * child process and expects an abort with a guard report.
 */
#include <unistd.h>

#include <csignal>

#include "clib_test_support.h"

namespace {

// Slot numbers that ClibCall::Run looks up in ClibSlotBindings. A number bound to no handler makes
// Run add a test failure and return 0.
enum Slot : uint32_t {
  kStrcasecmp = 2,
  kStrlen = 4,
  kStrcpy = 5,
  kStrncpy = 6,
  kMemcpy = 10,
  kStrcat = 12,
  kMemset = 15,
  kHtons = 59,
  kStrcmp = 68,
  kMemcmp = 102,
  kStrncmp = 157,
  kStrchr = 1,
  kStrstr = 155,
};

// Handlers answer with a 64-bit register value, and comparison results are read from its low 32
// bits as a signed int. For example, 0x00000000FFFFFFFF reads as -1.
int32_t Result(uint64_t value) {
  return static_cast<int32_t>(value);
}

// (slot, first, second, count) -> sign of the result; the null ordering is the C library's own.
TEST(ClibStrings, ComparisonsOrderNullFirst) {
  const char* same = "same";
  struct Case {
    uint32_t slot;
    const char* first;
    const char* second;
    uint64_t count;
    int sign;
  } cases[] = {
      {kStrcmp, same, same, 0, 0},       {kStrcmp, nullptr, "a", 0, -1},
      {kStrcmp, "a", nullptr, 0, 1},     {kStrcmp, "a", "b", 0, -1},
      {kStrcasecmp, "ABC", "abc", 0, 0}, {kStrcasecmp, nullptr, "a", 0, -1},
      {kStrncmp, "abcX", "abcY", 3, 0},  {kStrncmp, "abcX", "abcY", 0x100000004ull, -1},
      {kMemcmp, nullptr, nullptr, 4, 0}, {kMemcmp, "ab", nullptr, 2, -1},
      {kMemcmp, nullptr, "ab", 2, -1},   {kMemcmp, "ab", "aa", 2, 1},
  };
  // A fresh ClibCall per row starts with zeroed registers, so nothing set for an earlier row can
  // reach this one.
  for (const Case& c : cases) {
    ClibCall call;
    call.SetPointer(1, c.first);
    call.SetPointer(2, c.second);
    call.SetInteger(3, c.count);
    int32_t result = Result(call.Run(c.slot));
    // Any negative or positive result is reduced to -1 or 1 before comparing. The slot and first
    // string label a failing row.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.slot << " " << (c.first ? c.first : "null");
  }
}

TEST(ClibStrings, CopiesAreNullSafeAndReturnTheDestination) {
  char buffer[16];
  ClibCall call;
  call.SetPointer(1, buffer);
  call.SetPointer(2, "abc");
  EXPECT_EQ(call.Run(kStrcpy), reinterpret_cast<uint64_t>(buffer));
  call.SetPointer(2, "def");
  EXPECT_EQ(call.Run(kStrcat), reinterpret_cast<uint64_t>(buffer));
  EXPECT_STREQ(buffer, "abcdef");
  // A null source appends nothing in strcat, but it makes strcpy store an empty string in the
  // destination.
  call.SetPointer(2, nullptr);
  call.Run(kStrcat);
  EXPECT_STREQ(buffer, "abcdef");
  call.Run(kStrcpy);
  EXPECT_STREQ(buffer, "");
  // With argument 1 null, strcpy returns 0 instead of a destination, and strlen, which reads the
  // same register, counts 0.
  call.SetPointer(1, nullptr);
  EXPECT_EQ(call.Run(kStrcpy), 0u);
  EXPECT_EQ(call.Run(kStrlen), 0u);
}

TEST(ClibStrings, MemcpyAllowsOverlapAndMemsetUsesTheLowByte) {
  char buffer[8] = {'1', '2', '3', '4', '5', '6', '7', '\0'};
  ClibCall call;
  // The destination starts two bytes into the source, so a plain forward byte copy would give
  // "1212127". The handler copies as memmove does: '1','2','3','4' land at positions 2 to 5,
  // giving "1212347".
  call.SetPointer(1, buffer + 2);
  call.SetPointer(2, buffer);
  call.SetInteger(3, 4);
  EXPECT_EQ(call.Run(kMemcpy), reinterpret_cast<uint64_t>(buffer + 2));
  EXPECT_STREQ(buffer, "1212347");
  call.SetPointer(1, buffer);
  // Only the low byte of this value, 0x41 ('A'), is stored, over the first three bytes.
  call.SetInteger(2, 0x1234541);
  call.SetInteger(3, 3);
  call.Run(kMemset);
  EXPECT_STREQ(buffer, "AAA2347");
}

TEST(ClibStrings, SearchesAndByteSwap) {
  const char* text = "a/b/c";
  ClibCall call;
  call.SetPointer(1, text);
  call.SetInteger(2, '/');
  // strchr answers with a pointer to the first '/', one byte into the text, and strstr finds "b/"
  // two bytes in.
  EXPECT_EQ(call.Run(kStrchr), reinterpret_cast<uint64_t>(text + 1));
  call.SetPointer(2, "b/");
  EXPECT_EQ(call.Run(kStrstr), reinterpret_cast<uint64_t>(text + 2));
  // A null needle makes strstr return 0 rather than the haystack.
  call.SetPointer(2, nullptr);
  EXPECT_EQ(call.Run(kStrstr), 0u);
  // htons keeps only the low 16 bits, 0x1234, and swaps them to 0x3412. The upper 0xFFFF is
  // dropped.
  call.SetInteger(1, 0xFFFF1234);
  EXPECT_EQ(call.Run(kHtons), 0x3412u);
  // The 'x' fill shows which bytes strncpy leaves alone.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  call.SetPointer(1, buffer);
  // A null source behaves as an empty string: with the count cut to 2, two zero bytes are written
  // and the third 'x' stays.
  call.SetPointer(2, nullptr);
  call.SetInteger(3, 0x100000002ull);  // only the low 32 bits count
  call.Run(kStrncpy);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '\0');
  EXPECT_EQ(buffer[2], 'x');
}

}  // namespace

namespace {

// The report goes to standard output; the child sends that to stderr, where the death test looks.
TEST(ClibStackCheckDeathTest, ReportsOnTheConsoleAndAborts) {
  // EXPECT_EXIT runs the block in a child process, so the SIGABRT raised while handling slot 9
  // ends only that child.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        ClibCall call;
        call.Run(9);
      },
      testing::KilledBySignal(SIGABRT), "\n\\[stack_chk_fail\\] guard corrupted\n");
}

}  // namespace
