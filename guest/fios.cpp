// FIOS: every operation completes while it is issued; the operation records only keep the counts
// the title asks for afterwards.
#include "config/user_dir.h"
#include "guest/files_state.h"
#include "guest/memory.h"
#include "guest/threads.h"

namespace ps4 {
namespace {

constexpr int kFirstFiosOp = 1;

bool isFiosOp(int64_t op) {
  return op >= kFirstFiosOp && op < kFiosOpCount;
}

// The first free record, or -1. Callers hold the file-table lock.
int TakeFreeFiosOp(FileTables& tables) {
  for (int op = kFirstFiosOp; op < kFiosOpCount; ++op) {
    if (!tables.fiosOps[op].busy) return op;
  }
  return -1;
}

// With every record busy the title has stopped deleting its operations; reusing record 1 keeps
// it running. Callers hold the file-table lock.
uint64_t NewFiosOp(FileTables& tables, uint64_t requestCount, uint64_t actualCount) {
  int op = TakeFreeFiosOp(tables);
  if (op < 0) op = kFirstFiosOp;
  tables.fiosOps[op] = {true, requestCount, actualCount};
  return static_cast<uint64_t>(op);
}

}  // namespace

uint64_t FiosFHOpen(const GuestCall& call) {
  uint32_t* handle = ArgPtr<uint32_t>(call, 2);
  std::optional<std::string> path = TranslatedPathArg(call, 3);
  FileTables& tables = fileTables();
  std::lock_guard<std::mutex> guard(tables.lock);
  FILE* stream = path ? openFile(*path, "rb") : nullptr;
  int descriptor = stream ? StoreDescriptor(stream) : -1;
  if (descriptor < 0) {
    if (stream != nullptr) fclose(stream);
    StoreGuestValue(handle, uint32_t{0});
    return 0;
  }
  StoreGuestValue(handle, static_cast<uint32_t>(descriptor));
  int op = TakeFreeFiosOp(tables);
  if (op < 0) return kFirstFiosOp;
  tables.fiosOps[op] = {true, 0, 0};
  return static_cast<uint64_t>(op);
}

uint64_t FiosFHPread(const GuestCall& call) {
  int32_t descriptor = ArgS32(call, 2);
  void* buffer = ArgPtr<void>(call, 3);
  uint32_t length = ArgU32(call, 4);
  int64_t offset = ArgS64(call, 5);
  if (!isGuestDescriptor(descriptor) || !isGuestRangeReadable(buffer, length)) return 0;
  FileTables& tables = fileTables();
  std::lock_guard<std::mutex> guard(tables.lock);
  FILE* stream = OpenDescriptorStream(descriptor);
  if (stream == nullptr) return 0;
  size_t actual = fseeko(stream, offset, SEEK_SET) == 0 ? fread(buffer, 1, length, stream) : 0;
  return NewFiosOp(tables, length, actual);
}

uint64_t FiosFHClose(const GuestCall& call) {
  FileTables& tables = fileTables();
  std::lock_guard<std::mutex> guard(tables.lock);
  CloseDescriptor(ArgS32(call, 2));
  return NewFiosOp(tables, 0, 0);
}

uint64_t FiosOpIsDone(const GuestCall&) {
  return 1;
}

// Runs `use` on the record the call's first argument names, under the file-table lock; a number
// that names no record answers 0.
template <typename Use>
uint64_t WithFiosOp(const GuestCall& call, Use use) {
  int32_t op = ArgS32(call, 1);
  if (!isFiosOp(op)) return 0;
  FileTables& tables = fileTables();
  std::lock_guard<std::mutex> guard(tables.lock);
  return use(tables.fiosOps[op]);
}

uint64_t FiosOpGetActualCount(const GuestCall& call) {
  return WithFiosOp(call, [](const FiosOp& op) { return op.actualCount; });
}

uint64_t FiosOpGetRequestCount(const GuestCall& call) {
  return WithFiosOp(call, [](const FiosOp& op) { return op.requestCount; });
}

uint64_t FiosOpDelete(const GuestCall& call) {
  return WithFiosOp(call, [](FiosOp& op) {
    op.busy = false;
    return uint64_t{0};
  });
}

uint64_t FiosTimeGetCurrent(const GuestCall&) {
  return guestClockMicros() * 1000;
}
uint64_t FiosNanosecondsToTime(const GuestCall& call) {
  return ArgU64(call, 1);
}

}  // namespace ps4
