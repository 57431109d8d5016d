/*
 * Tests isGuestRangeReadable, which judges a range by every page it touches. It records each
 * probed range, rounded to whole pages, in this thread's probe cache within currentGuestCallState.
 * ClearProbeCache empties that cache, so tests clear it before each probe whose result must come
 * from a fresh check. The fixture maps four pages and makes the third one inaccessible. Other
 * tests cover arena mappings, heap blocks and the stack.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <thread>

#include "guest/memory.h"
#include "memory_test_support.h"
#include "sanitizer_skip.h"

namespace ps4 {
namespace {

// The fixture's layout assumes 4 KiB pages.
constexpr uint64_t kPage = 4096;

// Four pages mapped readable, with the third one then made inaccessible.
class MappedPages : public ::testing::Test {
 protected:
  void SetUp() override {
    void* mapping =
        mmap(nullptr, 4 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    pages_ = static_cast<uint8_t*>(mapping);
    ASSERT_EQ(mprotect(pages_ + 2 * kPage, kPage, PROT_NONE), 0);
    // Ranges cached by earlier tests on this thread could cover these reused addresses.
    ClearProbeCache();
  }
  void TearDown() override { munmap(pages_, 4 * kPage); }

  // True when any cached range covers [begin, begin + length) whole.
  bool CacheHolds(const void* begin, uint64_t length) const {
    auto low = reinterpret_cast<uint64_t>(begin);
    const GuestCallState& state = currentGuestCallState();
    return std::any_of(
        std::begin(state.probeCache), std::end(state.probeCache),
        [&](const ProbeRange& range) { return range.begin <= low && low + length <= range.end; });
  }

  uint8_t* pages_ = nullptr;
};

// The hole is page 2, [2*kPage, 3*kPage).
TEST_F(MappedPages, RangesAreJudgedByEveryPageTheyTouch) {
  struct Case {
    uint64_t offset, length;
    bool readable;
  };
  const Case cases[] = {
      {0, 1, true},                      // first byte
      {0, 2 * kPage, true},              // the two readable pages
      {kPage + 100, kPage - 100, true},  // ends exactly where the hole starts
      {kPage, kPage + 1, false},         // reaches one byte into the hole
      {2 * kPage + 10, 4, false},        // inside the hole
      {0, 4 * kPage, false},             // across the hole
      {3 * kPage, kPage, true},          // the page after the hole
      {5, 0, true},                      // length 0 at a non-zero address
  };
  for (const Case& c : cases) {
    // Cleared per case, so no case is answered from an earlier case's cached range.
    ClearProbeCache();
    EXPECT_EQ(isGuestRangeReadable(pages_ + c.offset, c.length), c.readable)
        << "offset " << c.offset << " length " << c.length;
  }
}

TEST_F(MappedPages, UnmappedAndOverflowingRangesAreNotReadable) {
  munmap(pages_ + 3 * kPage, kPage);
  EXPECT_FALSE(isGuestRangeReadable(pages_ + 3 * kPage, 8));
  // Null fails even with length 0, though length 0 elsewhere passes.
  EXPECT_FALSE(isGuestRangeReadable(nullptr, 0));
  EXPECT_FALSE(isGuestRangeReadable(nullptr, 8));
  EXPECT_FALSE(isGuestRangeReadable(pages_, ~uint64_t{0}));       // wraps around
  EXPECT_FALSE(isGuestRangeReadable(pages_, uint64_t{1} << 63));  // past user space
  EXPECT_FALSE(isGuestRangeReadable(reinterpret_cast<void*>(0xFFFF800000000000), 8));
}

TEST_F(MappedPages, ARegionIsCachedUntilTheCacheIsCleared) {
  ASSERT_TRUE(isGuestRangeReadable(pages_ + 16, 64));
  EXPECT_TRUE(CacheHolds(pages_ + 16, 64));
  ClearProbeCache();
  EXPECT_FALSE(CacheHolds(pages_ + 16, 64));
}

// The probe judges whole pages, so the rest of a probed page needs no second probe.
TEST_F(MappedPages, AProbedRangeIsCachedToTheEndOfItsLastPage) {
  ASSERT_TRUE(isGuestRangeReadable(pages_ + 16, 64));
  // A probe of bytes 16..80 caches all of page 0.
  EXPECT_TRUE(CacheHolds(pages_, kPage));
  ClearProbeCache();
  ASSERT_TRUE(isGuestRangeReadable(pages_ + kPage - 8, 16));
  // This range crosses into page 1, so both pages are cached, and no more.
  EXPECT_TRUE(CacheHolds(pages_, 2 * kPage));
  EXPECT_FALSE(CacheHolds(pages_, 2 * kPage + 1));  // never into the inaccessible page
}

TEST_F(MappedPages, TheCacheBelongsToItsThread) {
  ASSERT_TRUE(isGuestRangeReadable(pages_, 64));
  bool otherThreadHolds = true;
  // A new thread starts with its own empty cache.
  std::thread([&] { otherThreadHolds = CacheHolds(pages_, 64); }).join();
  EXPECT_FALSE(otherThreadHolds);
}

TEST(GuestReadability, RangeOverTwoAdjacentArenaMappingsIsReadableButNotCached) {
  QUELMAR_SKIP_UNDER_ASAN("its shadow memory covers every address the arena may take");
  ASSERT_TRUE(ResetDirectMemory());
  ClearProbeCache();
  uint64_t physical = 0, first = 0, second = 0;
  auto bindings = MemorySlotBindings();
  using testing::Address;
  using testing::CallSlot;
  // Reserves three pages of physical space; only the first two are mapped below.
  CallSlot(bindings, 411, {0, 0, 3 * kPage, 0, 0, Address(&physical)});
  ASSERT_EQ(CallSlot(bindings, 412, {Address(&first), kPage, 3, 0, physical, 0}), 0u);
  // A reserved page that was never mapped is not readable.
  EXPECT_FALSE(isGuestRangeReadable(reinterpret_cast<void*>(first + kPage), 1));
  // The second mapping lands right after the first, since each sits at kArena plus its physical
  // offset.
  ASSERT_EQ(CallSlot(bindings, 412, {Address(&second), kPage, 3, 0, physical + kPage, 0}), 0u);
  // 16 bytes straddling the two mappings.
  auto* begin = reinterpret_cast<uint8_t*>(first) + kPage - 8;
  ClearProbeCache();
  EXPECT_TRUE(isGuestRangeReadable(begin, 16));
  const GuestCallState& state = currentGuestCallState();
  // A range over two mappings is readable, yet no slot holds a range (end 0 marks an empty slot).
  EXPECT_TRUE(std::all_of(std::begin(state.probeCache), std::end(state.probeCache),
                          [](const ProbeRange& range) { return range.end == 0; }));
}

// Neither a heap block nor a local on this thread's stack is mapped by the test, yet both are
// accepted.
TEST(GuestReadability, HeapBlocksAndThisThreadsStackAreKnown) {
  uint64_t block = testing::CallSlot(MemorySlotBindings(), 3, {256});
  ASSERT_NE(block, 0u);
  EXPECT_TRUE(isGuestRangeReadable(reinterpret_cast<void*>(block), 256));
  testing::CallSlot(MemorySlotBindings(), 0, {block});
  uint64_t local = 0;
  EXPECT_TRUE(isGuestRangeReadable(&local, sizeof local));
}

}  // namespace
}  // namespace ps4
