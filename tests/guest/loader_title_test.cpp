// The loader on the demo title's two executables: both forms give the same image, and the fixed
// offsets the runtime relies on hold in it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "guest/loader.h"
#include "guest/title.h"

namespace ps4 {
namespace {

// Folder holding both forms of the demo title, from the QUELMAR_GAME_DIR macro.
const std::string kGameDir = QUELMAR_GAME_DIR;

// A file that cannot be opened yields an empty vector, which the parser then rejects.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<GuestImage> ParseTitle(const std::string& name) {
  return parseGuestImage(ReadBytes(kGameDir + "/" + name));
}

uint64_t ImageWord(uint64_t offset) {
  uint64_t value;
  memcpy(&value, guestImageBase() + offset, sizeof value);
  return value;
}

// The two forms differ in container but must agree on every field the loader derives.
TEST(LoaderTitleTest, ElfAndSelfGiveTheSameImage) {
  std::optional<GuestImage> elf = ParseTitle("quelmar.elf");
  std::optional<GuestImage> self = ParseTitle("eboot.bin");
  ASSERT_TRUE(elf.has_value()) << "demo title missing: build the demo_title target";
  ASSERT_TRUE(self.has_value());

  EXPECT_EQ(elf->span, self->span);
  EXPECT_EQ(elf->entry, self->entry);
  EXPECT_EQ(elf->importSlots, self->importSlots);
  ASSERT_EQ(elf->relocations.size(), self->relocations.size());
  for (size_t i = 0; i < elf->relocations.size(); ++i) {
    EXPECT_EQ(elf->relocations[i].imageOffset, self->relocations[i].imageOffset);
    EXPECT_EQ(elf->relocations[i].addend, self->relocations[i].addend);
  }
  ASSERT_EQ(elf->segments.size(), self->segments.size());
  for (size_t i = 0; i < elf->segments.size(); ++i) {
    const GuestSegment& a = elf->segments[i];
    const GuestSegment& b = self->segments[i];
    EXPECT_EQ(a.imageOffset, b.imageOffset);
    EXPECT_EQ(a.memorySize, b.memorySize);
    EXPECT_EQ(a.flags, b.flags);
    ASSERT_EQ(a.copyLength, b.copyLength);
    // Each source is an offset into its own fileBytes, so the bytes are compared rather than the
    // offsets.
    EXPECT_EQ(0, memcmp(elf->fileBytes.data() + a.source, self->fileBytes.data() + b.source,
                        a.copyLength))
        << "segment " << i;
  }
}

// Loads and relocates the SELF, then checks title offsets against the live image.
TEST(LoaderTitleTest, FixedOffsetsHoldInTheLoadedSelf) {
  ASSERT_TRUE(loadGuestImage(kGameDir + "/eboot.bin"));
  EXPECT_GE(applyRelocations(), 8u);
  uint64_t base = reinterpret_cast<uint64_t>(guestImageBase());

  EXPECT_GE(guestImage().importSlots.size(), 1u);
  EXPECT_EQ(guestImageBase()[title::kEmptyRoutine], 0xC3);
  // After relocation, each pointer must hold the base plus its routine's offset; an unrelocated
  // word would not match.
  EXPECT_EQ(ImageWord(title::kRoomTransitionEffectPointer),
            base + title::kRoomTransitionEffectRoutine);
  EXPECT_EQ(ImageWord(title::kScreenFlashEffectPointer), base + title::kScreenFlashEffectRoutine);
  // These offsets only need eight readable bytes inside the span.
  for (uint64_t offset :
       {title::kStackGuardPointer, title::kNativeRandomState, title::kObjectListHead,
        title::kHashedBytes, title::kMatchStartValue, title::kGnmContextPointer}) {
    EXPECT_TRUE(isInsideGuestImage(offset, 8)) << std::hex << offset;
  }
}

}  // namespace
}  // namespace ps4
