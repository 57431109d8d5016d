/* Save data: mounting chooses the folder behind /savedata0, and what one run writes there the
   next run reads back. The first run finds no save and writes one; a later run checks it. */
#include "demo.h"

DEMO_SCENE("save", run_save);

/* Mount modes and the two error codes the mount checks expect. */
enum {
  kMountReadOnly = 1,
  kMountCreate = 2,
  kNoSuchSave = (int32_t)0x809F0008,
  kBadMount = (int32_t)0x809F0001,
};

/* The request passed to ps_sceSaveDataMount2 must be exactly 48 bytes. */
_Static_assert(sizeof(struct ps_save_mount) == 48, "mount record is 48 bytes");

static const char kProgress[] = "/savedata0/progress.dat";
static const char kSlots[] = "/savedata0/slots/slot1.bin";
static const char kJournal[] = "/savedata0/journal.txt";
static const char kRecord[] = "QLMR-SAVE level=7 score=123456";
static const char kJournalLine[] = "run one ended\n";

static int32_t mount(const char* directory, uint32_t mode, struct ps_save_mount_result* result) {
  /* Only the directory name and the mode are set; every other field is zero. */
  struct ps_save_mount request = {{0}, directory, {0}, mode, 0};
  return ps_sceSaveDataMount2(&request, result);
}

static void check_mounts(void) {
  struct ps_save_mount_result result = {{0}};
  DEMO_EXPECT_EQ("initialize", ps_sceSaveDataInitialize3(0), 0);
  /* A read-only mount of a missing save fails instead of creating one. */
  DEMO_EXPECT_EQ("read-only-missing", mount("NOSUCHSAVE", kMountReadOnly, &result), kNoSuchSave);
  DEMO_EXPECT_EQ("name-escape", mount("../config", kMountCreate, &result), kBadMount);
  DEMO_EXPECT_EQ("name-too-long", mount("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", kMountCreate, &result),
                 kBadMount);
  DEMO_EXPECT_EQ("name-far-too-long",
                 mount("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                       kMountCreate, &result),
                 kBadMount);
  DEMO_EXPECT_EQ("no-result", mount("QUELMARSAVE", kMountCreate, 0), kBadMount);
  DEMO_EXPECT_EQ("mount", mount("QUELMARSAVE", kMountCreate, &result), 0);
  DEMO_EXPECT_STR("mount-point", result.mount_point, "/savedata0");
  /* Once the create mount exists, a read-only mount of the same name succeeds. */
  DEMO_EXPECT_EQ("mount-read-only", mount("QUELMARSAVE", kMountReadOnly, &result), 0);
}

static bool file_exists(const char* path) {
  struct ps_stat info;
  return ps_sceKernelStat(path, &info) == 0;
}

/* The C stream record and a descriptor-written slot file, left for the next run. */
static void write_save(void) {
  ps_FILE* file = ps_fopen(kProgress, "wb");
  DEMO_EXPECT("write-open", file != 0, "fopen returned null");
  if (!file) return;
  /* sizeof kRecord includes the terminator, so the file holds the zero byte too, and read_save
     expects that exact length back. */
  DEMO_EXPECT_EQ("write-record", ps_fwrite(kRecord, 1, sizeof kRecord, file), sizeof kRecord);
  DEMO_EXPECT_EQ("write-close", ps_fclose(file), 0);

  int32_t fd = ps_sceKernelOpen(kSlots, kOpenWriteOnly | kOpenCreate | kOpenTruncate, 0);
  /* A descriptor below 3 fails the check. */
  DEMO_EXPECT("slot-open", fd >= 3, "descriptor %d", fd);
  DEMO_EXPECT_EQ("slot-write", ps_sceKernelWrite(fd, "slot-one", 8), 8);
  ps_sceKernelClose(fd);

  /* Left open on purpose: whatever the stream still buffers, the runtime's exit writes out. */
  ps_FILE* journal = ps_fopen(kJournal, "w");
  DEMO_EXPECT_EQ("journal-write",
                 journal ? ps_fwrite(kJournalLine, 1, sizeof kJournalLine - 1, journal) : 0,
                 sizeof kJournalLine - 1);
  DEMO_EXPECT("first-run", true, "");
}

static void read_save(void) {
  char record[sizeof kRecord] = {0};
  ps_FILE* file = ps_fopen(kProgress, "rb");
  DEMO_EXPECT("read-open", file != 0, "fopen returned null");
  if (!file) return;
  DEMO_EXPECT_EQ("read-record", ps_fread(record, 1, sizeof record, file), sizeof kRecord);
  ps_fclose(file);
  DEMO_EXPECT_STR("read-contents", record, kRecord);

  /* Nine bytes: the 8 bytes read plus a terminator for the string check. */
  char slot[9] = {0};
  int32_t fd = ps_sceKernelOpen(kSlots, kOpenReadWrite, 0);
  DEMO_EXPECT_EQ("slot-read", ps_sceKernelRead(fd, slot, 8), 8);
  DEMO_EXPECT_STR("slot-contents", slot, "slot-one");
  /* Read-write without truncation updates the slot in place. */
  DEMO_EXPECT_EQ("slot-rewind", ps_sceKernelLseek(fd, 0, kSeekSet), 0);
  /* Overwrites the first four bytes in place; the rest of the file stays. */
  DEMO_EXPECT_EQ("slot-update", ps_sceKernelWrite(fd, "SLOT", 4), 4);
  ps_sceKernelClose(fd);

  char journal[sizeof kJournalLine] = {0};
  ps_FILE* file_journal = ps_fopen(kJournal, "r");
  if (file_journal) {
    ps_fread(journal, 1, sizeof journal - 1, file_journal);
    ps_fclose(file_journal);
  }
  /* Passes only if the line written by the earlier run reached the disk, even though its stream
     was never closed. */
  DEMO_EXPECT_STR("journal-kept", journal, kJournalLine);
  DEMO_EXPECT("second-run", true, "");
}

static void run_save(void) {
  check_mounts();
  /* Whether progress.dat exists decides the run: a later run reads back, while a first run
     confirms the slot file is absent too and then writes. */
  if (file_exists(kProgress)) {
    read_save();
  } else {
    DEMO_EXPECT_EQ("no-save-yet", ps_sceKernelStat(kSlots, 0), kNoSuchFile);
    write_save();
  }
  DEMO_EXPECT_EQ("umount", ps_sceSaveDataUmount("/savedata0"), 0);
  /* The files stay on disk after the unmount. */
  DEMO_EXPECT("after-umount", file_exists(kProgress), "save folder forgotten after unmount");
}
