/*
 * Tests the guest heap handlers reached through call slots. Each allocator must return a
 * 16-byte-aligned block that isGuestRangeReadable accepts and that its paired releaser takes back.
 * Pointers the heap did not hand out, including 0, are ignored by free and make realloc return 0.
 * ResetGuestHeap forgets every block.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "guest/memory.h"
#include "memory_test_support.h"

namespace ps4 {
namespace {

using testing::Address;
using testing::CallSlot;

// Slot numbers of the allocation and release handlers.
constexpr uint32_t kFree = 0, kMalloc = 3, kNew = 13, kDelete = 14, kNewArray = 16, kRealloc = 151;

// Returns the block address, or 0 on failure.
uint64_t Allocate(uint32_t slot, uint64_t size) {
  return CallSlot(MemorySlotBindings(), slot, {size});
}
void Free(uint32_t slot, uint64_t block) {
  EXPECT_EQ(CallSlot(MemorySlotBindings(), slot, {block}), 0u);
}

TEST(GuestHeap, EveryAllocatorGivesAlignedWritableBlocksItsReleaserTakesBack) {
  const std::pair<uint32_t, uint32_t> pairs[] = {
      {kMalloc, kFree}, {kNew, kDelete}, {kNewArray, kFree}};
  for (auto [allocate, release] : pairs) {
    for (uint64_t size : {1u, 24u, 4096u, 1u << 20}) {
      uint64_t block = Allocate(allocate, size);
      ASSERT_NE(block, 0u) << "slot " << allocate << " size " << size;
      EXPECT_EQ(block % 16, 0u);
      // Heap blocks count as readable for their whole size.
      EXPECT_TRUE(isGuestRangeReadable(reinterpret_cast<void*>(block), size));
      std::memset(reinterpret_cast<void*>(block), 0x5A, size);
      Free(release, block);
    }
  }
}

// Size 0 still gives a real block, and two such blocks differ.
TEST(GuestHeap, ZeroBytesGiveDistinctFreeableBlocks) {
  uint64_t first = Allocate(kMalloc, 0);
  uint64_t second = Allocate(kMalloc, 0);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);
  Free(kFree, first);
  Free(kFree, second);
}

// A null block makes realloc allocate, as the first call shows.
TEST(GuestHeap, ReallocKeepsContentsWhenGrowingAndShrinking) {
  uint64_t block = CallSlot(MemorySlotBindings(), kRealloc, {0, 64});
  ASSERT_NE(block, 0u);
  for (int i = 0; i < 64; ++i) reinterpret_cast<uint8_t*>(block)[i] = static_cast<uint8_t>(i);
  uint64_t grown = CallSlot(MemorySlotBindings(), kRealloc, {block, 1 << 20});
  ASSERT_NE(grown, 0u);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(grown)[i], i);
  uint64_t shrunk = CallSlot(MemorySlotBindings(), kRealloc, {grown, 16});
  ASSERT_NE(shrunk, 0u);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(shrunk)[i], i);
  Free(kFree, shrunk);
}

TEST(GuestHeap, ForeignPointersAreLeftAlone) {
  uint64_t local = 0x1234;
  Free(kFree, Address(&local));
  // Freeing 0 also returns 0.
  Free(kFree, 0);
  EXPECT_EQ(CallSlot(MemorySlotBindings(), kRealloc, {Address(&local), 64}), 0u);
  // Neither call wrote through the foreign pointer.
  EXPECT_EQ(local, 0x1234u);
}

// Sizes near 2^64 must return 0 rather than a block.
TEST(GuestHeap, ImpossibleSizesFailWithNull) {
  EXPECT_EQ(Allocate(kMalloc, ~uint64_t{0}), 0u);
  EXPECT_EQ(Allocate(kNew, ~uint64_t{0} - 8), 0u);
}

TEST(GuestHeap, ResetForgetsEveryBlock) {
  uint64_t block = Allocate(kMalloc, 48);
  ASSERT_NE(block, 0u);
  EXPECT_TRUE(ResetGuestHeap());
  // The block is gone: realloc no longer recognises it.
  EXPECT_EQ(CallSlot(MemorySlotBindings(), kRealloc, {block, 96}), 0u);
  uint64_t fresh = Allocate(kMalloc, 48);
  EXPECT_NE(fresh, 0u);
  Free(kFree, fresh);
}

}  // namespace
}  // namespace ps4
