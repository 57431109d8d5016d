// The kernel's descriptor calls on the 64-entry descriptor table, in their two flavours: the
// kernel's (platform error codes) and the POSIX ones (-1).
#include <atomic>

#include "config/user_dir.h"
#include "guest/files.h"
#include "guest/files_state.h"
#include "guest/memory.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr uint32_t kAccessMask = 0x3;
constexpr uint32_t kWriteOnly = 0x1;
constexpr uint32_t kAppend = 0x8;
constexpr uint32_t kCreate = 0x200;
constexpr uint32_t kTruncate = 0x400;
constexpr uint32_t kWriteIntentMask = 0x203;

// Error codes are negative 32-bit values; widened with their sign so that read and write, which
// return 64-bit counts, report them as negative counts too.
constexpr uint64_t PlatformError(uint32_t code) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(code)));
}

constexpr uint64_t kBadDescriptor = PlatformError(0x80020009);
constexpr uint64_t kAccessDenied = 0x8002000D;
constexpr uint64_t kBadAddress = PlatformError(0x8002000E);
constexpr uint64_t kTooManyFiles = 0x80020018;
constexpr uint64_t kPosixFailure = static_cast<uint64_t>(-1);

struct OpenFailureCodes {
  uint64_t readOpen;
  uint64_t writeOpen;
  uint64_t tableFull;
};
constexpr OpenFailureCodes kKernelOpenCodes = {kNoSuchFile, kAccessDenied, kTooManyFiles};
constexpr OpenFailureCodes kPosixOpenCodes = {kPosixFailure, kPosixFailure, kPosixFailure};

struct ReadFailureCodes {
  uint64_t badDescriptor;
  uint64_t badBuffer;
};

// Which flags the title writes with tells a lot about its save code, and it is logged only once.
void LogFirstWriteOpen(const std::string& path, uint32_t flags, const char* mode) {
  static std::atomic<bool> logged{false};
  if (logged.exchange(true)) return;
  logMessage("INFO", "[fios] first write open \"%s\" flags=0x%x mode \"%s\"", path.c_str(), flags,
             mode);
}

FILE* OpenForDescriptor(const std::string& path, uint32_t flags, const DescriptorOpenPlan& plan) {
  if (plan.isWriteOpen) {
    createDirectories(ParentFolder(path));
    LogFirstWriteOpen(path, flags, plan.mode);
  }
  if (plan.createFirst) {
    // Append mode creates a missing file and leaves an existing one as it is.
    FILE* creator = openFile(path, "ab");
    if (creator != nullptr) fclose(creator);
  }
  return openFile(path, plan.mode);
}

uint64_t OpenDescriptor(const GuestCall& call, const OpenFailureCodes& codes) {
  uint32_t flags = ArgU32(call, 2);
  DescriptorOpenPlan plan = PlanDescriptorOpen(flags);
  std::optional<std::string> path = TranslatedPathArg(call, 1);
  FILE* stream = path ? OpenForDescriptor(*path, flags, plan) : nullptr;
  if (stream == nullptr) {
    // A folder is no file to open, whatever the intent: it is answered as not found.
    bool isFolder = path && isDirectory(*path);
    return plan.isWriteOpen && !isFolder ? codes.writeOpen : codes.readOpen;
  }
  FileTables& tables = fileTables();
  std::lock_guard<std::mutex> guard(tables.lock);
  int descriptor = StoreDescriptor(stream);
  if (descriptor >= 0) return static_cast<uint64_t>(descriptor);
  fclose(stream);
  return codes.tableFull;
}

uint64_t ReadDescriptor(const GuestCall& call, const ReadFailureCodes& codes) {
  uint64_t count = ArgU64(call, 3);
  void* buffer = ArgPtr<void>(call, 2);
  FileTables& tables = fileTables();
  std::lock_guard<std::mutex> guard(tables.lock);
  FILE* stream = OpenDescriptorStream(ArgS32(call, 1));
  if (stream == nullptr) return codes.badDescriptor;
  if (!isGuestRangeReadable(buffer, count)) return codes.badBuffer;
  return fread(buffer, 1, count, stream);
}

}  // namespace

// Only O_TRUNC empties a file and only O_CREAT makes a missing one (append mode makes it too);
// a write-only open is served by an update stream, as the host has no write-only mode that keeps
// what is there.
DescriptorOpenPlan PlanDescriptorOpen(uint32_t flags) {
  bool isWriteOpen = (flags & kWriteIntentMask) != 0;
  bool create = (flags & kCreate) != 0;
  uint32_t access = flags & kAccessMask;
  if (access == 0) return {"rb", create, isWriteOpen};
  bool writeOnly = access == kWriteOnly;
  if ((flags & kTruncate) != 0) return {writeOnly ? "wb" : "w+b", false, isWriteOpen};
  if ((flags & kAppend) != 0) return {writeOnly ? "ab" : "a+b", false, isWriteOpen};
  return {"r+b", create, isWriteOpen};
}

uint64_t KernelOpen(const GuestCall& call) {
  return OpenDescriptor(call, kKernelOpenCodes);
}
uint64_t PosixOpen(const GuestCall& call) {
  return OpenDescriptor(call, kPosixOpenCodes);
}

uint64_t KernelRead(const GuestCall& call) {
  return ReadDescriptor(call, {kBadDescriptor, kBadAddress});
}
uint64_t PosixRead(const GuestCall& call) {
  return ReadDescriptor(call, {kPosixFailure, kPosixFailure});
}

uint64_t KernelWrite(const GuestCall& call) {
  const void* buffer = ArgPtr<const void>(call, 2);
  uint64_t count = ArgU64(call, 3);
  FileTables& tables = fileTables();
  std::lock_guard<std::mutex> guard(tables.lock);
  FILE* stream = OpenDescriptorStream(ArgS32(call, 1));
  if (stream == nullptr) return kBadDescriptor;
  if (!isGuestRangeReadable(buffer, count)) return kBadAddress;
  size_t written = fwrite(buffer, 1, count, stream);
  fflush(stream);
  return written;
}

uint64_t DescriptorSeek(const GuestCall& call) {
  FileTables& tables = fileTables();
  std::lock_guard<std::mutex> guard(tables.lock);
  FILE* stream = OpenDescriptorStream(ArgS32(call, 1));
  if (stream == nullptr || fseeko(stream, ArgS64(call, 2), ArgS32(call, 3)) != 0) {
    return kPosixFailure;
  }
  return static_cast<uint64_t>(ftello(stream));
}

uint64_t DescriptorClose(const GuestCall& call) {
  FileTables& tables = fileTables();
  std::lock_guard<std::mutex> guard(tables.lock);
  CloseDescriptor(ArgS32(call, 1));
  return 0;
}

}  // namespace ps4
