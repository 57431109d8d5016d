// The guest's C streams (its file handle is the host stream itself), stat, mkdir and remove.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "config/user_dir.h"
#include "guest/files_state.h"
#include "guest/memory.h"
#include "guest/threads.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

// A guest mode text longer than this makes TextArg fail, and fopen then answers 0.
constexpr size_t kMaxModeLength = 16;
constexpr uint64_t kStatRecordSize = 120;
constexpr uint64_t kStatSizeOffset = 72;
constexpr uint64_t kStatSizeLimit = 0x4000000;  // the title's stat record reports at most 64 MiB

// Every FILE* the guest passes back is looked up here before any host call uses it. Only
// GuestFopen adds entries, and all access happens under the registry lock.
std::unordered_set<FILE*>& OpenStreams() {
  static std::unordered_set<FILE*> streams;
  return streams;
}

// Negative results reach the guest as 64-bit two's complement: -1 becomes all ones.
uint64_t SignedResult(int64_t value) {
  return static_cast<uint64_t>(value);
}

// The stream argument when the guest's "fopen" handed it out; anything else is not a stream.
FILE* StreamArg(const GuestCall& call, int n) {
  FILE* stream = ArgPtr<FILE>(call, n);
  return isRegisteredStream(stream) ? stream : nullptr;
}

// size * count bytes at the buffer argument, when they do not overflow and are accessible.
bool isBufferArgUsable(const GuestCall& call, int n, uint64_t size, uint64_t count) {
  // Rejects totals that would wrap. For example, size 16 with count 2^60 exceeds UINT64_MAX / 16
  // and is refused. A size of 0 skips the check and gives a zero-byte range.
  if (size != 0 && count > UINT64_MAX / size) return false;
  return isGuestRangeReadable(ArgPtr<const void>(call, n), size * count);
}

}  // namespace

// A 'b' or 't' anywhere in the mode keeps it as given. Otherwise "b" is appended: "r" becomes "rb"
// and "w+" becomes "w+b".
std::string HostStreamMode(const std::string& guestMode) {
  bool explicitKind = guestMode.find_first_of("bt") != std::string::npos;
  return explicitKind ? guestMode : guestMode + "b";
}

bool isRegisteredStream(FILE* stream) {
  if (stream == nullptr) return false;
  std::lock_guard<std::mutex> guard(GuestRegistryLock());
  return OpenStreams().count(stream) != 0;
}

// The set is emptied after closing, so stale guest pointers fail every later registry lookup.
void CloseRegisteredStreams() {
  std::lock_guard<std::mutex> guard(GuestRegistryLock());
  for (FILE* stream : OpenStreams()) fclose(stream);
  OpenStreams().clear();
}

void FlushRegisteredStreams() {
  std::lock_guard<std::mutex> guard(GuestRegistryLock());
  for (FILE* stream : OpenStreams()) fflush(stream);
}

// The guest's handle is the host pointer itself, and 0 means failure. Parent folders are made only
// for modes containing 'w' or 'a'. The stream is registered before the handle is returned, so the
// guest cannot use an unregistered handle.
uint64_t GuestFopen(const GuestCall& call) {
  std::optional<std::string> path = TranslatedPathArg(call, 1);
  std::optional<std::string> guestMode = TextArg(call, 2, kMaxModeLength);
  if (!path || !guestMode) return 0;
  std::string mode = HostStreamMode(*guestMode);
  if (mode.find_first_of("wa") != std::string::npos) createDirectories(ParentFolder(*path));
  FILE* stream = openFile(*path, mode.c_str());
  if (stream != nullptr) {
    std::lock_guard<std::mutex> guard(GuestRegistryLock());
    OpenStreams().insert(stream);
  }
  if (runtimeKnobs().verbose) {
    logMessage("INFO", "[fios] fopen \"%s\" mode \"%s\" -> %p", path->c_str(), mode.c_str(),
               static_cast<void*>(stream));
  }
  return reinterpret_cast<uint64_t>(stream);
}

// A null stream answers 0. An unregistered pointer answers EOF without reaching fclose. Removal
// from the set happens under the lock before fclose, so no other call can find a closed stream.
uint64_t GuestFclose(const GuestCall& call) {
  FILE* stream = ArgPtr<FILE>(call, 1);
  if (stream == nullptr) return 0;
  std::lock_guard<std::mutex> guard(GuestRegistryLock());
  if (OpenStreams().erase(stream) == 0) return SignedResult(EOF);
  return SignedResult(fclose(stream));
}

// The result is fread's element count, and 0 covers an unknown stream or an unusable buffer.
uint64_t GuestFread(const GuestCall& call) {
  uint64_t size = ArgU64(call, 2);
  uint64_t count = ArgU64(call, 3);
  FILE* stream = StreamArg(call, 4);
  if (stream == nullptr || !isBufferArgUsable(call, 1, size, count)) return 0;
  return fread(ArgPtr<void>(call, 1), size, count, stream);
}

uint64_t GuestFwrite(const GuestCall& call) {
  uint64_t size = ArgU64(call, 2);
  uint64_t count = ArgU64(call, 3);
  FILE* stream = StreamArg(call, 4);
  if (stream == nullptr || !isBufferArgUsable(call, 1, size, count)) return 0;
  return fwrite(ArgPtr<const void>(call, 1), size, count, stream);
}

// The offset argument is read as a signed 32-bit value.
uint64_t GuestFseek(const GuestCall& call) {
  FILE* stream = StreamArg(call, 1);
  if (stream == nullptr) return SignedResult(-1);
  return SignedResult(fseek(stream, ArgS32(call, 2), ArgS32(call, 3)));
}

// ftell's value is narrowed to 32 bits and then sign-extended, so an error of -1 still reaches the
// guest as all ones.
uint64_t GuestFtell(const GuestCall& call) {
  FILE* stream = StreamArg(call, 1);
  if (stream == nullptr) return SignedResult(-1);
  return SignedResult(static_cast<int32_t>(ftell(stream)));
}

// unlink removes files only, so a folder path answers -1.
uint64_t GuestRemove(const GuestCall& call) {
  std::optional<std::string> path = TranslatedPathArg(call, 1);
  if (!path) return SignedResult(-1);
  return SignedResult(unlink(path->c_str()) == 0 ? 0 : -1);
}

uint64_t GuestMkdir(const GuestCall& call) {
  std::optional<std::string> path = TranslatedPathArg(call, 1);
  if (!path || !createDirectories(*path)) return SignedResult(-1);
  return 0;
}

// Both an untranslatable path and a failed host stat answer kNoSuchFile. An unwritable record is
// skipped but the call still answers 0. Only the size field is filled; a 100 MiB file reports
// 67108864.
uint64_t GuestStat(const GuestCall& call) {
  std::optional<std::string> path = TranslatedPathArg(call, 1);
  struct stat info;
  if (!path || stat(path->c_str(), &info) != 0) return kNoSuchFile;
  uint8_t* record = ArgPtr<uint8_t>(call, 2);
  if (isGuestRangeReadable(record, kStatRecordSize)) {
    // A folder's st_size is the host's block size, not anything the title could read.
    uint64_t size = S_ISREG(info.st_mode)
                        ? std::min<uint64_t>(static_cast<uint64_t>(info.st_size), kStatSizeLimit)
                        : 0;
    // Fields other than the size are reported as zero.
    memset(record, 0, kStatRecordSize);
    memcpy(record + kStatSizeOffset, &size, sizeof size);
  }
  return 0;
}

}  // namespace ps4
