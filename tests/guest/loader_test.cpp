/*
 * Tests the guest loader. It reads an ELF or SELF file and parses it into a GuestImage of
 * segments, entry, span and relocations. It then maps the image at a fixed base and copies each
 * segment's file bytes there, leaving every other byte zero. Each test builds its executable in
 * memory with the byte-level helpers, writes it into a scratch folder and inspects the result
 * through guestImage and guestImageBase. The loaded image is process-wide state: a new load
 * replaces the old one and a failed load leaves none, which lets tests hand the fixed addresses to
 * each other. Parsing alone, relocation, bounds checks and the page-wise copy and restore of an
 * image are tested as well.
 */
#include "guest/loader.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "guest/loader_test_files.h"
#include "scratch_folder.h"

namespace ps4 {
namespace {

using test::ByteVector;
using test::Filled;
using test::Put;
using test::TestSegment;

// The base every successful load here expects while that address is free.
constexpr uintptr_t kFirstBase = 0x10000000;
// The base the loader must choose when kFirstBase is already occupied.
constexpr uintptr_t kSecondBase = 0x20000000;

class LoaderTest : public ::testing::Test {
 protected:
  // Writes the bytes to a file in this test's scratch folder and runs the full loader on that
  // path, so file reading and mapping are covered along with parsing.
  bool Load(const ByteVector& bytes) { return loadGuestImage(scratch_.Write("eboot.bin", bytes)); }
  // Reads relative to the current base, so it is only meaningful while an image is loaded; after a
  // failed load the base is null.
  uint8_t ImageByte(uint64_t offset) const { return guestImageBase()[offset]; }
  uint64_t ImageWord(uint64_t offset) const {
    uint64_t value;
    // memcpy reads a 64-bit word at any offset without assuming alignment.
    memcpy(&value, guestImageBase() + offset, sizeof value);
    return value;
  }
  // A failed load leaves no image, which frees the fixed addresses for the next test.
  void ReleaseImage() { EXPECT_FALSE(loadGuestImage(scratch_.path() + "/missing")); }

