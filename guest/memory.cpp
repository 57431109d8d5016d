// The guest heap: every live block the title allocated, over the host allocator, so the guest
// reset can give all of them back at once and the readability test knows them.
#include "guest/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#include "guest/memory_internal.h"

namespace ps4 {
namespace {

constexpr uint64_t kHeapAlignment = 16;

struct GuestHeap {
  std::mutex lock;
  std::map<uint64_t, uint64_t> blocks;  // address -> size the guest asked for
};

GuestHeap& Heap() {
  static GuestHeap heap;
  return heap;
}

uint64_t GuestHeapAllocate(uint64_t size) {
  uint64_t rounded = 0;
  size = std::max<uint64_t>(size, 1);
  if (__builtin_add_overflow(size, kHeapAlignment - 1, &rounded)) return 0;
  rounded &= ~(kHeapAlignment - 1);
  void* block = std::aligned_alloc(kHeapAlignment, rounded);
  if (block == nullptr) return 0;
  auto address = reinterpret_cast<uint64_t>(block);
  GuestHeap& heap = Heap();
  try {
    std::lock_guard guard(heap.lock);
    heap.blocks.emplace(address, size);
  } catch (const std::bad_alloc&) {
    std::free(block);
    return 0;
  }
  return address;
}

// The block's size, or 0 when the address is no live block.
uint64_t GuestHeapBlockSize(uint64_t address) {
  GuestHeap& heap = Heap();
  std::lock_guard guard(heap.lock);
  auto found = heap.blocks.find(address);
  return found == heap.blocks.end() ? 0 : found->second;
}

// Pointers the heap never handed out are left alone: giving them to the host allocator would
// corrupt it.
void GuestHeapFree(uint64_t address) {
  GuestHeap& heap = Heap();
  {
    std::lock_guard guard(heap.lock);
    if (heap.blocks.erase(address) == 0) return;
  }
  std::free(reinterpret_cast<void*>(address));
}

uint64_t GuestHeapReallocate(uint64_t address, uint64_t size) {
  if (address == 0) return GuestHeapAllocate(size);
  uint64_t oldSize = GuestHeapBlockSize(address);
  if (oldSize == 0) return 0;
  uint64_t moved = GuestHeapAllocate(size);
  if (moved == 0) return 0;
  std::memcpy(reinterpret_cast<void*>(moved), reinterpret_cast<const void*>(address),
              std::min(oldSize, std::max<uint64_t>(size, 1)));
  GuestHeapFree(address);
  return moved;
}

uint64_t HandleAllocate(const GuestCall& call) {
  return GuestHeapAllocate(ArgU64(call, 1));
}

uint64_t HandleFree(const GuestCall& call) {
  if (ArgU64(call, 1) != 0) GuestHeapFree(ArgU64(call, 1));
  return 0;
}

uint64_t HandleReallocate(const GuestCall& call) {
  return GuestHeapReallocate(ArgU64(call, 1), ArgU64(call, 2));
}

constexpr SlotBinding kMemoryBindings[] = {
    {0, HandleFree},                    // free
    {3, HandleAllocate},                // malloc
    {13, HandleAllocate},               // operator new
    {14, HandleFree},                   // operator delete
    {16, HandleAllocate},               // operator new[]
    {151, HandleReallocate},            // realloc
    {410, HandleGetDirectMemorySize},   // sceKernelGetDirectMemorySize
    {411, HandleAllocateDirectMemory},  // sceKernelAllocateDirectMemory
    {412, HandleMapDirectMemory},       // sceKernelMapDirectMemory
};

}  // namespace

std::span<const SlotBinding> MemorySlotBindings() {
  return kMemoryBindings;
}

KnownRegion FindGuestHeapRegion(uint64_t address) {
  GuestHeap& heap = Heap();
  std::lock_guard guard(heap.lock);
  auto after = heap.blocks.upper_bound(address);
  if (after == heap.blocks.begin()) return {};
  auto block = std::prev(after);
  if (address >= block->first + block->second) return {};
  // Another thread may free the block at any time, so it never enters a probe cache.
  return {RegionKnowledge::kReadable, {block->first, block->first + block->second}, false};
}

bool ResetGuestHeap() {
  std::map<uint64_t, uint64_t> released;
  {
    GuestHeap& heap = Heap();
    std::lock_guard guard(heap.lock);
    released.swap(heap.blocks);
  }
  for (const auto& [address, size] : released) std::free(reinterpret_cast<void*>(address));
  return true;
}

}  // namespace ps4
