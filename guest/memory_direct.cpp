// The direct-memory arena: one 2 GiB reservation at a fixed high address whose offsets the title
// uses as physical addresses; pages are committed when the title maps them.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <mutex>

#include "guest/memory.h"
#include "guest/memory_internal.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr uint64_t kArenaSize = 0x80000000;
constexpr uint64_t kArenaFirstAddress = 0x4000000000;
constexpr uint64_t kArenaAddressLimit = 0x8000000000;
constexpr uint64_t kArenaPages = kArenaSize / kGuestPageSize;
constexpr uint64_t kMapFailed = 0x80020016;

struct DirectMemoryArena {
  std::mutex lock;  // reservation, cursor and commits; the committed bits are read without it
  std::atomic<uint8_t*> base{nullptr};
  uint64_t cursor = 0;
  // One bit per page, read without the lock: committed pages, and the first page of every
  // mapping (a mapping is one region, as the readability test sees the arena).
  std::atomic<uint64_t> committed[kArenaPages / 64] = {};
  std::atomic<uint64_t> mappingStarts[kArenaPages / 64] = {};
};

DirectMemoryArena& Arena() {
  static DirectMemoryArena arena;
  return arena;
}

// The first free fixed address wins; a kernel that ignores the no-replace flag may hand back
// another address, which is given back and counted as a failure.
uint8_t* ReserveArena(int* error) {
  for (uint64_t address = kArenaFirstAddress; address + kArenaSize <= kArenaAddressLimit;
       address += kArenaSize) {
    void* wanted = reinterpret_cast<void*>(address);
    void* mapped = mmap(wanted, kArenaSize, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (mapped == wanted) return static_cast<uint8_t*>(mapped);
    *error = mapped == MAP_FAILED ? errno : EEXIST;
    if (mapped != MAP_FAILED) munmap(mapped, kArenaSize);
  }
  return nullptr;
}

bool EnsureArena(DirectMemoryArena& arena) {
  if (arena.base.load() != nullptr) return true;
  int error = 0;
  uint8_t* base = ReserveArena(&error);
  if (base == nullptr) {
    consolePrint("[direct] reserve of 0x%llx failed: %lu\n",
                 static_cast<unsigned long long>(kArenaSize), static_cast<unsigned long>(error));
    consoleFlush();
    return false;
  }
  arena.base.store(base);
  consolePrint("[direct] arena %p size 0x%llx\n", static_cast<void*>(base),
               static_cast<unsigned long long>(kArenaSize));
  consoleFlush();
  return true;
}

// The physical address for length bytes at the given alignment, or 0 when the arena is full.
uint64_t TakeFromCursor(DirectMemoryArena& arena, uint64_t length, uint64_t alignment) {
  uint64_t step = std::max(alignment, kGuestPageSize);
  uint64_t padded = 0;
  if (__builtin_add_overflow(arena.cursor, step - 1, &padded)) return 0;
  uint64_t candidate = padded - padded % step;
  uint64_t end = 0;
  if (__builtin_add_overflow(candidate, length, &end) || end > kArenaSize) return 0;
  arena.cursor = end;
  return candidate;
}

void SetPageBit(std::atomic<uint64_t>* bits, uint64_t page) {
  bits[page / 64].fetch_or(uint64_t{1} << (page % 64), std::memory_order_release);
}

void MarkMapping(DirectMemoryArena& arena, uint64_t firstPage, uint64_t endPage) {
  for (uint64_t page = firstPage; page < endPage; ++page) SetPageBit(arena.committed, page);
  if (firstPage < endPage) SetPageBit(arena.mappingStarts, firstPage);
}

bool IsCommitted(const DirectMemoryArena& arena, uint64_t page) {
  return (arena.committed[page / 64].load(std::memory_order_acquire) >> (page % 64)) & 1;
}

// The end of the mapping that holds page: the first later page that is uncommitted or starts
// another mapping, or limit.
uint64_t MappingEndPage(const DirectMemoryArena& arena, uint64_t page, uint64_t limit) {
  uint64_t next = page + 1;
  while (next < limit) {
    uint64_t word = next / 64;
    uint64_t inWord = 64 - next % 64;
    uint64_t continuing = arena.committed[word].load(std::memory_order_acquire) &
                          ~arena.mappingStarts[word].load(std::memory_order_acquire);
    auto run = static_cast<uint64_t>(std::countr_one(continuing >> (next % 64)));
    if (run < inWord) return std::min(next + run, limit);
    next += inWord;
  }
  return limit;
}

}  // namespace

