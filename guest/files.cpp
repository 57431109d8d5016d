/*
 * Holds the process-wide file tables and the slot-number-to-handler list for the file family. The
 * descriptor table maps guest numbers 3 to 63 to host streams, and every read or change of it
 * happens under the table's lock. Reset, shutdown and flush first walk the open descriptors under
 * that lock. They then handle the streams the guest opened with fopen, which are guarded by the
 * registry lock; the file-table lock is already released by then.
 */
#include "guest/files.h"

#include "guest/files_state.h"

namespace ps4 {
namespace {

// Several slots share one handler: 130 and 362 both close a descriptor, and 360 and 397 both seek
// one.
constexpr SlotBinding kFileBindings[] = {
    {47, GuestFseek},
    {48, GuestFtell},
    {49, GuestFread},
    {50, GuestFclose},
    {51, GuestFopen},
    {52, GuestMkdir},
    {53, GuestFwrite},
    {54, GuestRemove},
    {125, SaveDataMount},
    {128, KernelOpen},
    {129, KernelWrite},
    {130, DescriptorClose},
    {135, GuestStat},
    {136, KernelRead},
    {359, PosixOpen},
    {360, DescriptorSeek},
    {361, PosixRead},
    {362, DescriptorClose},
    {397, DescriptorSeek},
    {398, FiosTimeGetCurrent},
    {399, FiosNanosecondsToTime},
    {400, FiosFHOpen},
    {402, FiosOpDelete},
    {403, FiosFHPread},
    {404, FiosOpIsDone},
    {405, FiosOpGetActualCount},
    {406, FiosOpGetRequestCount},
    {407, FiosFHClose},
};

// Visits 3 to 63 in ascending order and reads each slot once, so the action may clear the slot it
// is given, as CloseDescriptor does. Callers hold the file-table lock.
template <typename Action>
void ForEachOpenDescriptor(FileTables& tables, Action action) {
  for (int descriptor = kFirstGuestDescriptor; descriptor < kDescriptorCount; ++descriptor) {
    if (tables.descriptors[descriptor] != nullptr) action(descriptor);
  }
}

}  // namespace

std::span<const SlotBinding> FileSlotBindings() {
  return kFileBindings;
}

// Built on first use, and the language makes that first construction thread-safe; every file
// source shares this one instance.
FileTables& fileTables() {
  static FileTables tables;
  return tables;
}

// Numbers 0 to 2 and anything from 64 up are rejected, so -1 or 64 never index the array.
bool isGuestDescriptor(int64_t descriptor) {
  return descriptor >= kFirstGuestDescriptor && descriptor < kDescriptorCount;
}

// Null covers both a number out of range and a free slot, so callers answer both as a bad
// descriptor.
FILE* OpenDescriptorStream(int64_t descriptor) {
  return isGuestDescriptor(descriptor) ? fileTables().descriptors[descriptor] : nullptr;
}

// First fit: with 3 and 5 taken and 4 free, the stream gets 4, so a closed number is the next one
// reused.
int StoreDescriptor(FILE* stream) {
  FileTables& tables = fileTables();
  for (int descriptor = kFirstGuestDescriptor; descriptor < kDescriptorCount; ++descriptor) {
    if (tables.descriptors[descriptor] != nullptr) continue;
    tables.descriptors[descriptor] = stream;
    return descriptor;
  }
  return -1;
}

// Nothing happens for an unknown or already closed number, so closing the same descriptor twice
// only closes the stream once.
void CloseDescriptor(int64_t descriptor) {
  FILE* stream = OpenDescriptorStream(descriptor);
  if (stream == nullptr) return;
  fclose(stream);
  fileTables().descriptors[descriptor] = nullptr;
}

void CloseGuestStreams() {
  CloseRegisteredStreams();
}

// FIOS records are cleared to not busy with zero counts under the same lock, because their counts
// refer to the descriptors just closed.
void CloseGuestDescriptors() {
  FileTables& tables = fileTables();
  std::lock_guard<std::mutex> guard(tables.lock);
  ForEachOpenDescriptor(tables, CloseDescriptor);
  tables.fiosOps.fill(FiosOp{});
}

// The lock is dropped before the registered streams close, since those take the registry lock
// themselves and the two locks are never held together here.
void ShutdownGuestFiles() {
  FileTables& tables = fileTables();
  {
    std::lock_guard<std::mutex> guard(tables.lock);
    ForEachOpenDescriptor(tables, CloseDescriptor);
  }
  // The title's own streams would close with the process anyway; closing them here puts what the
  // title wrote on disk before anything later in the shutdown can fail.
  CloseRegisteredStreams();
}

// Streams stay open, so a worker still running can keep using them after this returns.
void FlushGuestFiles() {
  FileTables& tables = fileTables();
  {
    std::lock_guard<std::mutex> guard(tables.lock);
    ForEachOpenDescriptor(tables, [&](int descriptor) { fflush(tables.descriptors[descriptor]); });
  }
  FlushRegisteredStreams();
}

}  // namespace ps4
