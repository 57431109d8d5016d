// The readability test on a cache hit against its two kinds of miss (memory the runtime mapped
// itself, memory only a kernel probe can judge), and a guest malloc/free pair against the host's.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdlib>

#include "bench/ratio_reporter.h"
#include "guest/memory.h"

namespace {

using ps4::GuestCall;
using ps4::GuestRegisterFrame;

constexpr uint64_t kPage = 4096;
// Pages 64 apart share a probe-cache entry, so testing them in turn misses every time.
constexpr uint64_t kCollidingStride = 64 * kPage;

// Returns nullptr when no memory binding has the slot.
ps4::SlotHandler Handler(uint32_t slot) {
  for (const ps4::SlotBinding& binding : ps4::MemorySlotBindings()) {
    if (binding.slot == slot) return binding.handler;
  }
  return nullptr;
}

// Places the arguments in gpr 0 upward in order, with an empty two-slot stack.
uint64_t CallHandler(ps4::SlotHandler handler, std::initializer_list<uint64_t> arguments) {
  GuestRegisterFrame frame = {};
  int index = 0;
  for (uint64_t argument : arguments) frame.gpr[index++] = argument;
  uint64_t stack[2] = {};
  return handler(GuestCall{&frame, 0, stack});
}

// Mapped once with host mmap, one stride plus one page long, so both the first page and the page
// one stride on exist. The result may be MAP_FAILED, which AlternateMisses checks.
uint8_t* HostPages() {
  static auto* pages =
      static_cast<uint8_t*>(mmap(nullptr, kCollidingStride + kPage, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  return pages;
}

uint8_t* ArenaPages() {
  // The same size obtained through slot handlers 411 and 412, the second given the physical value
  // the first wrote. If they fail, address stays 0 and the benchmark is skipped.
  static uint8_t* pages = [] {
    uint64_t physical = 0, address = 0;
    CallHandler(Handler(411),
                {0, 0, kCollidingStride + kPage, 0, 0, reinterpret_cast<uint64_t>(&physical)});
    CallHandler(Handler(412), {reinterpret_cast<uint64_t>(&address), kCollidingStride + kPage, 3, 0,
                               physical, 0});
    return reinterpret_cast<uint8_t*>(address);
  }();
  return pages;
}

void AlternateMisses(benchmark::State& state, uint8_t* pages) {
  if (pages == nullptr || pages == MAP_FAILED) {
    state.SkipWithError("no pages to test");
    return;
  }
  // Two pages one stride apart, so each test evicts the entry the other just filled.
  uint8_t* targets[2] = {pages, pages + kCollidingStride};
  size_t turn = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ps4::isGuestRangeReadable(targets[turn], 64));
    turn ^= 1;
  }
}

void CachedHit(benchmark::State& state) {
  uint8_t* pages = HostPages();
  // Fills the cache entry first, so that every timed test of the same page is a hit.
  ps4::isGuestRangeReadable(pages, 64);
  for (auto _ : state) benchmark::DoNotOptimize(ps4::isGuestRangeReadable(pages + 8, 64));
}

void MissOwnMapping(benchmark::State& state) {
  AlternateMisses(state, ArenaPages());
}
void MissKernelProbe(benchmark::State& state) {
  AlternateMisses(state, HostPages());
}

void HostMallocFree(benchmark::State& state) {
  for (auto _ : state) {
    void* block = std::malloc(64);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}

void GuestMallocFree(benchmark::State& state) {
  // A 64-byte block is taken from slot 3 and handed back to slot 0 in each iteration.
  ps4::SlotHandler allocate = Handler(3);
  ps4::SlotHandler release = Handler(0);
  for (auto _ : state) {
    uint64_t block = CallHandler(allocate, {64});
    benchmark::DoNotOptimize(block);
    CallHandler(release, {block});
  }
}

BENCHMARK(CachedHit);
BENCHMARK(MissOwnMapping);
BENCHMARK(MissKernelProbe);
BENCHMARK(HostMallocFree);
BENCHMARK(GuestMallocFree);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& reporter) {
    PrintRatio(reporter, "readability miss (own mapping) vs cached hit", "MissOwnMapping",
               "CachedHit");
    PrintRatio(reporter, "readability miss (kernel probe) vs cached hit", "MissKernelProbe",
               "CachedHit");
    PrintRatio(reporter, "guest malloc/free vs host malloc/free", "GuestMallocFree",
               "HostMallocFree");
  });
}
