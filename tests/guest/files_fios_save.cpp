/*
 * Exercises the FIOS file-handle slots and the save-data mount slot through CallFileSlot. Each
 * test runs in a fresh game folder and user directory from GuestFiles. Open and read calls return
 * operation records numbered from 1. Later slots read back the requested and actual byte counts of
 * a record, and deleting a record frees it for reuse. The mount tests pass a 48-byte parameter
 * block, with the name pointer at offset 16 and the mode at offset 40, and check the returned
 * mount point and which names are refused.
 */
#include "files_fixture.h"

namespace ps4 {
namespace {

using testing::CallFileSlot;
using testing::Guest;
using testing::GuestFiles;

constexpr uint32_t kFHOpen = 400, kOpDelete = 402, kFHPread = 403, kActual = 405, kRequest = 406,
                   kFHClose = 407, kMount = 125;

class Fios : public GuestFiles {};

TEST_F(Fios, PreadRecordsRequestAndActualCounts) {
  Write(Game("Data/blob.bin"), "0123456789");
  uint32_t handle = 0xFFFFFFFF;
  // Arguments follow the slot's register order. The handle is written through the pointer, and the
  // return value is the operation record, 1 for the first.
  uint64_t openOp = CallFileSlot(kFHOpen, {0, Guest(&handle), Guest("/app0/Data/blob.bin"), 0});
  EXPECT_EQ(openOp, 1u);
  ASSERT_EQ(handle, 3u);
  char buffer[4096];
  // Reads 4 bytes at offset 6 of the 10-byte file, giving record 2 with bytes "6789": 4 requested
  // and 4 actual.
  uint64_t read = CallFileSlot(kFHPread, {0, handle, Guest(buffer), 4, 6});
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(CallFileSlot(kRequest, {read}), 4u);
  EXPECT_EQ(CallFileSlot(kActual, {read}), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  // Offset 100 lies past the end. A record is still returned; its request count is 4096 and its
  // actual count is 0.
  uint64_t pastEnd = CallFileSlot(kFHPread, {0, handle, Guest(buffer), 4096, 100});
  EXPECT_EQ(CallFileSlot(kRequest, {pastEnd}), 4096u);
  EXPECT_EQ(CallFileSlot(kActual, {pastEnd}), 0u);
  // Deleting record 2 frees it, so the close, the next operation, is given record 2 again.
  EXPECT_EQ(CallFileSlot(kOpDelete, {read}), 0u);
  EXPECT_EQ(CallFileSlot(kFHClose, {0, handle}), read);  // the freed record is reused
  // After the close the handle no longer reads, and 0 comes back instead of a record.
  EXPECT_EQ(CallFileSlot(kFHPread, {0, handle, Guest(buffer), 4, 0}), 0u);
}

TEST_F(Fios, MissingFileGivesHandleZero) {
  uint32_t handle = 7;
  // A missing path returns 0 and overwrites the handle with 0.
  EXPECT_EQ(CallFileSlot(kFHOpen, {0, Guest(&handle), Guest("/app0/nothing"), 0}), 0u);
  EXPECT_EQ(handle, 0u);
}

TEST_F(Fios, FullOperationTableReusesRecordOne) {
  Write(Game("Data/blob.bin"), "x");
  uint32_t handle = 0;
  CallFileSlot(kFHOpen, {0, Guest(&handle), Guest("/app0/Data/blob.bin"), 0});
  char byte;
  // The open takes record 1 and 126 reads take records 2 to 127. The next read wraps to record 1
  // and replaces its counts.
  for (int op = 2; op < 128; ++op) {
    EXPECT_EQ(CallFileSlot(kFHPread, {0, handle, Guest(&byte), 1, 0}), static_cast<uint64_t>(op));
  }
  EXPECT_EQ(CallFileSlot(kFHPread, {0, handle, Guest(&byte), 7, 5}), 1u);
  EXPECT_EQ(CallFileSlot(kRequest, {1}), 7u);
  // 128 is past the last record, so its actual count reads 0.
  EXPECT_EQ(CallFileSlot(kActual, {128}), 0u);
}

class SaveMount : public GuestFiles {
 protected:
  // Stores the name pointer itself at offset 16, not its text. The result block is filled with
  // 0xAB first, so zeros the handler writes can be told apart from untouched bytes.
  uint64_t Mount(const char* name, uint32_t mode) {
    memcpy(parameters_ + 16, &name, sizeof name);
    memcpy(parameters_ + 40, &mode, sizeof mode);
    memset(result_, 0xAB, sizeof result_);
    return CallFileSlot(kMount, {Guest(parameters_), Guest(result_)});
  }
  uint8_t parameters_[48] = {};
  uint8_t result_[32];
};

TEST_F(SaveMount, ReadOnlyNeedsAnExistingFolderCreateMakesIt) {
  // Mode 1 on a folder that does not exist fails and creates nothing, while mode 2 creates it.
  EXPECT_EQ(Mount("SLOT01", 1), 0x809F0008u);
  EXPECT_FALSE(isDirectory(Saves("SLOT01")));
  EXPECT_EQ(Mount("SLOT01", 2), 0u);
  EXPECT_TRUE(isDirectory(Saves("SLOT01")));
  EXPECT_STREQ(reinterpret_cast<const char*>(result_), "/savedata0");
  // "/savedata0" takes 10 bytes plus a terminator, and the remaining 21 bytes must all be zero, so
  // none of the 0xAB fill survives.
  EXPECT_EQ(std::count(result_ + 11, result_ + 32, 0), 21);
  EXPECT_EQ(Mount("SLOT01", 1), 0u);
}

TEST_F(SaveMount, NullOrUnreadableNameMountsTheDefaultFolder) {
  // A null name and the unreadable pointer 0x10 both mount SAVEDATA00, replacing the SLOT01 mount
  // made in between.
  EXPECT_EQ(Mount(nullptr, 2), 0u);
  EXPECT_EQ(SaveMountDir(), Saves("SAVEDATA00"));
  EXPECT_EQ(Mount("SLOT01", 2), 0u);
  EXPECT_EQ(Mount(reinterpret_cast<const char*>(0x10), 2), 0u);
  EXPECT_EQ(SaveMountDir(), Saves("SAVEDATA00"));
}

TEST_F(SaveMount, NamesThatCouldLeaveTheSavesFolderAreRefused) {
  const std::string tooLong(33, 'a');
  const std::string farTooLong(200, 'a');
  const std::string pastAnyPath(5000, 'a');  // longer than any guest path: still no pointer fault
  const std::string longest(32, 'a');
  // Refused are the empty name, path parts, separators, spaces, non-ASCII bytes and names over 32
  // characters. Names of 32 characters and names using letters, digits, underscore and hyphen are
  // accepted.
  for (const char* name : {"", "../x", "a/b", "..", "a b", "caf\xc3\xa9", tooLong.c_str(),
                           farTooLong.c_str(), pastAnyPath.c_str()}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Mount(name, 2), 0x809F0001u);
  }
  EXPECT_EQ(Mount(longest.c_str(), 2), 0u);
  EXPECT_EQ(Mount("Slot_2-b", 2), 0u);
  // A null parameter block is refused with the same code.
  EXPECT_EQ(CallFileSlot(kMount, {0, Guest(result_)}), 0x809F0001u);
}

}  // namespace
}  // namespace ps4