uint64_t HandleGetDirectMemorySize(const GuestCall&) {
  return kArenaSize;
}

// Search range and memory type do not matter to the arena, and memory is never given back.
uint64_t HandleAllocateDirectMemory(const GuestCall& call) {
  uint64_t length = ArgU64(call, 3);
  uint64_t alignment = ArgU64(call, 4);
  uint64_t memoryType = ArgU64(call, 5);
  uint64_t physical = 0;
  {
    DirectMemoryArena& arena = Arena();
    std::lock_guard guard(arena.lock);
    if (EnsureArena(arena)) physical = TakeFromCursor(arena, length, alignment);
  }
  StoreGuestValue(ArgPtr<uint64_t>(call, 6), physical);
  consolePrint("[direct] alloc len=0x%llx align=0x%llx type=%llu -> phys=0x%llx\n",
               static_cast<unsigned long long>(length), static_cast<unsigned long long>(alignment),
               static_cast<unsigned long long>(memoryType),
               static_cast<unsigned long long>(physical));
  consoleFlush();
  return 0;
}

// Always read/write and never executable, wherever the title asked for it: the GPU data it maps
// here is read by the runtime, not run.
uint64_t HandleMapDirectMemory(const GuestCall& call) {
  uint64_t length = ArgU64(call, 2);
  uint64_t protection = ArgU64(call, 3);
  uint64_t physical = ArgU64(call, 5);
  DirectMemoryArena& arena = Arena();
  uint8_t* address = nullptr;
  {
    std::lock_guard guard(arena.lock);
    uint8_t* base = arena.base.load();
    uint64_t end = 0;
    if (base == nullptr || __builtin_add_overflow(physical, length, &end) || end > kArenaSize) {
      return kMapFailed;
    }
    uint64_t firstPage = physical / kGuestPageSize;
    uint64_t endPage = (end + kGuestPageSize - 1) / kGuestPageSize;
    if (mprotect(base + firstPage * kGuestPageSize, (endPage - firstPage) * kGuestPageSize,
                 PROT_READ | PROT_WRITE) != 0) {
      return kMapFailed;
    }
    MarkMapping(arena, firstPage, endPage);
    address = base + physical;
  }
  StoreGuestValue(ArgPtr<uint64_t>(call, 1), reinterpret_cast<uint64_t>(address));
  consolePrint("[direct] map phys=0x%llx len=0x%llx prot=0x%llx -> %p\n",
               static_cast<unsigned long long>(physical), static_cast<unsigned long long>(length),
               static_cast<unsigned long long>(protection), static_cast<void*>(address));
  consoleFlush();
  return 0;
}

KnownRegion FindDirectMemoryRegion(uint64_t address, uint64_t end) {
  const DirectMemoryArena& arena = Arena();
  auto base = reinterpret_cast<uint64_t>(arena.base.load(std::memory_order_acquire));
  if (base == 0 || address < base || address - base >= kArenaSize) return {};
  uint64_t page = (address - base) / kGuestPageSize;
  if (!IsCommitted(arena, page)) return {RegionKnowledge::kUnreadable, {}, false};
  uint64_t limit = std::min(
      (std::min(end, base + kArenaSize) - base + kGuestPageSize - 1) / kGuestPageSize, kArenaPages);
  uint64_t endPage = MappingEndPage(arena, page, limit);
  return {RegionKnowledge::kReadable,
          {base + page * kGuestPageSize, base + endPage * kGuestPageSize},
          true};
}

// The reservation stays, so mappings after the reset land at the same addresses as before.
bool ResetDirectMemory() {
  DirectMemoryArena& arena = Arena();
  std::lock_guard guard(arena.lock);
  uint8_t* base = arena.base.load();
  arena.cursor = 0;
  if (base == nullptr) return true;
  for (auto& word : arena.committed) word.store(0, std::memory_order_release);
  for (auto& word : arena.mappingStarts) word.store(0, std::memory_order_release);
  return mprotect(base, kArenaSize, PROT_NONE) == 0 &&
         madvise(base, kArenaSize, MADV_DONTNEED) == 0;
}

}  // namespace ps4
