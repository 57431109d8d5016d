/*
 * Tests the direct memory handlers reached through guest call slots. kAllocate hands out physical
 * offsets from a cursor over a 2 GiB space and writes the result through a pointer argument. kMap
 * places a physical range at kArena plus its physical offset. Each test first resets the arena and
 * clears this thread's probe cache, so the cursor starts at 0 and no stale readability result
 * carries over. Tests that touch arena addresses skip under ASan.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest/memory.h"
#include "memory_test_support.h"
#include "sanitizer_skip.h"

namespace ps4 {
namespace {

using testing::Address;
using testing::CallSlot;

// Slot numbers in the table from MemorySlotBindings.
constexpr uint32_t kSize = 410, kAllocate = 411, kMap = 412;
// Virtual address of physical offset 0; a mapping lands at kArena + physical.
constexpr uint64_t kArena = 0x4000000000;
// Status kMap returns when it rejects a range.
constexpr uint64_t kMapFailed = 0x80020016;

// The physical address handed out, or ~0 when the handler stored nothing.
uint64_t AllocateDirect(uint64_t length, uint64_t alignment) {
  // A sentinel that no valid result equals, so the return value shows whether the handler stored
  // anything.
  uint64_t physical = ~uint64_t{0};
  EXPECT_EQ(
      CallSlot(MemorySlotBindings(), kAllocate, {0, 0, length, alignment, 3, Address(&physical)}),
      0u);
  return physical;
}

uint64_t MapDirect(uint64_t physical, uint64_t length, uint64_t* address) {
  // Arguments: output pointer, length, protection 0x32 and the physical offset fifth; returns 0 on
  // success.
  return CallSlot(MemorySlotBindings(), kMap, {Address(address), length, 0x32, 0, physical, 0});
}

class DirectMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset decommits pages that may be cached as readable, so the cache is cleared after it.
    ASSERT_TRUE(ResetDirectMemory());
    ClearProbeCache();
  }
};

TEST_F(DirectMemory, SizeIsTwoGibibytes) {
  EXPECT_EQ(CallSlot(MemorySlotBindings(), kSize, {}), 0x80000000u);
}

TEST_F(DirectMemory, AllocationsFollowTheCursorAtTheirAlignment) {
  QUELMAR_SKIP_UNDER_ASAN("its shadow memory covers every address the arena may take");
  struct Step {
    uint64_t length, alignment, physical;
  };
  // Physical 0 is both the first valid result and the failure value, so the failures show only
  // through later steps: the cursor has not moved.
  const Step steps[] = {
      {0x10000, 0, 0},               // alignment below a page counts as a page
      {0x10000, 0, 0x10000},         //
      {0x1000, 0, 0x20000},          //
      {0x1000, 0x200000, 0x200000},  // rounded up to the requested alignment
      {0x80000000, 0, 0},            // would pass 2 GiB: physical 0, cursor unchanged
      {0x100, 0x3000, 0x201000},     // alignments need not be powers of two
      {0x10, ~uint64_t{0}, 0},       // rounding would overflow
      {0x1000, 0, 0x202000},         // the cursor survived both failures
  };
  for (const Step& step : steps) {
    EXPECT_EQ(AllocateDirect(step.length, step.alignment), step.physical)
        << "length 0x" << std::hex << step.length << " alignment 0x" << step.alignment;
  }
}

TEST_F(DirectMemory, ArenaExhaustsAtTwoGibibytes) {
  QUELMAR_SKIP_UNDER_ASAN("its shadow memory covers every address the arena may take");
  // Leaves the cursor at 0x7FFFF000, exactly 0x1000 below 2 GiB.
  EXPECT_EQ(AllocateDirect(0x7FFFF000, 0), 0u);
  EXPECT_EQ(AllocateDirect(0x2000, 0), 0u);  // no room: 0 again
  // 0x7FFFF000 + 0x1000 ends exactly at 2 GiB, which still fits.
  EXPECT_EQ(AllocateDirect(0x1000, 0), 0x7FFFF000u);
}

// Mapping the same physical range twice gives the same address with its contents kept.
TEST_F(DirectMemory, MappingCommitsAtTheArenaAddress) {
  QUELMAR_SKIP_UNDER_ASAN("its shadow memory covers every address the arena may take");
  uint64_t physical = AllocateDirect(0x4000, 0);
  uint64_t address = 0;
  ASSERT_EQ(MapDirect(physical, 0x4000, &address), 0u);
  EXPECT_EQ(address, kArena + physical);
  auto* bytes = reinterpret_cast<uint8_t*>(address);
  EXPECT_TRUE(isGuestRangeReadable(bytes, 0x4000));
  std::memset(bytes, 0xA5, 0x4000);

  uint64_t again = 0;
  ASSERT_EQ(MapDirect(physical, 0x4000, &again), 0u);
  EXPECT_EQ(again, address);
  EXPECT_EQ(bytes[0], 0xA5);
  EXPECT_EQ(bytes[0x3FFF], 0xA5);
}

TEST_F(DirectMemory, LargeMappingIsReadableToItsLastPageOnly) {
  QUELMAR_SKIP_UNDER_ASAN("its shadow memory covers every address the arena may take");
  uint64_t physical = AllocateDirect(0x100000 + 0x3000, 0);
  uint64_t address = 0;
  // Starts 0x3000 into the allocation, so the allocated but unmapped bytes just below must not
  // count as readable.
  ASSERT_EQ(MapDirect(physical + 0x3000, 0x100000, &address), 0u);
  auto* bytes = reinterpret_cast<uint8_t*>(address);
  EXPECT_TRUE(isGuestRangeReadable(bytes, 0x100000));
  EXPECT_TRUE(isGuestRangeReadable(bytes + 0xFFFF0, 0x10));
  EXPECT_FALSE(isGuestRangeReadable(bytes, 0x100001));
  EXPECT_FALSE(isGuestRangeReadable(bytes - 1, 2));
}

TEST_F(DirectMemory, MappingOutsideTheArenaFails) {
  uint64_t address = 0;
  AllocateDirect(0x1000, 0);
  // The three ranges end past 2 GiB, wrap in length and wrap in offset; none writes the output
  // address.
  EXPECT_EQ(MapDirect(0x7FFFF000, 0x2000, &address), kMapFailed);
  EXPECT_EQ(MapDirect(0x1000, ~uint64_t{0}, &address), kMapFailed);
  EXPECT_EQ(MapDirect(~uint64_t{0} - 0xFFF, 0x2000, &address), kMapFailed);
  EXPECT_EQ(address, 0u);
}

// A reset must drop mappings and their contents and restart the cursor at 0.
TEST_F(DirectMemory, ResetDecommitsAndRestartsTheCursor) {
  QUELMAR_SKIP_UNDER_ASAN("its shadow memory covers every address the arena may take");
  uint64_t physical = AllocateDirect(0x2000, 0);
  uint64_t address = 0;
  ASSERT_EQ(MapDirect(physical, 0x2000, &address), 0u);
  reinterpret_cast<uint8_t*>(address)[0] = 7;
  ASSERT_TRUE(isGuestRangeReadable(reinterpret_cast<void*>(address), 0x2000));

  ASSERT_TRUE(ResetDirectMemory());
  ClearProbeCache();
  EXPECT_FALSE(isGuestRangeReadable(reinterpret_cast<void*>(address), 1));
  EXPECT_EQ(AllocateDirect(0x2000, 0), 0u);
  ASSERT_EQ(MapDirect(0, 0x2000, &address), 0u);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(address)[0], 0);  // fresh pages after the decommit
}

TEST_F(DirectMemory, ConsoleLinesNameEveryStep) {
  QUELMAR_SKIP_UNDER_ASAN("its shadow memory covers every address the arena may take");
  ::testing::internal::CaptureStdout();
  uint64_t physical = AllocateDirect(0x1000, 0x40);
  uint64_t address = 0;
  MapDirect(physical, 0x1000, &address);
  std::string text = ::testing::internal::GetCapturedStdout();
  // The handlers print one line per call, with the values in hex.
  EXPECT_NE(text.find("[direct] alloc len=0x1000 align=0x40 type=3 -> phys=0x0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[direct] map phys=0x0 len=0x1000 prot=0x32 -> 0x4000000000\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace ps4
