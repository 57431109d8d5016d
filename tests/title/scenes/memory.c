/* Guest memory as the title uses it: heap blocks from every allocator, realloc, and the
   direct-memory arena with its physical addresses and mappings. */
#include "demo.h"

DEMO_SCENE("memory", run_memory);

enum {
  /* The result that every failing map here is expected to return. */
  kMapFailed = (int32_t)0x80020016,
  kProtReadWrite = 0x32,
};

/* A 2 GiB arena; a mapping must land at 256 GiB plus a multiple of 2 GiB, below 512 GiB. */
static const uint64_t kArenaSize = 0x80000000ull;
static const uint64_t kArenaFirst = 0x4000000000ull;
static const uint64_t kArenaLimit = 0x8000000000ull;

static bool is_aligned(const void* block, uintptr_t alignment) {
  /* alignment must be a power of two for the mask to work: 16 gives the mask 0xF. */
  return ((uintptr_t)block & (alignment - 1)) == 0;
}

static void fill(uint8_t* bytes, size_t length, uint8_t seed) {
  /* Byte i holds seed + i modulo 256: seed 250 gives 250 ... 255, 0, 1. */
  for (size_t i = 0; i < length; ++i) bytes[i] = (uint8_t)(seed + i);
}

static bool holds(const uint8_t* bytes, size_t length, uint8_t seed) {
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] != (uint8_t)(seed + i)) return false;
  }
  return true;
}

static void check_heap(void) {
  /* Two zero-size requests must each return a block, and not the same one. */
  void* first = ps_malloc(demo_opaque(0));
  void* second = ps_malloc(demo_opaque(0));
  DEMO_EXPECT("malloc-zero", first && second && first != second, "%p %p", first, second);
  ps_free(first);
  ps_free(second);

  uint8_t* object = ps_operator_new(24);
  uint8_t* array = ps_operator_new_array(4096);
  DEMO_EXPECT("new-aligned", object && array && is_aligned(object, 16) && is_aligned(array, 16),
              "%p %p", (void*)object, (void*)array);
  fill(array, 4096, 3);
  DEMO_EXPECT("new-writable", holds(array, 4096, 3), "array lost its bytes");
  ps_operator_delete(object);
  /* Memory from operator new[] is released with ps_free, and freeing null must simply return. */
  ps_free(array);
  ps_free(0);

  /* A null block makes realloc allocate 100 fresh bytes. */
  uint8_t* block = ps_realloc(0, 100);
  fill(block, 100, 9);
  /* Growing to 1 MiB must keep the first 100 bytes; the later shrink to 10 must keep the first 10. */
  uint8_t* grown = ps_realloc(block, 1 << 20);
  DEMO_EXPECT("realloc-grow", grown && holds(grown, 100, 9), "contents lost moving to %p",
              (void*)grown);
  uint8_t* shrunk = ps_realloc(grown, 10);
  DEMO_EXPECT("realloc-shrink", shrunk && holds(shrunk, 10, 9), "contents lost shrinking");
  ps_free(shrunk);
}

static ps_off_t allocate_direct(size_t length, size_t alignment) {
  ps_off_t physical = -1;
  int32_t result =
      ps_sceKernelAllocateDirectMemory(0, (ps_off_t)kArenaSize, length, alignment, 3, &physical);
  /* Returns -2 for a failed call, kept apart from the -1 that the out value starts with. */
  return result == 0 ? physical : -2;
}

static void check_direct_allocation(void) {
  void* early = 0;
  /* Mapping before any allocation must fail. */
  DEMO_EXPECT_EQ("map-before-alloc",
                 ps_sceKernelMapDirectMemory(&early, 0x1000, kProtReadWrite, 0, 0, 0), kMapFailed);
  DEMO_EXPECT_EQ("direct-size", ps_sceKernelGetDirectMemorySize(), kArenaSize);
  /* Allocations are placed one after another from offset 0: 0, 0x10000, then 0x20000. */
  DEMO_EXPECT_EQ("direct-first", allocate_direct(0x10000, 0), 0);
  DEMO_EXPECT_EQ("direct-second", allocate_direct(0x10000, 0), 0x10000);
  DEMO_EXPECT_EQ("direct-page", allocate_direct(0x1000, 0), 0x20000);
  /* A 2 MiB alignment jumps from 0x21000 to 0x200000. */
  DEMO_EXPECT_EQ("direct-aligned", allocate_direct(0x1000, 0x200000), 0x200000);
  DEMO_EXPECT_EQ("direct-exhausted", allocate_direct(kArenaSize, 0), 0);
  /* Expected right after the aligned page, at 0x201000, rather than in the gap from 0x21000. */
  DEMO_EXPECT_EQ("direct-after-exhausted", allocate_direct(0x3000, 0), 0x201000);
}

static void check_direct_mapping(void) {
  void* address = 0;
  int32_t result = ps_sceKernelMapDirectMemory(&address, 0x20000, kProtReadWrite, 0, 0, 0);
  uintptr_t base = (uintptr_t)address;
  DEMO_EXPECT("map-arena",
              result == 0 && base >= kArenaFirst && base < kArenaLimit &&
                  (base - kArenaFirst) % kArenaSize == 0,
              "result %d address %p", result, address);
  if (result != 0) return;
  fill(address, 0x20000, 77);

  void* again = 0;
  /* Mapping offset 0 again must return the same address and keep the bytes written. */
  result = ps_sceKernelMapDirectMemory(&again, 0x20000, kProtReadWrite, 0, 0, 0);
  DEMO_EXPECT("map-twice", result == 0 && again == address && holds(address, 0x20000, 77),
              "result %d address %p", result, again);

  void* inner = 0;
  result = ps_sceKernelMapDirectMemory(&inner, 0x1000, kProtReadWrite, 0, 0x200000, 0);
  /* Arena offset 0x200000 lands 0x200000 past base, so virtual and arena offsets differ by one
     fixed distance. */
  DEMO_EXPECT("map-offset", result == 0 && (uintptr_t)inner == base + 0x200000, "%p", inner);

  void* outside = 0;
  /* Starting at arena size less 0x1000, a 0x2000 length ends 0x1000 past the arena. */
  DEMO_EXPECT_EQ("map-outside",
                 ps_sceKernelMapDirectMemory(&outside, 0x2000, kProtReadWrite, 0,
                                             (ps_off_t)(kArenaSize - 0x1000), 0),
                 kMapFailed);
  /* A length of (size_t)-1 plus offset 0x1000 wraps around. */
  DEMO_EXPECT_EQ("map-overflow",
                 ps_sceKernelMapDirectMemory(&outside, (size_t)-1, kProtReadWrite, 0, 0x1000, 0),
                 kMapFailed);

  /* A result pointer into a reserved page that was never mapped is skipped, not written. */
  ps_off_t* unmapped = (ps_off_t*)(base + 0x100000);
  DEMO_EXPECT_EQ("unmapped-result", ps_sceKernelAllocateDirectMemory(0, 0, 0x1000, 0, 0, unmapped),
                 0);
  /* Unmaps only the first page of the first mapping. */
  DEMO_EXPECT_EQ("munmap", ps_munmap(address, 0x1000), 0);
}

static void run_memory(void) {
  check_heap();
  check_direct_allocation();
  check_direct_mapping();
}
