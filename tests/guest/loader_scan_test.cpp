// The relocation scan over the file bytes and the import walk over the PLT.
#include <gtest/gtest.h>

#include <functional>

#include "guest/loader.h"
#include "guest/loader_test_files.h"
#include "guest/title.h"
#include "scratch_folder.h"

namespace ps4 {
namespace {

using test::ByteVector;
using test::Filled;
using test::Put;
using test::RelocationRecord;

// One code segment whose span (0x3000) leaves room for the relocated words from 0x1000.
ByteVector ElfWithRecords(const std::vector<RelocationRecord>& records) {
  // The segment sits at 0x1000 with memory size 0x2000 but only 0x100 bytes of 0x90 in the file.
  // The serialized records follow in the file bytes, where the scan looks for them.
  return test::BuildElf({{0x1000, 0x2000, Filled(0x100, 0x90)}}, 0x1000, test::Serialize(records));
}

size_t FoundRelocations(const std::vector<RelocationRecord>& records) {
  std::optional<GuestImage> image = parseGuestImage(ElfWithRecords(records));
  // SIZE_MAX marks a failed parse, which keeps it apart from a parse that found no relocations.
  return image ? image->relocations.size() : SIZE_MAX;
}

struct RunCase {
  const char* name;
  size_t length;
  uint64_t info;
  size_t expected;
};

class RelocationRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RelocationRunTest, OnlyRunsOfEightOrMoreCount) {
  // Every record in the run gets the same info. A run of 7 and records of type 7 both yield
  // nothing, while a nonzero upper half, as in symbol_in_info, still counts as type 8.
  std::vector<RelocationRecord> records = test::RelativeRecords(GetParam().length);
  for (RelocationRecord& record : records) record.info = GetParam().info;
  EXPECT_EQ(FoundRelocations(records), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Loader, RelocationRunTest,
                         ::testing::Values(RunCase{"seven", 7, 8, 0}, RunCase{"eight", 8, 8, 8},
                                           RunCase{"forty", 40, 8, 40},
                                           RunCase{"symbol_in_info", 8, 0x0000000500000008, 8},
                                           RunCase{"other_type", 8, 7, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BrokenRecord {
  const char* name;
  std::function<void(RelocationRecord&)> breakIt;
};

class RelocationValidityTest : public ::testing::TestWithParam<BrokenRecord> {};

// One invalid record in a run of twelve leaves runs of four and seven: neither counts.
TEST_P(RelocationValidityTest, AnInvalidRecordSplitsTheRun) {
  std::vector<RelocationRecord> records = test::RelativeRecords(12);
  GetParam().breakIt(records[4]);
  EXPECT_EQ(FoundRelocations(records), 0u);
}

// A record is invalid when its offset falls below 0x1000, is moved off 8-byte alignment or reaches
// the 0x3000 span, or when its addend is at or past the span. An addend of UINT64_MAX counts as
// negative.
INSTANTIATE_TEST_SUITE_P(
    Loader, RelocationValidityTest,
    ::testing::Values(
        BrokenRecord{"offset_in_first_page", [](RelocationRecord& r) { r.offset = 0xFF8; }},
        BrokenRecord{"offset_unaligned", [](RelocationRecord& r) { r.offset += 4; }},
        BrokenRecord{"offset_at_span", [](RelocationRecord& r) { r.offset = 0x3000; }},
        BrokenRecord{"addend_at_span", [](RelocationRecord& r) { r.addend = 0x3000; }},
        BrokenRecord{"addend_negative", [](RelocationRecord& r) { r.addend = UINT64_MAX; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelocationScanTest, LastWordOfTheSpanIsValid) {
  // The run is placed so its last word ends exactly at 0x3000, and its addend 0x2FFF is the
  // highest value below the span; all eight records still count.
  std::vector<RelocationRecord> records = test::RelativeRecords(8, 0x3000 - 8 * 8);
  records.back().addend = 0x2FFF;
  EXPECT_EQ(FoundRelocations(records), 8u);
}

TEST(RelocationScanTest, AppliedRelocationsHoldBasePlusAddend) {
  test::ScratchFolder scratch;
  std::vector<RelocationRecord> records = test::RelativeRecords(9);
  // loadGuestImage installs the image that applyRelocations, guestImage and guestImageBase work
  // on, so loading has to come first.
  ASSERT_TRUE(loadGuestImage(scratch.Write("quelmar.elf", ElfWithRecords(records))));
  ASSERT_EQ(applyRelocations(), 9u);

  const GuestImage& image = guestImage();
  ASSERT_EQ(image.relocations.size(), 9u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(image.relocations[i].imageOffset, records[i].offset);
    EXPECT_EQ(image.relocations[i].type, 8u);
    uint64_t stored;
    memcpy(&stored, guestImageBase() + records[i].offset, sizeof stored);
    // Each word holds the loaded base plus its addend, and the relocations keep the records'
    // order.
    EXPECT_EQ(stored, reinterpret_cast<uint64_t>(guestImageBase()) + records[i].addend);
  }
}

// A caller that keeps its own mapping gets the same copy, with the words relocated to its base.
TEST(RelocationScanTest, PlacingIntoCallersMemoryRelocatesAgainstThatBase) {
  std::vector<RelocationRecord> records = test::RelativeRecords(8);
  std::optional<GuestImage> image = parseGuestImage(ElfWithRecords(records));
  ASSERT_TRUE(image);
  // The buffer covers the whole span and starts zeroed. copyGuestSegments fills it, and
  // relocateGuestImage patches it against memory.data() and returns how many words it patched.
  std::vector<uint8_t> memory(image->span, 0);

  copyGuestSegments(*image, memory.data());
  EXPECT_EQ(relocateGuestImage(*image, memory.data()), 8u);

  EXPECT_EQ(memory[0x1000 + 8 * 8], 0x90);  // code bytes after the relocated words survive
  // 0x1100 lies past the 0x100 file bytes, so it stays zero.
  EXPECT_EQ(memory[0x1100], 0);
  for (const RelocationRecord& record : records) {
    uint64_t stored;
    memcpy(&stored, memory.data() + record.offset, sizeof stored);
    EXPECT_EQ(stored, reinterpret_cast<uint64_t>(memory.data()) + record.addend);
  }
}

// A code segment at 0x171000 holding the PLT and a data segment at 0x200000 holding its pointer
// slots: the header jumps through 0x200000, entry k through 0x200008 + 8k.
constexpr uint64_t kCodeStart = 0x171000;
constexpr uint64_t kSlotTable = 0x200000;

struct PltLayout {
  size_t entries = 6;
  uint64_t dataMemorySize = 0x1000;
  uint32_t codeFlags = test::kReadExecute;
  uint64_t dropFront = 0;  // bytes cut from the code segment's start, which then starts later
  // edit runs on the full layout before dropFront cuts the front, so edits index by image offset
  // minus kCodeStart as if nothing had been cut.
  std::function<void(ByteVector& code)> edit = [](ByteVector&) {};
};

void PutJump(ByteVector& code, uint64_t imageOffset, uint64_t slot) {
  // Writes the 6-byte FF 25 form, jmp through [rip + disp32], whose displacement counts from the
  // end of the instruction. An entry at E that jumps through slot S stores S - (E + 6).
  uint64_t at = imageOffset - kCodeStart;
  code[at] = 0xFF;
  code[at + 1] = 0x25;
  Put<int32_t>(code, at + 2, static_cast<int32_t>(slot - (imageOffset + 6)));
}

ByteVector PltEntryCode(const PltLayout& layout) {
  uint64_t codeEnd = title::kPltFirstEntry + title::kPltEntrySize * layout.entries;
  // The code covers kCodeStart to the end of the last entry, with 0xCC between the jumps.
  ByteVector code(codeEnd - kCodeStart, 0xCC);
  PutJump(code, title::kPltHeaderJump, kSlotTable);
  for (size_t k = 0; k < layout.entries; ++k) {
    PutJump(code, title::kPltFirstEntry + title::kPltEntrySize * k, kSlotTable + 8 + 8 * k);
  }
  layout.edit(code);
  code.erase(code.begin(), code.begin() + static_cast<ptrdiff_t>(layout.dropFront));
  return code;
}

std::vector<uint64_t> ImportSlots(const PltLayout& layout) {
  ByteVector code = PltEntryCode(layout);
  std::optional<GuestImage> image = parseGuestImage(
      test::BuildElf({{kCodeStart + layout.dropFront, code.size(), code, layout.codeFlags},
                      {kSlotTable, layout.dataMemorySize, Filled(0x10, 0), test::kReadWrite}}));
  // {0xBAD} marks a failed parse, and its size of 1 matches none of the chain expectations.
  return image ? image->importSlots : std::vector<uint64_t>{0xBAD};
}

uint64_t EntryAt(size_t k) {
  return title::kPltFirstEntry + title::kPltEntrySize * k;
}

TEST(PltScanTest, IntactTableGivesConsecutiveSlotsInOrder) {
  std::vector<uint64_t> expected;
  for (uint64_t k = 0; k < 6; ++k) expected.push_back(kSlotTable + 8 + 8 * k);
  EXPECT_EQ(ImportSlots({}), expected);
}

struct PltCase {
  const char* name;
  PltLayout layout;
  size_t expected;
};

class PltChainTest : public ::testing::TestWithParam<PltCase> {};

TEST_P(PltChainTest, ChainStopsAtTheFirstBrokenEntry) {
  // The count is how many entries, starting from entry 0, form an unbroken chain.
  EXPECT_EQ(ImportSlots(GetParam().layout).size(), GetParam().expected);
}

PltLayout Edited(std::function<void(ByteVector&)> edit) {
  PltLayout layout;
  layout.edit = std::move(edit);
  return layout;
}

std::vector<PltCase> PltCases() {
  PltLayout notExecutable;
  notExecutable.codeFlags = test::kReadWrite;
  PltLayout startsAfterHeader;
  // The segment now starts one byte after title::kPltStart, so the header cannot lie inside it.
  startsAfterHeader.dropFront = title::kPltStart + 1 - kCodeStart;
  PltLayout slotsPastSpan;
  slotsPastSpan.dataMemorySize = 0x28;  // slots up to 0x200020 fit, 0x200028 does not
  // An entry ends the chain in four cases. Its slot may not be the next consecutive one: entry 3
  // pointing at 0x200030 keeps entries 0 to 2, and entry 2 reusing 0x200010 keeps 0 and 1. Its
  // bytes may not be FF 25, its six jump bytes may run past the code, or its slot may fall outside
  // the data segment. A broken header, code that is not executable or a segment starting past
  // kPltStart gives no slots at all.
  return {
      {"slot_skips_ahead", Edited([](ByteVector& c) { PutJump(c, EntryAt(3), kSlotTable + 0x30); }),
       3},
      {"slot_repeats", Edited([](ByteVector& c) { PutJump(c, EntryAt(2), kSlotTable + 0x10); }), 2},
      {"not_a_jump", Edited([](ByteVector& c) { c[EntryAt(2) + 1 - kCodeStart] = 0x15; }), 2},
      {"header_not_a_jump",
       Edited([](ByteVector& c) { c[title::kPltHeaderJump - kCodeStart] = 0x90; }), 0},
      {"code_ends_inside_entry",
       Edited([](ByteVector& c) { c.resize(EntryAt(4) + 5 - kCodeStart); }), 4},
      {"code_ends_after_entry_jump",
       Edited([](ByteVector& c) { c.resize(EntryAt(4) + 6 - kCodeStart); }), 5},
      {"code_ends_before_first_entry",
       Edited([](ByteVector& c) { c.resize(title::kPltFirstEntry + 5 - kCodeStart); }), 0},
      {"segment_not_executable", notExecutable, 0},
      {"segment_starts_after_header", startsAfterHeader, 0},
      {"slots_past_span", slotsPastSpan, 4},
  };
}

INSTANTIATE_TEST_SUITE_P(Loader, PltChainTest, ::testing::ValuesIn(PltCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PltScanTest, TheLastQualifyingExecutableSegmentHoldsThePlt) {
  PltLayout layout;
  ByteVector code = PltEntryCode(layout);
  ByteVector decoy(code.size(), 0xCC);  // covers the PLT too, but comes first
  std::optional<GuestImage> image =
      parseGuestImage(test::BuildElf({{kCodeStart, code.size(), decoy},
                                      {kCodeStart, code.size(), code},
                                      {kSlotTable, 0x1000, Filled(0x10, 0), test::kReadWrite}}));
  ASSERT_TRUE(image.has_value());
  // Six slots show the parser took the later segment with the real PLT, not the decoy of 0xCC
  // bytes at the same addresses.
  EXPECT_EQ(image->importSlots.size(), 6u);
}

}  // namespace
}  // namespace ps4
