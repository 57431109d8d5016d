/*
 * Tests the guest's stdio-style calls, which open host files through FILE streams that the guest
 * side keeps track of. HostStreamMode turns the guest mode string into a host one, and the calls
 * refuse any stream the guest did not open. FlushGuestFiles, CloseGuestStreams and
 * CloseGuestDescriptors act on all of the guest's open streams or descriptors at once.
 */
#include "files_fixture.h"
#include "guest/files_state.h"

namespace ps4 {
namespace {

using testing::CallFileSlot;
using testing::Guest;
using testing::GuestFiles;

constexpr uint32_t kFseek = 47, kFtell = 48, kFread = 49, kFclose = 50, kFopen = 51, kMkdir = 52,
                   kFwrite = 53, kRemove = 54;

class GuestStreams : public GuestFiles {};

TEST_F(GuestStreams, ModesAreBinaryUnlessTextWasAsked) {
  struct Case {
    const char* guest;
    const char* host;
  };
  for (Case c :
       {Case{"r", "rb"}, Case{"rt", "rt"}, Case{"w+", "w+b"}, Case{"rb", "rb"}, Case{"", "b"}}) {
    // "b" is added unless the mode asks for "t", and an empty mode becomes "b".
    EXPECT_EQ(HostStreamMode(c.guest), c.host);
  }
}

TEST_F(GuestStreams, WriteSeekReadAndRemove) {
  // The folders deep/er do not exist yet, and opening for writing makes them.
  uint64_t out = CallFileSlot(kFopen, {Guest("/savedata0/deep/er/f.txt"), Guest("w")});
  ASSERT_NE(out, 0u);
  // fwrite and fread return item counts: 11 items of one byte here, and one item of five bytes
  // further down.
  EXPECT_EQ(CallFileSlot(kFwrite, {Guest("hello world"), 1, 11, out}), 11u);
  EXPECT_EQ(CallFileSlot(kFclose, {out}), 0u);
  EXPECT_EQ(Read(Saves("SAVEDATA00/deep/er/f.txt")), "hello world");

  uint64_t in = CallFileSlot(kFopen, {Guest("/savedata0/deep/er/f.txt"), Guest("r")});
  ASSERT_NE(in, 0u);
  EXPECT_EQ(CallFileSlot(kFseek, {in, 6, SEEK_SET}), 0u);
  EXPECT_EQ(CallFileSlot(kFtell, {in}), 6u);
  char word[5];
  EXPECT_EQ(CallFileSlot(kFread, {Guest(word), 5, 1, in}), 1u);
  EXPECT_EQ(std::string(word, 5), "world");
  // Seeking to a negative offset fails with -1.
  EXPECT_EQ(static_cast<int64_t>(CallFileSlot(kFseek, {in, static_cast<uint64_t>(-100), SEEK_SET})),
            -1);
  CallFileSlot(kFclose, {in});

  EXPECT_EQ(CallFileSlot(kRemove, {Guest("/savedata0/deep/er/f.txt")}), 0u);
  EXPECT_FALSE(isFile(Saves("SAVEDATA00/deep/er/f.txt")));
  // Removing the already removed file fails with -1.
  EXPECT_EQ(static_cast<int64_t>(CallFileSlot(kRemove, {Guest("/savedata0/deep/er/f.txt")})), -1);
}

TEST_F(GuestStreams, OnlyStreamsTheGuestOpenedAreUsed) {
  FILE* foreign = tmpfile();
  char byte;
  // A stream from the host's own tmpfile is refused by read, tell and close. A null stream closes
  // as success, and the host closes foreign itself because the guest refused to.
  EXPECT_EQ(CallFileSlot(kFread, {Guest(&byte), 1, 1, Guest(foreign)}), 0u);
  EXPECT_EQ(static_cast<int64_t>(CallFileSlot(kFtell, {Guest(foreign)})), -1);
  EXPECT_EQ(static_cast<int64_t>(CallFileSlot(kFclose, {Guest(foreign)})), -1);
  EXPECT_EQ(CallFileSlot(kFclose, {0}), 0u);
  EXPECT_EQ(CallFileSlot(kFopen, {Guest("/app0/missing.txt"), Guest("r")}), 0u);
  fclose(foreign);
}

TEST_F(GuestStreams, MkdirMakesParents) {
  EXPECT_EQ(CallFileSlot(kMkdir, {Guest("/savedata0/a/b/c"), 0777}), 0u);
  EXPECT_TRUE(isDirectory(Saves("SAVEDATA00/a/b/c")));
  EXPECT_EQ(static_cast<int64_t>(CallFileSlot(kMkdir, {Guest("/savedata0/../../../x"), 0777})), -1);
}

TEST_F(GuestStreams, FlushPutsUnclosedWritesOnDiskAndResetClosesEverything) {
  uint64_t stream = CallFileSlot(kFopen, {Guest("/savedata0/log.txt"), Guest("w")});
  ASSERT_NE(stream, 0u);
  CallFileSlot(kFwrite, {Guest("kept"), 1, 4, stream});
  // Slots 128 and 136 are the kernel open and read from the descriptor tests. This descriptor is
  // held open only so the reset has one to close.
  uint64_t fd = CallFileSlot(128, {Guest("/savedata0/log.txt"), 0, 0});
  ASSERT_LT(fd, 64u);
  // The stream is still open, so its text reaches the disk only through the flush.
  FlushGuestFiles();
  EXPECT_EQ(Read(Saves("SAVEDATA00/log.txt")), "kept");

  CloseGuestStreams();
  CloseGuestDescriptors();
  char byte;
  // After the resets, the stale stream reads nothing and the stale descriptor gets the same code
  // as a descriptor that was never opened.
  EXPECT_EQ(CallFileSlot(kFread, {Guest(&byte), 1, 1, stream}), 0u);
  EXPECT_EQ(CallFileSlot(136, {fd, Guest(&byte), 1}), 0xFFFFFFFF80020009u);
}

}  // namespace
}  // namespace ps4
