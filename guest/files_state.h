// Shared between the file family's sources: the file tables, guest text reading and the handlers
// the slot bindings list.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "guest/dispatch.h"

namespace ps4 {

constexpr int kDescriptorCount = 64;
constexpr int kFirstGuestDescriptor = 3;
constexpr int kFiosOpCount = 128;  // record 0 is never handed out

struct FiosOp {
  bool busy = false;
  uint64_t requestCount = 0;
  uint64_t actualCount = 0;
};

// Everything the file-table lock guards. Lock order: while holding it, code may take the guest
// heap's lock (readability checks of guest buffers and out-pointers) and the user directory's
// lock (the default save folder), and nothing else; neither of those is ever held while the
// file-table lock is taken, so no cycle can form. Keep it that way.
struct FileTables {
  std::mutex lock;
  std::array<FILE*, kDescriptorCount> descriptors{};
  std::array<FiosOp, kFiosOpCount> fiosOps{};
  std::string saveMountDir;
};
FileTables& fileTables();

// Callers hold the file-table lock.
bool isGuestDescriptor(int64_t descriptor);
FILE* OpenDescriptorStream(int64_t descriptor);
// The first free descriptor from 3 now holds the stream; -1 when none is free.
int StoreDescriptor(FILE* stream);
void CloseDescriptor(int64_t descriptor);

// Answered by every call that looks for a file that is not there.
constexpr uint64_t kNoSuchFile = 0x80020002;

constexpr size_t kMaxGuestPathLength = 4096;
// A NUL-terminated guest text of at most maxLength bytes, read without faulting.
std::optional<std::string> ReadGuestText(const char* text, size_t maxLength);
// The text argument n, where a null pointer counts as empty text.
std::optional<std::string> TextArg(const GuestCall& call, int n, size_t maxLength);
// The host path for a guest path argument: a null pointer counts as an empty path; an unreadable
// path, or one that escapes its root, gives nothing.
std::optional<std::string> TranslatedPathArg(const GuestCall& call, int n);

// The folder part of a host path ("." when there is none).
std::string ParentFolder(const std::string& path);

// Host stream mode for a guest "fopen" mode: binary unless text mode was asked for explicitly.
std::string HostStreamMode(const std::string& guestMode);
// True when the stream came from the guest's "fopen" and is still open.
bool isRegisteredStream(FILE* stream);

// Handlers, by family.
uint64_t GuestFopen(const GuestCall& call);
uint64_t GuestFclose(const GuestCall& call);
uint64_t GuestFread(const GuestCall& call);
uint64_t GuestFwrite(const GuestCall& call);
uint64_t GuestFseek(const GuestCall& call);
uint64_t GuestFtell(const GuestCall& call);
uint64_t GuestRemove(const GuestCall& call);
uint64_t GuestMkdir(const GuestCall& call);
uint64_t GuestStat(const GuestCall& call);

uint64_t KernelOpen(const GuestCall& call);
uint64_t PosixOpen(const GuestCall& call);
uint64_t KernelRead(const GuestCall& call);
uint64_t PosixRead(const GuestCall& call);
uint64_t KernelWrite(const GuestCall& call);
uint64_t DescriptorSeek(const GuestCall& call);
uint64_t DescriptorClose(const GuestCall& call);

uint64_t FiosFHOpen(const GuestCall& call);
uint64_t FiosFHPread(const GuestCall& call);
uint64_t FiosFHClose(const GuestCall& call);
uint64_t FiosOpIsDone(const GuestCall& call);
uint64_t FiosOpGetActualCount(const GuestCall& call);
uint64_t FiosOpGetRequestCount(const GuestCall& call);
uint64_t FiosOpDelete(const GuestCall& call);
uint64_t FiosTimeGetCurrent(const GuestCall& call);
uint64_t FiosNanosecondsToTime(const GuestCall& call);

uint64_t SaveDataMount(const GuestCall& call);

// Reset and exit steps of the stream registry.
void CloseRegisteredStreams();
void FlushRegisteredStreams();

}  // namespace ps4
