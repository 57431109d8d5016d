// The arena dump of verbose runs: the first 768 MiB of direct memory as one file.
#include <fcntl.h>
#include <unistd.h>

#include "guest/memory.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr uint64_t kDumpStart = 0x4000000000;
constexpr uint64_t kDumpBytes = 768ull << 20;
constexpr uint64_t kDumpPiece = 64 << 10;
constexpr char kDumpPath[] = "work/guest768.bin";

}  // namespace

void DumpDirectMemoryArena() {
  int file = open(kDumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return;
  bool written = true;
  for (uint64_t offset = 0; written && offset < kDumpBytes; offset += kDumpPiece) {
    const auto* piece = reinterpret_cast<const char*>(kDumpStart + offset);
    // Unreadable pieces read as zeros: a hole holds the same bytes without taking disk space.
    if (isGuestRangeReadable(piece, kDumpPiece)) {
      written = WriteAll(file, {piece, kDumpPiece});
    } else {
      written = lseek(file, kDumpPiece, SEEK_CUR) >= 0;
    }
  }
  written = written && ftruncate(file, kDumpBytes) == 0;
  close(file);
  if (!written) return;
  consolePrint("[gnm] dumped guest arena to %s\n", kDumpPath);
  consoleFlush();
}

}  // namespace ps4
