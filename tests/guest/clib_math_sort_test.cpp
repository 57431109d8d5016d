/*
 * Drives guest C library slots through ClibCall to check the float and double math helpers, the
 * guest qsort and the guest rand streams. Each test fills argument registers, runs a slot and
 * reads the raw 64-bit result, reading floating results back with AsFloat or AsDouble. The qsort
 * tests hand CompareKeyed to the guest as its comparator; it logs every compared pair into three
 * global vectors that RunQsort clears first, so a test reads them right after RunQsort returns.
 * The rand tests put the main stream back at kMainRandomSeed with SetMainRandomState, so other
 * tests keep a known sequence.
 */
#include <unistd.h>

#include <cmath>
#include <thread>
#include <vector>

#include "clib_test_support.h"
#include "guest/console.h"
#include "guest/loader.h"
#include "guest/title.h"
#include "input/exchange.h"

namespace {

enum Slot : uint32_t {
  kFSin = 110,
  kFLog = 139,
  kAtan2f = 150,
  kFmodf = 154,
  kFmod = 156,
  kExp2f = 388,
  kLdexp = 415,
  kPow = 417,
  kQsort = 152,
  kRand = 153,
};

TEST(ClibMath, FloatHelpers) {
  ClibCall call;
  call.SetFloat(1, 0.5f);
  const float quadrants[] = {std::sin(0.5f), std::cos(0.5f), -std::sin(0.5f), -std::cos(0.5f)};
  // q runs to 7 so the second half checks that the result wraps every four steps: q = 5 must give
  // cos(0.5) again, as q = 1 does.
  for (uint32_t q = 0; q < 8; ++q) {
    call.SetInteger(1, q);
    EXPECT_FLOAT_EQ(AsFloat(call.Run(kFSin)), quadrants[q % 4]) << q;
  }
  call.SetFloat(1, 8.0f);
  // The integer register picks the base: -1 gives log2, so 8 gives 3, and 1 gives log10.
  call.SetInteger(1, static_cast<uint32_t>(-1));
  EXPECT_FLOAT_EQ(AsFloat(call.Run(kFLog)), 3.0f);
  call.SetInteger(1, 1);
  EXPECT_FLOAT_EQ(AsFloat(call.Run(kFLog)), std::log10(8.0f));
  call.SetFloat(1, -1.0f);
  // A negative argument returns all-zero bits, which read back as 0.0f.
  EXPECT_EQ(call.Run(kFLog), 0u);
  call.SetFloat(1, 5.5f);
  call.SetFloat(2, 0.0f);
  // A zero divisor also returns zero bits, while 5.5 mod 2 leaves 1.5.
  EXPECT_EQ(call.Run(kFmodf), 0u);
  call.SetFloat(2, 2.0f);
  EXPECT_FLOAT_EQ(AsFloat(call.Run(kFmodf)), 1.5f);
  call.SetFloat(1, 1.0f);
  call.SetFloat(2, 1.0f);
  EXPECT_FLOAT_EQ(AsFloat(call.Run(kAtan2f)), static_cast<float>(M_PI / 4));
  call.SetFloat(1, 3.0f);
  EXPECT_FLOAT_EQ(AsFloat(call.Run(kExp2f)), 8.0f);
}

TEST(ClibMath, DoubleHelpers) {
  ClibCall call;
  call.SetDouble(1, 7.0);
  call.SetDouble(2, 0.0);
  EXPECT_EQ(call.Run(kFmod), 0u);
  call.SetDouble(2, 4.0);
  EXPECT_DOUBLE_EQ(AsDouble(call.Run(kFmod)), 3.0);
  // pow reuses the registers left by fmod, so it computes 7 to the 4th power, 2401.
  EXPECT_DOUBLE_EQ(AsDouble(call.Run(kPow)), 2401.0);
  call.SetDouble(1, 1.5);
  call.SetInteger(1, 3);
  // ldexp takes 1.5 from the vector register and 3 from the integer one: 1.5 × 2^3 = 12.
  EXPECT_DOUBLE_EQ(AsDouble(call.Run(kLdexp)), 12.0);
}

// Only key is compared; tag holds each element's starting index, so a test can see where each
// element ended up.
struct Keyed {
  int key;
  int tag;
};

std::vector<std::pair<int, int>> g_comparedKeys;
std::vector<const void*> g_comparedFirst;
std::vector<const void*> g_comparedSecond;

extern "C" int CompareKeyed(const void* first, const void* second) {
  int a = static_cast<const Keyed*>(first)->key;
  int b = static_cast<const Keyed*>(second)->key;
  g_comparedKeys.emplace_back(a, b);
  g_comparedFirst.push_back(first);
  g_comparedSecond.push_back(second);
  // (a > b) - (a < b) gives -1, 0 or 1 without the overflow that a - b could hit.
  return (a > b) - (a < b);
}

uint64_t RunQsort(std::vector<Keyed>& items) {
  g_comparedKeys.clear();
  g_comparedFirst.clear();
  g_comparedSecond.clear();
  ClibCall call;
  call.SetPointer(1, items.data());
  call.SetInteger(2, items.size());
  call.SetInteger(3, sizeof(Keyed));
  // The comparator goes in as a host function address in the fourth integer register.
  call.SetInteger(4, reinterpret_cast<uint64_t>(&CompareKeyed));
  return call.Run(kQsort);
}

TEST(ClibSort, ThreeElementsUseInsertionSort) {
  std::vector<Keyed> items = {{3, 0}, {1, 1}, {2, 2}};
  EXPECT_EQ(RunQsort(items), 0u);
  // Traced: 3 before 1 swaps to {1,3,2}, 3 before 2 swaps to {1,2,3}, and 1 before 2 stops, so the
  // tags end as 1, 2, 0.
  const std::vector<std::pair<int, int>> expected = {{3, 1}, {3, 2}, {1, 2}};
  EXPECT_EQ(g_comparedKeys, expected);
  EXPECT_EQ(items[0].tag, 1);
  EXPECT_EQ(items[1].tag, 2);
  EXPECT_EQ(items[2].tag, 0);
}

// Both peers of a match must hand their comparators the same addresses: every argument points
// at an element of the guest's array, never at a copy elsewhere.
TEST(ClibSort, ComparatorSeesOnlyElementsOfTheArray) {
  for (size_t count : {5u, 20u}) {
    std::vector<Keyed> items;
    // Keys (count - i) % 3 repeat, so equal keys get compared as well.
    for (size_t i = 0; i < count; ++i) items.push_back({static_cast<int>(count - i) % 3, 0});
    RunQsort(items);
    ASSERT_FALSE(g_comparedFirst.empty());
    auto inArray = [&items](const void* pointer) {
      auto* element = static_cast<const Keyed*>(pointer);
      return element >= items.data() && element < items.data() + items.size();
    };
    for (size_t i = 0; i < g_comparedFirst.size(); ++i) {
      EXPECT_TRUE(inArray(g_comparedFirst[i])) << count << " call " << i;
      EXPECT_TRUE(inArray(g_comparedSecond[i])) << count << " call " << i;
    }
  }
}

// Twenty elements partition first: the middle element moves to the end and is the pivot of
// the first comparison.
TEST(ClibSort, TwentyElementsPartitionAroundTheMiddle) {
  std::vector<Keyed> items;
  // Keys are (i * 7) % 5, so the middle element, index 9, has key 63 % 5 = 3.
  for (int i = 0; i < 20; ++i) items.push_back({(i * 7) % 5, i});
  int middleKey = items[9].key;
  RunQsort(items);
  ASSERT_FALSE(g_comparedKeys.empty());
  EXPECT_EQ(g_comparedKeys[0].second, middleKey);
  // The address names the last slot of the array, so the check still holds after sorting has moved
  // other elements into it.
  EXPECT_EQ(g_comparedSecond[0], &items[19]);
  for (size_t i = 1; i < items.size(); ++i) EXPECT_LE(items[i - 1].key, items[i].key);
}

TEST(ClibSort, NothingToSortCallsNothing) {
  std::vector<Keyed> items = {{1, 0}};
  RunQsort(items);
  EXPECT_TRUE(g_comparedKeys.empty());
}

uint32_t DrawRandom(uint64_t returnAddress = 0) {
  ClibCall call;
  // returnAddress makes the call look as if it came from that site in the guest image.
  call.returnAddress = returnAddress;
  return static_cast<uint32_t>(call.Run(kRand));
}

// The first dispatched call makes this thread the main guest thread, whose stream starts at the
// documented seed.
uint32_t DispatchRandom() {
  ps4::GuestRegisterFrame frame{};
  uint64_t stack[2] = {};
  return static_cast<uint32_t>(ps4::dispatchGuestCall(kRand, &frame, 0, stack));
}

TEST(ClibRandom, MainStreamStartsAtTheDocumentedSeed) {
  // Resetting the main state first makes the expected sequence hold whatever earlier tests drew.
  ps4::SetMainRandomState(ps4::kMainRandomSeed);
  const uint32_t expected[] = {24356, 2578, 14523, 20244, 21249};
  for (uint32_t value : expected) EXPECT_EQ(DispatchRandom(), value);
}

TEST(ClibRandom, WorkerStreamsAreSeededFromTheirThread) {
  uint32_t first = 0;
  uint32_t expected = 0;
  std::thread worker([&] {
    // The expectation repeats the generator by hand: the thread id mixed with a fixed constant is
    // the seed, one multiply-add step advances it, and bits 16 to 30 of the new state are the
    // result.
    uint32_t state = static_cast<uint32_t>(gettid()) ^ 0x2468ACE1u;
    state = state * 214013u + 2531011u;
    expected = (state >> 16) & 0x7FFF;
    first = DrawRandom();
  });
  worker.join();
  EXPECT_EQ(first, expected);
}

TEST(ClibRandom, PinnedCallSitesAnswerTheMatchSeedOnlyWhileExchanging) {
  uint64_t base = reinterpret_cast<uint64_t>(ps4::guestImageBase());
  uint64_t siteA = base + ps4::title::kMatchSeedRandCallA;
  uint64_t siteB = base + ps4::title::kMatchSeedRandCallB;
  // While a match seed is set, both pinned call sites return it exactly instead of a draw.
  ps4::setMatchSeed(0x00C0FFEE);
  EXPECT_EQ(DrawRandom(siteA), 0x00C0FFEEu);
  EXPECT_EQ(DrawRandom(siteB), 0x00C0FFEEu);
  // Once the exchange has ended, the same site falls back to an ordinary draw, at most 0x7FFF.
  ps4::SetExchangeSucceeded(false, 0);
  EXPECT_LE(DrawRandom(siteA), 0x7FFFu);
  ps4::SetMainRandomState(ps4::kMainRandomSeed);
}

}  // namespace
