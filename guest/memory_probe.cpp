// The readability test: the probe cache first, then what the runtime knows about its own
// mappings, and only for memory it did not map itself a probe through the kernel.
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "guest/loader.h"
#include "guest/memory.h"
#include "guest/memory_internal.h"

namespace ps4 {
namespace {

// x86-64 user space ends at 2^47; an address range reaching past it is never guest memory.
constexpr uint64_t kUserSpaceTop = 0x800000000000;
// Remote pieces per probe system call; Linux accepts up to 1024.
constexpr size_t kProbePiecesPerCall = 256;

thread_local ProbeRange t_ownStack = {};

uint64_t PageFloor(uint64_t address) {
  return address & ~(kGuestPageSize - 1);
}

uint64_t PageCeiling(uint64_t address) {
  return PageFloor(address + kGuestPageSize - 1);
}

size_t ProbeCacheIndex(uint64_t address) {
  return ((address >> 12) * 0xFFFFFFF1ull) % kProbeCacheSize;
}

bool Contains(const ProbeRange& range, uint64_t address) {
  return range.begin <= address && address < range.end;
}

KnownRegion Readable(ProbeRange range, bool cacheable) {
  return {RegionKnowledge::kReadable, range, cacheable};
}

KnownRegion FindImageRegion(uint64_t address) {
  auto base = reinterpret_cast<uint64_t>(guestImageBase());
  ProbeRange image = {base, base + guestImageSpan()};
  if (base == 0 || !Contains(image, address)) return {};
  return Readable(image, true);
}

KnownRegion FindKnownRegion(uint64_t address, uint64_t end) {
  KnownRegion region = FindImageRegion(address);
  if (region.knowledge == RegionKnowledge::kUnknown) region = FindDirectMemoryRegion(address, end);
  if (region.knowledge == RegionKnowledge::kUnknown && Contains(t_ownStack, address)) {
    region = Readable(t_ownStack, true);
  }
  if (region.knowledge == RegionKnowledge::kUnknown) region = FindGuestHeapRegion(address);
  return region;
}

// Reads one byte of every page in [begin, end) through the kernel, which reports a fault as a
// short read instead of a signal. Untouched pages come back as zeros, as a read would see them.
bool ProbePages(uint64_t begin, uint64_t end) {
  char sink[kProbePiecesPerCall];
  iovec pieces[kProbePiecesPerCall];
  uint64_t page = PageFloor(begin);
  while (page < end) {
    size_t count = 0;
    for (; count < kProbePiecesPerCall && page < end; ++count, page += kGuestPageSize) {
      pieces[count] = {reinterpret_cast<void*>(std::max(page, begin)), 1};
    }
    iovec local = {sink, count};
    if (process_vm_readv(getpid(), &local, 1, pieces, count, 0) != static_cast<ssize_t>(count)) {
      return false;
    }
  }
  return true;
}

// Protection is per page, so every page the probe touched is readable as a whole; caching whole
// pages spares the next test a little further along the same page another system call.
KnownRegion ProbeRegion(uint64_t address, uint64_t end) {
  if (!ProbePages(address, end)) return {RegionKnowledge::kUnreadable, {}, false};
  return Readable({PageFloor(address), PageCeiling(end)}, true);
}

}  // namespace

bool isGuestRangeReadable(const void* pointer, uint64_t length) {
  auto address = reinterpret_cast<uint64_t>(pointer);
  if (address == 0) return false;
  if (length == 0) return true;
  uint64_t end = 0;
  if (__builtin_add_overflow(address, length, &end) || end > kUserSpaceTop) return false;
  ProbeRange& cached = currentGuestCallState().probeCache[ProbeCacheIndex(address)];
  if (cached.begin <= address && end <= cached.end) return true;
  for (uint64_t cursor = address; cursor < end;) {
    KnownRegion region = FindKnownRegion(cursor, end);
    if (region.knowledge == RegionKnowledge::kUnknown) region = ProbeRegion(cursor, end);
    if (region.knowledge != RegionKnowledge::kReadable) return false;
    if (cursor == address && region.range.end >= end && region.cacheable) cached = region.range;
    cursor = region.range.end;
  }
  return true;
}

bool GuestTextPrefixLength(const char* text, size_t limit, size_t* length) {
  if (text == nullptr) return false;
  // Page by page, and never past the limit: a text may end (or be cut) just before memory that
  // cannot be read.
  size_t scanned = 0;
  while (scanned < limit) {
    const char* chunk = text + scanned;
    size_t pageRest = kGuestPageSize - reinterpret_cast<uint64_t>(chunk) % kGuestPageSize;
    size_t chunkLength = std::min(pageRest, limit - scanned);
    if (!isGuestRangeReadable(chunk, chunkLength)) return false;
    const void* terminator = memchr(chunk, '\0', chunkLength);
    if (terminator != nullptr) {
      *length = scanned + static_cast<size_t>(static_cast<const char*>(terminator) - chunk);
      return true;
    }
    scanned += chunkLength;
  }
  *length = limit;
  return true;
}

bool GuestStringLength(const char* text, size_t* length, size_t maxLength) {
  size_t limit = maxLength == SIZE_MAX ? SIZE_MAX : maxLength + 1;
  size_t found = 0;
  if (!GuestTextPrefixLength(text, limit, &found) || found > maxLength) return false;
  *length = found;
  return true;
}

void SetGuestStackRange(const void* begin, uint64_t length) {
  auto address = reinterpret_cast<uint64_t>(begin);
  t_ownStack = {address, address + length};
}

void ClearProbeCache() {
  GuestCallState& state = currentGuestCallState();
  std::fill(std::begin(state.probeCache), std::end(state.probeCache), ProbeRange{});
}

}  // namespace ps4
