/*
 * Tests the guest's descriptor-level file calls, which CallFileSlot reaches by slot number,
 * against host files that the GuestFiles fixture writes and reads back. PlanDescriptorOpen is
 * checked on its own first: it turns guest open flags into a host stream mode, plus whether the
 * file must be created before opening and whether the open counts as a write. The fixture tests
 * then run open, write, lseek, read and close on save and game paths and compare the host file
 * afterwards. Further tests cover failure results, folders, the descriptor limit and the stat
 * record, and they expect descriptors numbered from 3 to 63.
 */
#include <unistd.h>

#include <vector>

#include "files_fixture.h"

namespace ps4 {
namespace {

using testing::CallFileSlot;
using testing::Guest;
using testing::GuestFiles;

constexpr uint32_t kKernelOpen = 128, kKernelWrite = 129, kKernelClose = 130, kKernelRead = 136;
constexpr uint32_t kPosixOpen = 359, kKernelLseek = 397;

TEST(DescriptorOpenPlan, FlagCases) {
  struct Case {
    uint32_t flags;
    const char* mode;
    bool createFirst;
    bool isWriteOpen;
  };
  // Each row gives the flags, the expected host mode and the two planning bits. Creating the file
  // first is asked for only on "rb" and "r+b" rows, because those standard modes fail on a missing
  // file; "wb", "w+b", "ab" and "a+b" make the file themselves. For example, 0x201 keeps "r+b" so
  // existing bytes survive, and createFirst supplies the missing file. Only 0x000 is not a write
  // open, and this holds even for 0x200 with "rb".
  const Case cases[] = {
      {0x000, "rb", false, false}, {0x200, "rb", true, true},   {0x001, "r+b", false, true},
      {0x201, "r+b", true, true},  {0x601, "wb", false, true},  {0x401, "wb", false, true},
      {0x009, "ab", false, true},  {0x209, "ab", false, true},  {0x00A, "a+b", false, true},
      {0x409, "wb", false, true},  {0x002, "r+b", false, true}, {0x202, "r+b", true, true},
      {0x402, "w+b", false, true}, {0x602, "w+b", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    DescriptorOpenPlan plan = PlanDescriptorOpen(c.flags);
    EXPECT_STREQ(plan.mode, c.mode);
    EXPECT_EQ(plan.createFirst, c.createFirst);
    EXPECT_EQ(plan.isWriteOpen, c.isWriteOpen);
  }
}

class DescriptorOpen : public GuestFiles {};

TEST_F(DescriptorOpen, ReadWriteWithoutTruncateUpdatesInPlace) {
  // The same descriptor writes and then reads, and only the first two bytes are replaced: the seek
  // to 8 still finds the original "89", and the host file ends as "ab23456789".
  Write(Saves("SAVEDATA00/slot.dat"), "0123456789");
  uint64_t fd = CallFileSlot(kKernelOpen, {Guest("/savedata0/slot.dat"), 0x2, 0});
  ASSERT_GE(fd, 3u);
  ASSERT_LT(fd, 64u);
  EXPECT_EQ(CallFileSlot(kKernelWrite, {fd, Guest("ab"), 2}), 2u);
  EXPECT_EQ(CallFileSlot(kKernelLseek, {fd, 8, SEEK_SET}), 8u);
  char tail[2];
  EXPECT_EQ(CallFileSlot(kKernelRead, {fd, Guest(tail), 2}), 2u);
  EXPECT_EQ(std::string(tail, 2), "89");
  EXPECT_EQ(CallFileSlot(kKernelClose, {fd}), 0u);
  EXPECT_EQ(Read(Saves("SAVEDATA00/slot.dat")), "ab23456789");
}

TEST_F(DescriptorOpen, CreateFlagsMakeMissingFilesAndKeepExistingOnes) {
  struct Case {
    uint32_t flags;
    bool existing;
    std::string after;  // contents after open and close
  };
  // Every row whose file did not exist carries the 0x200 bit, and each such file ends up empty.
  // Existing files keep "kept" except on the rows 0x602 and 0x401.
  const Case cases[] = {
      {0x200, false, ""}, {0x200, true, "kept"}, {0x202, false, ""},    {0x202, true, "kept"},
      {0x602, true, ""},  {0x201, false, ""},    {0x201, true, "kept"}, {0x001, true, "kept"},
      {0x401, true, ""},  {0x209, true, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    std::string host = Game("Data/new/file.bin");
    // The whole folder is removed each round, so the open must also make the missing parent
    // folder, because isFile is asserted on every row.
    std::filesystem::remove_all(Game("Data/new"));
    if (c.existing) Write(host, "kept");
    uint64_t fd = CallFileSlot(kKernelOpen, {Guest("/app0/Data/new/file.bin"), c.flags, 0});
    ASSERT_LT(fd, 64u);
    CallFileSlot(kKernelClose, {fd});
    ASSERT_TRUE(isFile(host));
    EXPECT_EQ(Read(host), c.after);
  }
}

// Writing "ab" through each write-only open of an existing "0123456789": only O_TRUNC empties the
// file first and O_APPEND writes at its end.
TEST_F(DescriptorOpen, WriteOnlyOpensKeepTheFileUnlessTruncating) {
  struct Case {
    uint32_t flags;
    std::string after;
  };
  const Case cases[] = {
      {0x001, "ab23456789"},   {0x201, "ab23456789"}, {0x009, "0123456789ab"},
      {0x209, "0123456789ab"}, {0x401, "ab"},         {0x601, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // The file is rewritten each round, so every row starts from the same ten bytes.
    Write(Saves("SAVEDATA00/slot.dat"), "0123456789");
    uint64_t fd = CallFileSlot(kKernelOpen, {Guest("/savedata0/slot.dat"), c.flags, 0});
    ASSERT_LT(fd, 64u);
    EXPECT_EQ(CallFileSlot(kKernelWrite, {fd, Guest("ab"), 2}), 2u);
    CallFileSlot(kKernelClose, {fd});
    EXPECT_EQ(Read(Saves("SAVEDATA00/slot.dat")), c.after);
  }
  // Without O_CREAT a write-only open does not make a missing file.
  EXPECT_EQ(CallFileSlot(kKernelOpen, {Guest("/savedata0/none.dat"), 0x1, 0}), 0x8002000Du);
  EXPECT_FALSE(isFile(Saves("SAVEDATA00/none.dat")));
}

TEST_F(DescriptorOpen, FailuresSplitByIntent) {
  // A missing file opened only for reading and opened for read-write fail with different codes.
  // The POSIX-style slot reports -1 in place of a code.
  EXPECT_EQ(CallFileSlot(kKernelOpen, {Guest("/app0/missing"), 0, 0}), 0x80020002u);
  EXPECT_EQ(CallFileSlot(kKernelOpen, {Guest("/app0/missing"), 0x2, 0}), 0x8002000Du);
  EXPECT_EQ(static_cast<int64_t>(CallFileSlot(kPosixOpen, {Guest("/app0/missing"), 0, 0})), -1);
  // Descriptor 70 lies past the 63 limit and 5 was never opened, yet read and write return the
  // same code for both. It appears in the 64-bit return as 0x80020009 sign-extended; slot 361 and
  // lseek give -1 instead.
  EXPECT_EQ(CallFileSlot(kKernelRead, {70, Guest("x"), 1}), 0xFFFFFFFF80020009u);
  EXPECT_EQ(static_cast<int64_t>(CallFileSlot(361, {70, Guest("x"), 1})), -1);
  EXPECT_EQ(CallFileSlot(kKernelWrite, {5, Guest("x"), 1}), 0xFFFFFFFF80020009u);
  EXPECT_EQ(static_cast<int64_t>(CallFileSlot(kKernelLseek, {5, 0, SEEK_SET})), -1);
}

// A folder is not a file: every open of one fails as not found without taking a descriptor, and
// stat finds it but reports no size.
TEST_F(DescriptorOpen, FoldersCannotBeOpened) {
  constexpr uint32_t kFopen = 51, kStat = 135, kFiosOpen = 400;
  for (const char* folder : {"/app0", "/app0/", "/app0/Data", "/savedata0"}) {
    SCOPED_TRACE(folder);
    // Opening a folder gives a null stream. Every flag set, write sets included, returns the same
    // code that a missing file gets for reading.
    EXPECT_EQ(CallFileSlot(kFopen, {Guest(folder), Guest("r")}), 0u);
    for (uint32_t flags : {0x0, 0x1, 0x2, 0x202}) {
      EXPECT_EQ(CallFileSlot(kKernelOpen, {Guest(folder), flags, 0}), 0x80020002u) << flags;
      EXPECT_EQ(static_cast<int64_t>(CallFileSlot(kPosixOpen, {Guest(folder), flags, 0})), -1);
    }
    // The handle starts at 7, so the check below proves the call wrote 0 into it and did not leave
    // it unchanged.
    uint32_t handle = 7;
    EXPECT_EQ(CallFileSlot(kFiosOpen, {0, Guest(&handle), Guest(folder), 0}), 0u);
    EXPECT_EQ(handle, 0u);
    uint8_t record[120];
    // The record is filled with 0xAB first, so counting 120 zeros proves stat wrote every byte.
    memset(record, 0xAB, sizeof record);
    EXPECT_EQ(CallFileSlot(kStat, {Guest(folder), Guest(record)}), 0u);
    EXPECT_EQ(std::count(record, record + 120, 0), 120);
  }
  Write(Game("Data/a.bin"), "a");
  // Getting 3 here proves that none of the failed folder opens used up a descriptor.
  EXPECT_EQ(CallFileSlot(kKernelOpen, {Guest("/app0/Data/a.bin"), 0, 0}), 3u);
}

TEST_F(DescriptorOpen, SixtyFifthDescriptorFails) {
  Write(Game("Data/a.bin"), "a");
  std::vector<uint64_t> opened;
  // Numbers 0 to 2 are never handed out, so 61 opens take 3 through 63 in order. The next open,
  // the sixty-fifth counting those three, fails with its own code, and the POSIX slot returns -1.
  for (int i = 3; i < 64; ++i) {
    opened.push_back(CallFileSlot(kKernelOpen, {Guest("/app0/Data/a.bin"), 0, 0}));
    EXPECT_EQ(opened.back(), static_cast<uint64_t>(i));
  }
  EXPECT_EQ(CallFileSlot(kKernelOpen, {Guest("/app0/Data/a.bin"), 0, 0}), 0x80020018u);
  EXPECT_EQ(static_cast<int64_t>(CallFileSlot(kPosixOpen, {Guest("/app0/Data/a.bin"), 0, 0})), -1);
  // Once 10 is closed, the freed number is handed out again, here through the POSIX-style slot.
  CallFileSlot(kKernelClose, {10});
  EXPECT_EQ(CallFileSlot(kPosixOpen, {Guest("/app0/Data/a.bin"), 0, 0}), 10u);
}

TEST_F(DescriptorOpen, StatReportsSizeCappedAt64MiB) {
  struct Case {
    uint64_t size;
    uint64_t reported;
  };
  // A 5-byte file is reported as 5, while 100 MiB is reported as 67108864, which is 64 << 20.
  for (Case c : {Case{5, 5}, Case{100ull << 20, 67108864}}) {
    std::string host = Game("Data/big.bin");
    Write(host, "");
    // truncate grows the empty file to the wanted size without writing any data.
    ASSERT_EQ(truncate(host.c_str(), static_cast<off_t>(c.size)), 0);
    uint8_t record[120];
    memset(record, 0xAB, sizeof record);
    ASSERT_EQ(CallFileSlot(135, {Guest("/app0/Data/big.bin"), Guest(record)}), 0u);
    uint64_t size;
    // The size sits in 8 bytes at offset 72. Clearing them and then counting zeros checks that
    // every other byte of the record is zero.
    memcpy(&size, record + 72, sizeof size);
    EXPECT_EQ(size, c.reported);
    memset(record + 72, 0, 8);
    EXPECT_EQ(std::count(record, record + 120, 0), 120);
  }
  // A missing file still gives the not-found code when no record pointer is passed.
  EXPECT_EQ(CallFileSlot(135, {Guest("/app0/Data/none.bin"), 0}), 0x80020002u);
}

}  // namespace
}  // namespace ps4