  test::ScratchFolder scratch_;
};

// Two segments with memory sizes larger than their file bytes, so copied bytes, zero fill and the
// gap below the first segment can all be checked.
TEST_F(LoaderTest, ElfSegmentsAreCopiedAndTheRestIsZero) {
  ByteVector code = Filled(0x100, 0xC3);
  ByteVector data = Filled(0x20, 0x5A);
  ASSERT_TRUE(Load(
      test::BuildElf({{0x1000, 0x2000, code}, {0x4000, 0x1800, data, test::kReadWrite}}, 0x1040)));

  const GuestImage& image = guestImage();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(guestImageBase()), kFirstBase);
  // 0x4000 + 0x1800 = 0x5800: the span runs from virtual address 0 to the end of the highest
  // segment, so the unused range below 0x1000 is part of the image.
  EXPECT_EQ(guestImageSpan(), 0x5800u);
  EXPECT_EQ(image.entry, 0x1040u);
  ASSERT_EQ(image.segments.size(), 2u);
  EXPECT_EQ(image.segments[1].imageOffset, 0x4000u);
  EXPECT_EQ(image.segments[1].memorySize, 0x1800u);
  EXPECT_EQ(image.segments[1].flags, test::kReadWrite);
  // Only the 0x20 file bytes are copied; the remaining 0x17E0 bytes of the segment stay zero.
  EXPECT_EQ(image.segments[1].copyLength, 0x20u);
  EXPECT_EQ(ImageByte(0x1000), 0xC3);
  EXPECT_EQ(ImageByte(0x10FF), 0xC3);
  EXPECT_EQ(ImageByte(0x1100), 0);
  EXPECT_EQ(ImageByte(0x401F), 0x5A);
  EXPECT_EQ(ImageByte(0x4020), 0);
  EXPECT_EQ(ImageByte(0x0FFF), 0);
}

// Entries are matched by size, not by position: segment file sizes 0x10, 0x30 and 0x20 pick the
// second, third and first entries.
TEST_F(LoaderTest, SelfSegmentsTakeTheirBytesFromTheEntryOfTheSameSize) {
  // The ELF's own segment bytes are decoys: a SELF's segments come from its entries.
  ByteVector elf = test::BuildElf({{0x1000, 0x100, Filled(0x10, 0xEE)},
                                   {0x2000, 0x100, Filled(0x30, 0xEE)},
                                   {0x3000, 0x100, Filled(0x20, 0xEE)}});
  ASSERT_TRUE(
      Load(test::WrapInSelf(elf, {Filled(0x20, 0xBB), Filled(0x10, 0xAA), Filled(0x30, 0xCC)})));

  // Segment 0 has 0x10 file bytes and so takes the 0x10-byte 0xAA entry; byte 0x1010 is past its
  // copy and stays zero.
  EXPECT_EQ(ImageByte(0x1000), 0xAA);
  EXPECT_EQ(ImageByte(0x100F), 0xAA);
  EXPECT_EQ(ImageByte(0x1010), 0);
  EXPECT_EQ(ImageByte(0x2000), 0xCC);
  EXPECT_EQ(ImageByte(0x202F), 0xCC);
  EXPECT_EQ(ImageByte(0x3000), 0xBB);
  EXPECT_EQ(ImageByte(0x301F), 0xBB);
}

// Both segments have 0x10 file bytes, and both entries are 0x10 long, so the first entry wins for
// each.
TEST_F(LoaderTest, SelfSegmentsOfTheSameSizeShareTheFirstMatchingEntry) {
  ByteVector elf =
      test::BuildElf({{0x1000, 0x100, Filled(0x10, 0xEE)}, {0x2000, 0x100, Filled(0x10, 0xEE)}});
  ASSERT_TRUE(Load(test::WrapInSelf(elf, {Filled(0x10, 0x11), Filled(0x10, 0x22)})));

  EXPECT_EQ(ImageByte(0x1000), 0x11);
  EXPECT_EQ(ImageByte(0x2000), 0x11);
  // Equal source offsets show that one file block feeds both segments.
  EXPECT_EQ(guestImage().segments[0].source, guestImage().segments[1].source);
}

// The entry at 32 matches the segment's 0x10 size while the entry at 64 does not, so the load only
// fails if the entry at 32 is skipped during matching.
TEST_F(LoaderTest, SelfEntryAtOffset32IsNeverASource) {
  ByteVector elf = test::BuildElf({{0x1000, 0x100, Filled(0x10, 0xEE)}});
  EXPECT_FALSE(Load(test::WrapInSelf(elf, {Filled(0x20, 0x01)}, Filled(0x10, 0x02))));
  EXPECT_EQ(guestImageBase(), nullptr);
}

// The header claims 0x400 file bytes, but the file ends after the 0x40 that BuildElf appended, so
// the copy is clipped to what the file holds.
TEST_F(LoaderTest, CopyStopsAtTheEndOfTheFile) {
  ByteVector elf = test::BuildElf(
      {{0x1000, 0x1000, Filled(0x40, 0x77), test::kReadExecute, /*fileSize=*/0x400}});
  ASSERT_TRUE(Load(elf));

  EXPECT_EQ(guestImage().segments[0].copyLength, 0x40u);
  EXPECT_EQ(ImageByte(0x103F), 0x77);
  EXPECT_EQ(ImageByte(0x1040), 0);
}

TEST_F(LoaderTest, CopyStopsAtTheSegmentsMemorySize) {
  // The second segment claims more file bytes than memory: they must not spill into the first.
  ASSERT_TRUE(Load(
      test::BuildElf({{0x2080, 0x80, Filled(0x80, 0xBB)}, {0x2000, 0x80, Filled(0x100, 0xAA)}})));

  // The smaller of file size 0x100 and memory size 0x80: had all 0x100 bytes been copied,
  // 0x2080..0x20FF would hold 0xAA after the second copy.
  EXPECT_EQ(guestImage().segments[1].copyLength, 0x80u);
  EXPECT_EQ(ImageByte(0x207F), 0xAA);
  EXPECT_EQ(ImageByte(0x2080), 0xBB);
}

// The second image reuses the first base, and the old bytes at 0x1000 read as zero, so nothing of
// the previous image survives.
TEST_F(LoaderTest, ANewLoadReplacesThePreviousImage) {
  ASSERT_TRUE(Load(test::BuildElf({{0x1000, 0x100, Filled(0x10, 0x01)}})));
  ASSERT_TRUE(Load(test::BuildElf({{0x3000, 0x100, Filled(0x10, 0x02)}})));

  EXPECT_EQ(reinterpret_cast<uintptr_t>(guestImageBase()), kFirstBase);
  EXPECT_EQ(ImageByte(0x1000), 0);
  EXPECT_EQ(ImageByte(0x3000), 0x02);
}

TEST_F(LoaderTest, BaseFallsBackWhenTheFirstAddressIsTaken) {
  // Drop any image so the loader itself holds nothing at kFirstBase before it is blocked.
  ReleaseImage();
  void* wanted = reinterpret_cast<void*>(kFirstBase);
  // MAP_FIXED_NOREPLACE fails instead of replacing an existing mapping; the assert checks that the
  // block really sits at kFirstBase.
  void* blocker =
      mmap(wanted, 0x10000, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(blocker, wanted);

  // Eight relocation records at 0x1000, 0x1008, ... with addends 0x40, 0x50, ..., appended after
  // the segment bytes.
  ByteVector relocations = test::Serialize(test::RelativeRecords(8));
  bool loaded = Load(test::BuildElf({{0x1000, 0x2000, Filled(0x100, 0x90)}}, 0x1000, relocations));
  // Results are gathered before any assertion so that the image and the blocker are always
  // released; a failing ASSERT would return before the cleanup.
  size_t applied = loaded ? applyRelocations() : 0;
  bool sawSecondBase = reinterpret_cast<uintptr_t>(guestImageBase()) == kSecondBase;
  uint64_t firstPointer = loaded ? ImageWord(0x1000) : 0;
  ReleaseImage();
  munmap(blocker, 0x10000);

  ASSERT_TRUE(loaded);
  EXPECT_TRUE(sawSecondBase);
  EXPECT_EQ(applied, 8u);
  // The first record has offset 0x1000 and addend 0x40, so its word becomes 0x20000000 + 0x40 once
  // the image sits at the second base.
  EXPECT_EQ(firstPointer, kSecondBase + 0x40);
}

TEST_F(LoaderTest, FileOfMoreThan256MiBIsRefusedBeforeReading) {
  std::string path = scratch_.Write("huge.bin", test::BuildElf({{0x1000, 0x100, Filled(1, 1)}}));
  // 0x10000001 is one byte past 256 MiB; the zero bytes that truncate adds come after a valid ELF.
  ASSERT_EQ(truncate(path.c_str(), 0x10000001), 0);  // sparse: costs no disk
  EXPECT_FALSE(loadGuestImage(path));
}

// A missing file, a folder and an empty path must all fail, and each failure leaves no image
// behind.
TEST_F(LoaderTest, MissingFileAndFolderFail) {
  EXPECT_FALSE(loadGuestImage(scratch_.path() + "/missing.elf"));
  EXPECT_FALSE(loadGuestImage(scratch_.path()));
  EXPECT_FALSE(loadGuestImage(""));
  EXPECT_EQ(guestImageBase(), nullptr);
}

// One corrupted input; name becomes the parameterised test's suffix.
struct BrokenFile {
  const char* name;
  ByteVector bytes;
};

// One loadable segment at 0x1000 whose 0x40 bytes follow the single program header; every broken
// case starts from a copy of it.
ByteVector ValidElf() {
  return test::BuildElf({{0x1000, 0x1000, Filled(0x40, 0x90)}});
}

// These helpers take the bytes by value, so each case corrupts its own copy and ValidElf stays
// intact.
ByteVector WithWord(ByteVector bytes, uint64_t at, uint64_t value) {
  Put<uint64_t>(bytes, at, value);
  return bytes;
}

ByteVector WithHalf(ByteVector bytes, uint64_t at, uint16_t value) {
  Put<uint16_t>(bytes, at, value);
  return bytes;
}

ByteVector WithByte(ByteVector bytes, uint64_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

ByteVector Truncated(ByteVector bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Program header 0 sits at 64: p_type +0, p_vaddr +16, p_memsz +40.
std::vector<BrokenFile> BrokenFiles() {
  ByteVector elf = ValidElf();
  // In the SELF, each entry stores its block offset at +8 and its size at +16, so
  // self_entry_past_end sets the first entry's size to the whole file length.
  ByteVector self = test::WrapInSelf(elf, {Filled(0x40, 0x90)});
  // 32, 54 and 56 are e_phoff, e_phentsize and e_phnum; bytes 4 and 5 are the ELF class and byte
  // order. A program-header type of 2 replaces the 1 that BuildElf writes for PT_LOAD. With
  // e_phentsize 1 at the last byte, the declared table fits, but its 56-byte fields do not.
  return {
      {"empty", {}},
      {"garbage", Filled(4096, 0x5A)},
      {"elf_header_cut", Truncated(elf, 63)},
      {"elf_32_bit", WithByte(elf, 4, 1)},
      {"elf_big_endian", WithByte(elf, 5, 2)},
      {"program_headers_past_end", WithHalf(elf, 56, 40)},
      {"program_header_offset_wraps", WithWord(elf, 32, UINT64_MAX - 16)},
      {"program_header_fields_past_end", WithWord(WithHalf(elf, 54, 1), 32, elf.size() - 1)},
      {"no_load_segment", WithByte(elf, 64, 2)},
      {"segment_end_overflows", WithWord(WithWord(elf, 64 + 16, UINT64_MAX - 0x10), 64 + 40, 0x20)},
      {"span_above_256_MiB", WithWord(elf, 64 + 16, 0x10000000)},
      {"span_zero", WithWord(WithWord(elf, 64 + 16, 0), 64 + 40, 0)},
      {"self_header_cut", Truncated(self, 351)},
      {"self_without_matching_entry", test::WrapInSelf(elf, {Filled(0x41, 0x90)})},
      {"self_entry_past_end", WithWord(self, 64 + 16, self.size())},
  };
}

// Reuses LoaderTest's Load and scratch folder for each broken file.
class BrokenFileTest : public LoaderTest, public ::testing::WithParamInterface<BrokenFile> {};

TEST_P(BrokenFileTest, FailsCleanlyAndLeavesNoImage) {
  // A valid image is loaded first, so the checks below show that a failed load removes an existing
  // image.
  ASSERT_TRUE(Load(ValidElf()));
  EXPECT_FALSE(Load(GetParam().bytes));
  EXPECT_EQ(guestImageBase(), nullptr);
  EXPECT_FALSE(isInsideGuestImage(0, 1));
  // The in-memory parser must reject the same bytes, not just the file path.
  EXPECT_FALSE(parseGuestImage(GetParam().bytes).has_value());
}

INSTANTIATE_TEST_SUITE_P(Loader, BrokenFileTest, ::testing::ValuesIn(BrokenFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// A zero entry size makes every entry the same header; each still appends its segment.
TEST(LoaderParseTest, ZeroEntrySizeRepeatsTheFirstHeaderForEveryEntry) {
  // e_phentsize 0 and e_phnum 3: entry i sits at 64 + i*0 = 64, so all three entries read the one
  // real header.
  std::optional<GuestImage> image = parseGuestImage(WithHalf(WithHalf(ValidElf(), 54, 0), 56, 3));
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->segments.size(), 3u);
  for (const GuestSegment& segment : image->segments) {
    EXPECT_EQ(segment.imageOffset, 0x1000u);
    EXPECT_EQ(segment.memorySize, 0x1000u);
    EXPECT_EQ(segment.copyLength, 0x40u);
  }
}

// Cutting the SELF at every length from 0 to its full size: any prefix that parses must keep every
// copy inside the bytes it has and every segment and relocation inside the span.
TEST(LoaderParseTest, EveryPrefixOfASelfParsesSafelyOrFails) {
  ByteVector elf = test::BuildElf(
      {{0x1000, 0x3000, Filled(0x30, 0x90)}, {0x2000, 0x100, Filled(0x20, 0x91), test::kReadWrite}},
      0x1000, test::Serialize(test::RelativeRecords(10)));
  ByteVector self = test::WrapInSelf(elf, {Filled(0x30, 0x90), Filled(0x20, 0x91)});
  for (size_t size = 0; size <= self.size(); ++size) {
    std::optional<GuestImage> image = parseGuestImage(Truncated(self, size));
    if (!image) continue;
    for (const GuestSegment& segment : image->segments) {
      EXPECT_LE(segment.source + segment.copyLength, size);
      EXPECT_LE(segment.copyLength, segment.memorySize);
      EXPECT_LE(segment.imageOffset + segment.memorySize, image->span);
    }
    for (const GuestRelocation& relocation : image->relocations) {
      EXPECT_LE(relocation.imageOffset + 8, image->span);
    }
  }
  // The full file keeps all 10 records, so the relocation checks above run on images that have
  // relocations.
  EXPECT_EQ(parseGuestImage(self)->relocations.size(), 10u);
}

// One segment at 0x1000 of size 0x1000 gives a span of 0x2000.
TEST(LoaderParseTest, IsInsideGuestImageChecksAgainstTheSpan) {
  test::ScratchFolder scratch;
  ASSERT_TRUE(loadGuestImage(
      scratch.Write("quelmar.elf", test::BuildElf({{0x1000, 0x1000, Filled(0x10, 1)}}))));
  EXPECT_TRUE(isInsideGuestImage(0, 0x2000));
  EXPECT_TRUE(isInsideGuestImage(0x1FF8, 8));
  // 0x1FF9 + 8 = 0x2001 is one past the span.
  EXPECT_FALSE(isInsideGuestImage(0x1FF9, 8));
  // Both remaining cases wrap around 2^64 when offset and length are added, and must still fail.
  EXPECT_FALSE(isInsideGuestImage(8, UINT64_MAX));
  EXPECT_FALSE(isInsideGuestImage(UINT64_MAX, 2));
}

// Pages 1 and 4 hold bytes, the others and the bytes after the last whole page are zero but for
// one tail byte; every page is dirtied after the copy. The copy keeps two pages and the tail, the
// zero pages leave memory at once, and the restore brings every byte back.
TEST(GuestImageCopy, KeepsOnlyPagesWithBytesAndRestoresEveryByte) {
  // The page size is read at run time, so offsets follow whatever page size the system uses.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uint64_t span = 6 * page + 100;
  void* mapped =
      mmap(nullptr, 7 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* base = static_cast<uint8_t*>(mapped);
  memset(base, 0x11, 7 * page);  // every page resident, as a read would make it on some kernels
  memset(base, 0, span);
  // The last byte of page 4 and the last byte of the span, as well as a byte in page 1, test the
  // edges of each region.
  base[page + 7] = 0xA1;
  base[5 * page - 1] = 0xB2;
  base[6 * page + 99] = 0xC3;
  const ByteVector original(base, base + span);

  GuestImageCopy copy = CopyGuestImage(base, span);
  // Offsets of the whole pages inside the span that hold a non-zero byte; the tail is the 100
  // bytes past the last whole page.
  EXPECT_EQ(copy.pageOffsets, (std::vector<uint64_t>{page, 4 * page}));
  EXPECT_EQ(copy.pageBytes.size(), 2 * page);
  EXPECT_EQ(copy.tail.size(), 100u);
  std::vector<unsigned char> pages(7);
  ASSERT_EQ(mincore(base, 7 * page, pages.data()), 0);
  std::vector<int> resident;
  for (unsigned char state : pages) resident.push_back(state & 1);
  // Pages 0, 2, 3 and 5 were released. Page 6 stays resident because it holds the tail and bytes
  // past the span.
  EXPECT_EQ(resident, (std::vector<int>{0, 1, 0, 0, 1, 0, 1}));
  // Released pages read back as zero, so the contents in memory are unchanged by the copy.
  EXPECT_EQ(ByteVector(base, base + span), original);

  memset(base, 0x5A, span);
  RestoreGuestImage(copy, base);
  EXPECT_EQ(ByteVector(base, base + span), original);
  EXPECT_EQ(base[span], 0x11);  // past the span: not the copy's
  munmap(mapped, 7 * page);
}

}  // namespace
}  // namespace ps4
