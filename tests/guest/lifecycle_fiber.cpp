// The guest fiber and the lifecycle around it: a guest that returns finishes, a guest parked by a
// pending reset hands control back, and a fresh start on the same stack runs it again.
#include <gtest/gtest.h>

#include "dispatch_test_support.h"
#include "guest/console.h"
#include "guest/dispatch.h"
#include "guest/entry.h"
#include "guest/lifecycle.h"
#include "guest/loader.h"
#include "guest/thunks.h"
#include "loader_test_files.h"
#include "runtime/log.h"
#include "scratch_folder.h"

namespace ps4 {
namespace {

constexpr uint32_t kSilentSlot = 520;
constexpr uint32_t kThreadExitSlot = 223;  // scePthreadExit

uint64_t ThunkFor(uint32_t slot) {
  static const ImportThunkBlock block = CreateImportThunks(kSilentSlot + 1, dispatchGuestCall);
  return ImportThunkAddress(block, slot);
}

uint64_t SilentThunk() {
  return ThunkFor(kSilentSlot);
}

uint64_t Entry() {
  return reinterpret_cast<uint64_t>(GuestEntryCallingOnce);
}

[[noreturn]] void Finish(bool passed, const std::string& detail) {
  if (!passed) fprintf(stderr, "%s\n", detail.c_str());
  fflush(stderr);
  _exit(passed ? 0 : 1);
}

#define EXPECT_IN_FRESH_PROCESS(body)                    \
  do {                                                   \
    GTEST_FLAG_SET(death_test_style, "threadsafe");      \
    EXPECT_EXIT(body, ::testing::ExitedWithCode(0), ""); \
  } while (0)

std::string Counts(const GuestEntryBlock& block) {
  return "made " + std::to_string(block.callsMade) + " returned " +
         std::to_string(block.callsReturned);
}

void GuestRunsToItsEndOnTheFiber() {
  GuestEntryBlock block{SilentThunk(), 0, 0};
  GuestFiberOutcome outcome = RunGuestFiber(Entry(), &block);
  Finish(outcome == GuestFiberOutcome::kFinished && block.callsMade == 1 &&
             block.callsReturned == 1 && !isGuestFiberActive() && isMainGuestThread(),
         Counts(block));
}

TEST(GuestFiber, EntryThatReturnsFinishes) {
  EXPECT_IN_FRESH_PROCESS(GuestRunsToItsEndOnTheFiber());
}

// The pending reset parks the guest inside its call; after the reset a fresh context on the same
// stack starts the entry again and, with nothing pending, it runs to its end.
void ParkedGuestHandsControlBackAndStartsAfresh() {
  GuestEntryBlock block{SilentThunk(), 0, 0};
  requestGuestReset();
  GuestFiberOutcome first = RunGuestFiber(Entry(), &block);
  bool parkedInCall = first == GuestFiberOutcome::kParked && block.callsMade == 1 &&
                      block.callsReturned == 0 && !isGuestFiberActive();
  SetGuestFrameNumber(42);
  bool reset = resetGuest();
  bool cleared = !isGuestResetRequested() && guestFrameNumber() == 0 && currentRoom() == "boot";
  GuestFiberOutcome second = RunGuestFiber(Entry(), &block);
  Finish(parkedInCall && reset && cleared && second == GuestFiberOutcome::kFinished &&
             block.callsMade == 2 && block.callsReturned == 1,
         Counts(block) + " reset " + std::to_string(reset));
}

TEST(GuestFiber, PendingResetParksTheGuestAndAFreshStartRunsItAgain) {
  EXPECT_IN_FRESH_PROCESS(ParkedGuestHandsControlBackAndStartsAfresh());
}

// scePthreadExit does not return, on the main guest thread either: the title ends there as if its
// entry had returned.
void ThreadExitOnTheMainGuestFinishesTheFiber() {
  GuestEntryBlock block{ThunkFor(kThreadExitSlot), 0, 0};
  GuestFiberOutcome outcome = RunGuestFiber(Entry(), &block);
  Finish(outcome == GuestFiberOutcome::kFinished && block.callsMade == 1 &&
             block.callsReturned == 0 && !isGuestFiberActive(),
         Counts(block) + " outcome " + std::to_string(static_cast<int>(outcome)));
}

TEST(GuestFiber, ThreadExitOnTheMainGuestEndsTheTitle) {
  EXPECT_IN_FRESH_PROCESS(ThreadExitOnTheMainGuestFinishesTheFiber());
}

// A one-segment title whose entry counts its starts in an image word, then behaves like
// GuestEntryCallingOnce: entry(block, 0) counts a call, calls block->thunk, counts the return.
constexpr uint64_t kCodeAt = 0x1000;
constexpr uint64_t kStartsAt = 0x1800;

test::ByteVector CountingTitle() {
  const uint8_t code[] = {
      0x48, 0xFF, 0x05, 0xF9, 0x07, 0x00, 0x00,  // inc qword [rip + 0x7F9] (the word at 0x1800)
      0x53,                                      // push rbx
      0x48, 0x89, 0xFB,                          // mov rbx, rdi
      0x48, 0xFF, 0x43, 0x08,                    // inc qword [rbx + 8]
      0xFF, 0x13,                                // call [rbx]
      0x48, 0xFF, 0x43, 0x10,                    // inc qword [rbx + 16]
      0x5B,                                      // pop rbx
      0xC3,                                      // ret
  };
  return test::BuildElf({{kCodeAt, 0x1000, test::ByteVector(std::begin(code), std::end(code))}},
                        kCodeAt);
}

uint64_t ImageStarts() {
  uint64_t starts = 0;
  memcpy(&starts, guestImageBase() + kStartsAt, sizeof starts);
  return starts;
}

// The supervision loop on a reset: the parked guest is reset, the image comes back as loaded (the
// start count is 1 again, not 2) and the entry runs anew to its end, which exits 0.
void SupervisionResetsRestoresAndReenters() {
  test::ScratchFolder scratch;
  if (!loadGuestImage(scratch.Write("title.elf", CountingTitle()))) Finish(false, "no image");
  GuestEntryBlock block{SilentThunk(), 0, 0};
  requestGuestReset();
  int exitCode = RunGuestSupervised(&block);
  Finish(exitCode == 0 && block.callsMade == 2 && block.callsReturned == 1 && ImageStarts() == 1 &&
             !isGuestResetRequested() && isShuttingDown(),
         Counts(block) + " exit " + std::to_string(exitCode) + " starts " +
             std::to_string(ImageStarts()));
}

TEST(GuestFiber, SupervisionResetsTheParkedGuestAndEntersTheRestoredImage) {
  EXPECT_IN_FRESH_PROCESS(SupervisionResetsRestoresAndReenters());
}

// Shutdown stops nothing on the main guest thread, which keeps running through its calls.
void ShutdownLogsOnceAndLetsTheMainGuestCarryOn() {
  std::string path = testing::TempDir() + "/lifecycle_shutdown.log";
  openLog(path, false);
  shutdownRuntime();
  shutdownRuntime();
  GuestEntryBlock block{SilentThunk(), 0, 0};
  GuestFiberOutcome outcome = RunGuestFiber(Entry(), &block);
  FILE* file = fopen(path.c_str(), "r");
  std::string text;
  char buffer[4096];
  size_t length;
  while (file && (length = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, length);
  if (file) fclose(file);
  Finish(isShuttingDown() && outcome == GuestFiberOutcome::kFinished &&
             CountOccurrences(text, "[hle] shutting down cleanly at frame 0 (room=boot)\n") == 1,
         text);
}

TEST(Lifecycle, ShutdownRunsOnceAndLogsFrameAndRoom) {
  EXPECT_IN_FRESH_PROCESS(ShutdownLogsOnceAndLetsTheMainGuestCarryOn());
}

TEST(Lifecycle, ResetRequestReportsWhetherItWasAlreadyPending) {
  EXPECT_IN_FRESH_PROCESS(Finish(!requestGuestReset() && requestGuestReset() &&
                                     isGuestResetRequested() && isGuestStopPending(),
                                 "flags"));
}

}  // namespace
}  // namespace ps4
