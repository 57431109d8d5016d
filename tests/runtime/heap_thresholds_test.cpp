// The heap keeps giving freed memory at its top back after a large mapped block was freed.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/startup.h"
#include "sanitizer_skip.h"

namespace ps4 {
namespace {

// Written through and escaped, so that the compiler cannot drop the allocation.
void* Touched(size_t bytes) {
  void* block = malloc(bytes);
  if (block != nullptr) memset(block, 0x5A, bytes);
  asm volatile("" : : "r"(block) : "memory");
  return block;
}

// 4 MiB of 64 KiB blocks freed after an 8 MiB block: with glibc's raised thresholds the freed
// blocks would stay at the top of the heap (4 MiB releasable); fixed, about 128 KiB stay.
bool TopIsGivenBackAfterABigFree() {
  FixHeapThresholds();
  free(Touched(8 << 20));
  std::vector<void*> blocks;
  for (int i = 0; i < 64; ++i) blocks.push_back(Touched(64 << 10));
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) free(*block);
  return mallinfo2().keepcost < (1u << 20);
}

TEST(HeapThresholds, StayFixedAfterAMappedBlockIsFreed) {
  QUELMAR_SKIP_UNDER_ASAN("the sanitizer's allocator replaces glibc's");
  EXPECT_EXIT(_exit(TopIsGivenBackAfterABigFree() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ps4
