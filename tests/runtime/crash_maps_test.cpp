/*
 * Tests the reading of Linux memory-map text: finding the region around an address with its bounds
 * and permissions, telling file-backed module regions from others, finding a module's base,
 * checking that a range stays in one readable region, and walking frame-pointer chains. A fixed
 * map string drives the parsing cases, and the process's own map, read by ReadProcessMaps, checks
 * real heap, stack and code addresses.
 */
#include "runtime/crash_maps.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <vector>

#include "runtime/crash_report.h"

namespace ps4 {
namespace {

// Region ends are exclusive, the "---p" line grants no access, and the quelmar file is mapped
// twice, at file offsets 0 and 0x10000.
constexpr std::string_view kMaps =
    "10000000-10100000 r-xp 00000000 00:00 0 \n"
    "10100000-10180000 rw-p 00000000 00:00 0 \n"
    "55d0a0000000-55d0a0010000 r--p 00000000 08:01 1234                       /opt/q/bin/quelmar\n"
    "55d0a0010000-55d0a0200000 r-xp 00010000 08:01 1234                       /opt/q/bin/quelmar\n"
    "7f0000000000-7f0000001000 ---p 00000000 00:00 0 \n"
    "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0                          [stack]\n";

TEST(CrashMaps, FindsTheRegionAndItsPermissions) {
  MappedRegion region;
  ASSERT_TRUE(FindMappedRegion(kMaps, 0x10100010, region));
  EXPECT_EQ(region.begin, 0x10100000u);
  EXPECT_EQ(region.end, 0x10180000u);
  EXPECT_TRUE(region.readable);
  EXPECT_TRUE(region.writable);
  EXPECT_FALSE(isModuleRegion(region));
  // Address 0 lies below every line, and 0x10180000 is the second region's exclusive end with
  // nothing mapped right after it.
  EXPECT_FALSE(FindMappedRegion(kMaps, 0, region));
  EXPECT_FALSE(FindMappedRegion(kMaps, 0x10180000, region));
}

TEST(CrashMaps, AModuleIsNamedByItsFileAndBasedAtItsFirstMapping) {
  MappedRegion region;
  ASSERT_TRUE(FindMappedRegion(kMaps, 0x55d0a0012345, region));
  EXPECT_TRUE(isModuleRegion(region));
  EXPECT_EQ(ModuleFileName(region), "quelmar");
  // 0x55d0a0012345 falls in the file's second mapping, yet the base is where its first mapping
  // starts.
  EXPECT_EQ(ModuleBase(kMaps, region), 0x55d0a0000000u);
  ASSERT_TRUE(FindMappedRegion(kMaps, 0x7ffd00000100, region));
  EXPECT_FALSE(isModuleRegion(region));
  EXPECT_EQ(region.path, "[stack]");
}

TEST(CrashMaps, RangesMustSitInOneReadableRegion) {
  // 0x1017fff0 + 16 ends exactly at the exclusive end 0x10180000, so it fits; the next range ends
  // at 0x10180008.
  EXPECT_TRUE(isRangeInOneReadableRegion(kMaps, 0x1017fff0, 16));
  EXPECT_FALSE(isRangeInOneReadableRegion(kMaps, 0x1017fff8, 16));     // runs past the end
  EXPECT_FALSE(isRangeInOneReadableRegion(kMaps, 0x7f0000000000, 1));  // no access
  EXPECT_FALSE(isRangeInOneReadableRegion(kMaps, 0x20000000, 1));      // not mapped
}

TEST(CrashMaps, TheLiveMapHoldsThisProcessesMemory) {
  // Static, so the 512 KiB buffer does not sit on the test thread's stack.
  static char buffer[512 * 1024];
  std::string_view maps(buffer, ReadProcessMaps(buffer, sizeof buffer));
  std::vector<uint8_t> heap(64);
  int local = 0;
  EXPECT_TRUE(isRangeInOneReadableRegion(maps, reinterpret_cast<uint64_t>(heap.data()), 64));
  EXPECT_TRUE(isRangeInOneReadableRegion(maps, reinterpret_cast<uint64_t>(&local), 4));
  MappedRegion region;
  ASSERT_TRUE(FindMappedRegion(maps, reinterpret_cast<uint64_t>(&ReadProcessMaps), region));
  EXPECT_TRUE(isModuleRegion(region));
  EXPECT_EQ(ModuleFileName(region), "test_runtime");
}

// Frame records {next, return address} laid out in memory the test owns.
TEST(CrashMaps, TheWalkFollowsFramesAndStopsAtUnreadableOrDescendingRecords) {
  static char buffer[512 * 1024];
  void* page = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  // The second page becomes unreadable, giving the walk a record address it must refuse.
  ASSERT_EQ(mprotect(static_cast<char*>(page) + 4096, 4096, PROT_NONE), 0);
  auto* words = static_cast<uint64_t*>(page);
  uint64_t noAccess = reinterpret_cast<uint64_t>(page) + 4096;
  // Each record is two words, the next record's address and then a return address; words[0..1]
  // links to words[4..5], whose next lies in the unreadable page, so the walk yields 0x111 and
  // 0x222 and stops.
  words[0] = reinterpret_cast<uint64_t>(&words[4]);
  words[1] = 0x111;
  words[4] = noAccess;
  words[5] = 0x222;
  std::string_view maps(buffer, ReadProcessMaps(buffer, sizeof buffer));

  uint64_t entries[kMaxStackEntries];
  ASSERT_EQ(WalkFramePointers(maps, reinterpret_cast<uint64_t>(words), entries, kMaxStackEntries),
            2u);
  EXPECT_EQ(entries[0], 0x111u);
  EXPECT_EQ(entries[1], 0x222u);

  words[4] = reinterpret_cast<uint64_t>(&words[0]);  // points back down: a loop
  EXPECT_EQ(WalkFramePointers(maps, reinterpret_cast<uint64_t>(words), entries, kMaxStackEntries),
            2u);
  // Records every 16 bytes from words[4] up to words[498] each point higher, nearly 250 of them,
  // so the walk stops only when kMaxStackEntries entries are filled.
  words[4] = reinterpret_cast<uint64_t>(&words[4]) + 16;  // a long rising chain
  for (int i = 6; i < 500; i += 2) {
    words[i] = reinterpret_cast<uint64_t>(&words[i + 2]);
    words[i + 1] = 0x300 + i;
  }
  EXPECT_EQ(WalkFramePointers(maps, reinterpret_cast<uint64_t>(words), entries, kMaxStackEntries),
            kMaxStackEntries);
  EXPECT_EQ(WalkFramePointers(maps, noAccess, entries, kMaxStackEntries), 0u);
  munmap(page, 8192);
}

}  // namespace
}  // namespace ps4
