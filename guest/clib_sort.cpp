// qsort with a fixed algorithm: the order of equal elements and the sequence of comparator calls
// are visible to the title and must be the same on both peers of a match, whatever the host's
// own qsort does. The comparator is guest code; nothing with a destructor may be alive while it
// runs, because a guest reset can leave that call for good.
#include <cstdlib>
#include <cstring>

#include "guest/clib_internal.h"
#include "guest/memory.h"

namespace ps4 {
namespace {

constexpr int64_t kInsertionSortLimit = 16;

struct SortJob {
  uint8_t* base;
  uint64_t size;
  uint64_t comparator;
  uint8_t* scratch;  // one element
};

uint8_t* Element(const SortJob& job, int64_t index) {
  return job.base + index * job.size;
}

int32_t Compare(const SortJob& job, const uint8_t* first, const uint8_t* second) {
  return static_cast<int32_t>(callGuest(job.comparator, reinterpret_cast<uint64_t>(first),
                                        reinterpret_cast<uint64_t>(second)));
}

void Swap(const SortJob& job, int64_t first, int64_t second) {
  memcpy(job.scratch, Element(job, first), job.size);
  memcpy(Element(job, first), Element(job, second), job.size);
  memcpy(Element(job, second), job.scratch, job.size);
}

// The element being inserted travels left by swaps, so the comparator always sees pointers into
// the guest's own array (a copy in host memory would have a different address on each peer).
void InsertionSort(const SortJob& job, int64_t low, int64_t high) {
  for (int64_t i = low + 1; i <= high; ++i) {
    for (int64_t j = i; j > low && Compare(job, Element(job, j - 1), Element(job, j)) > 0; --j) {
      Swap(job, j - 1, j);
    }
  }
}

// The middle element becomes the pivot at the end; returns the pivot's final index.
int64_t Partition(const SortJob& job, int64_t low, int64_t high) {
  Swap(job, low + (high - low) / 2, high);
  int64_t i = low;
  for (int64_t j = low; j < high; ++j) {
    if (Compare(job, Element(job, j), Element(job, high)) < 0) {
      if (i != j) Swap(job, i, j);
      ++i;
    }
  }
  if (i != high) Swap(job, i, high);
  return i;
}

// Recursion on the smaller side keeps the depth logarithmic.
void SortRange(const SortJob& job, int64_t low, int64_t high) {
  while (low < high) {
    if (high - low < kInsertionSortLimit) {
      InsertionSort(job, low, high);
      return;
    }
    int64_t pivot = Partition(job, low, high);
    if (pivot - low < high - pivot) {
      SortRange(job, low, pivot - 1);
      low = pivot + 1;
    } else {
      SortRange(job, pivot + 1, high);
      high = pivot - 1;
    }
  }
}

uint64_t Qsort(const GuestCall& call) {
  uint8_t* base = ArgPtr<uint8_t>(call, 1);
  uint64_t count = ArgU64(call, 2);
  uint64_t size = ArgU64(call, 3);
  uint64_t comparator = ArgU64(call, 4);
  if (base == nullptr || count <= 1 || size == 0 || comparator == 0) return 0;
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes) || !isGuestRangeReadable(base, bytes)) return 0;
  // Plain malloc: the scratch must not need a destructor (see above).
  auto* scratch = static_cast<uint8_t*>(malloc(size));
  if (scratch == nullptr) return 0;
  SortRange(SortJob{base, size, comparator, scratch}, 0, static_cast<int64_t>(count) - 1);
  free(scratch);
  return 0;
}

constexpr SlotBinding kSortBindings[] = {{152, Qsort}};

}  // namespace

std::span<const SlotBinding> ClibSortSlotBindings() {
  return kSortBindings;
}

}  // namespace ps4
