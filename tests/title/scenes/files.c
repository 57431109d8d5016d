/* The title's three ways into its game folder (C streams, descriptors, FIOS) must agree on what a
   file holds, and no path may lead out of the folders the runtime maps. */
#include "demo.h"

DEMO_SCENE("files", run_files);

enum {
  kSample = 64,
  kStatSizeOffset = 72,
};

static const char kDataFile[] = "/app0/Data/fonts/fMenu.csv";

static bool same_bytes(const uint8_t* a, const uint8_t* b, size_t length) {
  for (size_t i = 0; i < length; i++) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

/* Reads the size as eight little-endian bytes at kStatSizeOffset in the raw stat record, highest
   byte first: bytes 0x10, 0x02 and then zeros give 0x210, which is 528. Returns -1 when stat
   fails. */
static int64_t stat_size(const char* path) {
  struct ps_stat info;
  if (ps_sceKernelStat(path, &info) != 0) return -1;
  int64_t size = 0;
  for (int i = 7; i >= 0; i--) size = (size << 8) | info.bytes[kStatSizeOffset + i];
  return size;
}

/* The same first bytes through all three interfaces; the sizes from stat and from seeking. */
static void check_interfaces_agree(void) {
  uint8_t by_stream[kSample] = {0}, by_descriptor[kSample] = {0}, by_fios[kSample] = {0};
  int64_t size = stat_size(kDataFile);
  /* The file must be longer than the 64-byte sample so that every full read below stays inside it. */
  DEMO_EXPECT("stat-size", size > kSample, "size %lld", (long long)size);

  ps_FILE* file = ps_fopen(kDataFile, "r");
  DEMO_EXPECT("fopen", file != 0, "fopen returned null");
  if (!file) return;
  DEMO_EXPECT_EQ("fread", ps_fread(by_stream, 1, kSample, file), kSample);
  DEMO_EXPECT_EQ("fseek-end", ps_fseek(file, 0, kSeekEnd), 0);
  DEMO_EXPECT_EQ("ftell-size", ps_ftell(file), size);
  DEMO_EXPECT_EQ("fclose", ps_fclose(file), 0);

  int32_t fd = ps_sceKernelOpen(kDataFile, kOpenReadOnly, 0);
  /* The descriptor is expected to lie between 3 and 63. */
  DEMO_EXPECT("kernel-open", fd >= 3 && fd < 64, "descriptor %d", fd);
  DEMO_EXPECT_EQ("kernel-read", ps_sceKernelRead(fd, by_descriptor, kSample), kSample);
  DEMO_EXPECT_EQ("lseek-end", ps_sceKernelLseek(fd, 0, kSeekEnd), size);
  DEMO_EXPECT_EQ("kernel-close", ps_sceKernelClose(fd), 0);
  /* A closed descriptor is refused with kBadDescriptor rather than read. */
  DEMO_EXPECT_EQ("read-closed", ps_sceKernelRead(fd, by_descriptor, 1), kBadDescriptor);

  int32_t handle = -1;
  /* Opening is an operation of its own, but the handle is written at once, so the operation can be
     deleted straight away. */
  int32_t open_op = ps_sceFiosFHOpen(0, &handle, kDataFile, 0);
  DEMO_EXPECT("fios-open", open_op > 0 && handle >= 3, "op %d handle %d", open_op, handle);
  DEMO_EXPECT_EQ("fios-op-delete", ps_sceFiosOpDelete(open_op), 0);
  int32_t op = ps_sceFiosFHPread(0, handle, by_fios, kSample, 0);
  /* The read is already done when FHPread returns, with no wait needed. */
  DEMO_EXPECT_EQ("fios-done", ps_sceFiosOpIsDone(op), 1);
  DEMO_EXPECT_EQ("fios-wait", ps_sceFiosOpWait(op), 0);
  DEMO_EXPECT_EQ("fios-request", ps_sceFiosOpGetRequestCount(op), kSample);
  DEMO_EXPECT_EQ("fios-actual", ps_sceFiosOpGetActualCount(op), kSample);
  ps_sceFiosOpDelete(op);
  static uint8_t large[4096];
  /* Starting 32 bytes before the end, the request stays at 4096 while only 32 bytes come back. */
  int32_t tail = ps_sceFiosFHPread(0, handle, large, sizeof large, size - kSample / 2);
  DEMO_EXPECT_EQ("fios-tail-request", ps_sceFiosOpGetRequestCount(tail), sizeof large);
  DEMO_EXPECT_EQ("fios-tail-actual", ps_sceFiosOpGetActualCount(tail), kSample / 2);
  ps_sceFiosOpDelete(tail);
  /* Past the end nothing is read, yet the request size is still recorded. */
  int32_t past = ps_sceFiosFHPread(0, handle, large, sizeof large, size + 100);
  DEMO_EXPECT_EQ("fios-past-end-request", ps_sceFiosOpGetRequestCount(past), sizeof large);
  DEMO_EXPECT_EQ("fios-past-end-actual", ps_sceFiosOpGetActualCount(past), 0);
  ps_sceFiosOpDelete(past);
  /* Closing also returns an operation, deleted at once. After it, a read on the handle returns 0
     instead of an operation. */
  ps_sceFiosOpDelete(ps_sceFiosFHClose(0, handle));
  DEMO_EXPECT_EQ("fios-closed", ps_sceFiosFHPread(0, handle, large, 1, 0), 0);

  DEMO_EXPECT("stream-descriptor-agree", same_bytes(by_stream, by_descriptor, kSample), "differ");
  DEMO_EXPECT("stream-fios-agree", same_bytes(by_stream, by_fios, kSample), "differ");
}

/* The prefix without its separator and the POSIX flavour land in the same folder. */
static void check_path_forms(void) {
  /* Each form is compared through stat_size with the canonical path; the missing separator, the
     dot segments and the doubled slash must all resolve to the same file. */
  DEMO_EXPECT_EQ("prefix-without-slash", stat_size("/app0Data/fonts/fMenu.csv"),
                 stat_size(kDataFile));
  DEMO_EXPECT_EQ("dot-segments", stat_size("/app0/Data/./atlas/../fonts//fMenu.csv"),
                 stat_size(kDataFile));
  int32_t fd = ps_open("/app0/Data/fonts/fMenu.csv", kOpenReadOnly, 0);
  DEMO_EXPECT("posix-open", fd >= 3, "descriptor %d", fd);
  uint8_t byte = 0;
  DEMO_EXPECT_EQ("posix-read", ps_read(fd, &byte, 1), 1);
  DEMO_EXPECT_EQ("posix-lseek", ps_lseek(fd, 0, kSeekSet), 0);
  DEMO_EXPECT_EQ("posix-close", ps_close(fd), 0);
  /* The POSIX call reports a closed descriptor as -1, where the kernel call gives an error code. */
  DEMO_EXPECT_EQ("posix-bad-read", ps_read(fd, &byte, 1), -1);
}

static void check_missing_and_escapes(void) {
  DEMO_EXPECT_EQ("missing-kernel", ps_sceKernelOpen("/app0/Data/none.bin", kOpenReadOnly, 0),
                 kNoSuchFile);
  DEMO_EXPECT_EQ("missing-posix", ps_open("/app0/Data/none.bin", kOpenReadOnly, 0), -1);
  DEMO_EXPECT("missing-fopen", ps_fopen("/app0/Data/none.bin", "rb") == 0, "opened");
  /* Real files one step outside each root: the game folder's parent holds bin/, the saves
     folder's parent holds config/settings.json. */
  DEMO_EXPECT("escape-app0", ps_fopen("/app0/../QLMR04242/eboot.bin", "rb") == 0, "opened");
  /* No stat buffer is passed here or at removed below, so the path must be turned away before any
     buffer is needed. */
  DEMO_EXPECT_EQ("escape-stat", ps_sceKernelStat("/app0/../bin", 0), kNoSuchFile);
  DEMO_EXPECT_EQ("escape-save",
                 ps_sceKernelOpen("/savedata0/../../config/settings.json", kOpenReadOnly, 0),
                 kNoSuchFile);
  /* Creating a file outside a root is refused with kAccessDenied rather than reported as missing. */
  DEMO_EXPECT_EQ("escape-write",
                 ps_sceKernelOpen("/app0/../../escaped.bin", kOpenWriteOnly | kOpenCreate, 0),
                 kAccessDenied);
  DEMO_EXPECT_EQ("escape-remove", ps_remove("/savedata0/../../logs/quelmar.log"), -1);
}

/* Writing under /savedata0: folders, update in place, truncation, removal. */
static void check_writes(void) {
  /* The nested folder is made in a single call, which must return 0. */
  DEMO_EXPECT_EQ("mkdir", ps_mkdir("/savedata0/files-scene/sub", 0777), 0);
  ps_FILE* out = ps_fopen("/savedata0/files-scene/sub/note.txt", "w");
  DEMO_EXPECT_EQ("fwrite", out ? ps_fwrite("0123456789", 1, 10, out) : 0, 10);
  if (out) ps_fclose(out);

  int32_t fd = ps_sceKernelOpen("/savedata0/files-scene/sub/note.txt", kOpenReadWrite, 0);
  /* The file is opened without truncation, so ab overwrites the first two bytes: 0123456789
     becomes ab23456789 and the size stays 10. */
  DEMO_EXPECT_EQ("update-write", ps_sceKernelWrite(fd, "ab", 2), 2);
  ps_sceKernelClose(fd);
  DEMO_EXPECT_EQ("update-keeps-size", stat_size("/savedata0/files-scene/sub/note.txt"), 10);
  /* Four zeroed bytes hold the three bytes read plus a terminator. */
  char start[4] = {0};
  ps_FILE* in = ps_fopen("/savedata0/files-scene/sub/note.txt", "rb");
  if (in) {
    ps_fread(start, 1, 3, in);
    ps_fclose(in);
  }
  DEMO_EXPECT_STR("update-in-place", start, "ab2");

  /* The create flag on an existing file opens it and keeps its content. */
  fd = ps_sceKernelOpen("/savedata0/files-scene/sub/note.txt", kOpenReadOnly | kOpenCreate, 0);
  ps_sceKernelClose(fd);
  DEMO_EXPECT_EQ("create-keeps-file", stat_size("/savedata0/files-scene/sub/note.txt"), 10);

  fd = ps_sceKernelOpen("/savedata0/files-scene/sub/note.txt", kOpenReadWrite | kOpenTruncate, 0);
  ps_sceKernelClose(fd);
  DEMO_EXPECT_EQ("truncate", stat_size("/savedata0/files-scene/sub/note.txt"), 0);

  DEMO_EXPECT_EQ("remove", ps_remove("/savedata0/files-scene/sub/note.txt"), 0);
  DEMO_EXPECT_EQ("removed", ps_sceKernelStat("/savedata0/files-scene/sub/note.txt", 0),
                 kNoSuchFile);
}

/* FIOS time is the guest clock in nanoseconds. */
static void check_clock(void) {
  int64_t first = ps_sceFiosTimeGetCurrent();
  ps_usleep(5000);
  int64_t elapsed = ps_sceFiosTimeGetCurrent() - first;
  /* 5 ms is 5000000 ns; the check allows one millisecond less and requires a whole number of
     microseconds. */
  DEMO_EXPECT("fios-time", elapsed >= 4000000 && elapsed % 1000 == 0, "%lld ns over 5 ms",
              (long long)elapsed);
  /* FIOS time is kept in nanoseconds, so the conversion returns its input unchanged. */
  DEMO_EXPECT_EQ("fios-ns", ps_sceFiosNanosecondsToTime(12345), 12345);
}

static void run_files(void) {
  /* FIOS is initialized first because check_interfaces_agree opens and reads through it. */
  DEMO_EXPECT_EQ("fios-init", ps_sceFiosInitialize(0), 0);
  check_interfaces_agree();
  check_path_forms();
  check_missing_and_escapes();
  check_writes();
  check_clock();
}
