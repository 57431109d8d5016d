// The command processor's walk against copying the same bytes, and a frame of draws walked with
// the register snapshots its draws carry against the same walk without them.
#include "gpu/pm4.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/ratio_reporter.h"
#include "gpu/gnm.h"
#include "tests/gpu/fake_guest_memory.h"

namespace {

constexpr uint32_t kSetContextReg = 0x69, kSetShReg = 0x76, kDrawIndexAuto = 0x2D;
constexpr uint32_t kDrawsPerFrame = 2000;

void AppendSet(std::vector<uint32_t>& dwords, uint32_t opcode, uint32_t offset, uint32_t values,
               uint32_t seed) {
  dwords.push_back(0xC0000000 | values << 16 | opcode << 8);
  dwords.push_back(offset);
  for (uint32_t k = 0; k < values; ++k) dwords.push_back(seed * 2654435761u + k);
}

// What one draw's state changes look like: both shaders bound as GNM binds them, their user data
// (resource descriptors) and a few context registers.
void AppendDrawState(std::vector<uint32_t>& dwords, uint32_t draw) {
  AppendSet(dwords, kSetShReg, 0x48, 2, draw);  // VS program
  AppendSet(dwords, kSetShReg, 0x4A, 2, draw);
  AppendSet(dwords, kSetContextReg, 0x207, 1, draw);
  AppendSet(dwords, kSetContextReg, 0x1B1, 1, draw);
  AppendSet(dwords, kSetContextReg, 0x1C3, 1, draw);
  dwords.resize(dwords.size() + 12);
  ps4::WriteNopFiller(&dwords[dwords.size() - 12], 12);
  AppendSet(dwords, kSetShReg, 0x08, 2, draw);  // PS program
  AppendSet(dwords, kSetShReg, 0x0A, 2, draw);
  AppendSet(dwords, kSetContextReg, 0x1C4, 2, draw);
  AppendSet(dwords, kSetContextReg, 0x1B3, 2, draw);
  AppendSet(dwords, kSetContextReg, 0x203, 1, draw);
  AppendSet(dwords, kSetShReg, 0x4C, 8, draw);        // VS user data
  AppendSet(dwords, kSetShReg, 0x0C, 8, draw);        // PS user data
  AppendSet(dwords, kSetContextReg, 0x105, 4, draw);  // blend constants
}

// SET packets of 1 to 16 values into all four spaces, as a title's state blocks come.
std::vector<uint32_t> RegisterPackets() {
  std::vector<uint32_t> dwords;
  const uint32_t spaces[] = {0x68, 0x69, 0x76, 0x79};
  for (uint32_t packet = 0; dwords.size() * 4 < 230 * 1024; ++packet) {
    AppendSet(dwords, spaces[packet % 4], (packet * 37) % 4000, 1 + packet % 16, packet);
  }
  return dwords;
}

std::vector<uint32_t> Frame() {
  std::vector<uint32_t> dwords;
  for (uint32_t draw = 0; draw < kDrawsPerFrame; ++draw) {
    AppendDrawState(dwords, draw);
    dwords.push_back(0xC0000000 | kDrawIndexAuto << 8);
    dwords.push_back(6);
  }
  return dwords;
}

// One processor walking its own copy of a buffer, as a step for RunInTurns.
class Walker {
 public:
  Walker(const std::vector<uint32_t>& dwords, bool snapshots)
      : buffer_{ps4::test::FakeGuestMemory::kWindowBase, dwords.size() * 4} {
    memory_->Store(buffer_.address, dwords);
    processor_->captureRegisters = snapshots;
  }
  void operator()() {
    ps4::WalkSubmittedBuffers(*processor_, *memory_, {&buffer_, 1});
    benchmark::DoNotOptimize(processor_->registers.values[1][0]);
  }
  uint32_t Errors() const { return processor_->errors; }

 private:
  std::unique_ptr<ps4::test::FakeGuestMemory> memory_ =
      std::make_unique<ps4::test::FakeGuestMemory>();
  std::unique_ptr<ps4::CommandProcessor> processor_ = std::make_unique<ps4::CommandProcessor>();
  ps4::Pm4Buffer buffer_;
};

using PageAlignedDwords = std::unique_ptr<uint32_t[], decltype(&free)>;

// Dwords at the start of a page of their own. The copy's speed depends on where its source and
// destination lie within their pages, which would otherwise follow from what was allocated before.
PageAlignedDwords AllocatePageAligned(size_t count) {
  size_t bytes = (count * sizeof(uint32_t) + 4095) / 4096 * 4096;
  return {static_cast<uint32_t*>(std::aligned_alloc(4096, bytes)), &free};
}

void WalkRegisterPacketsVsCopy(benchmark::State& state) {
  std::vector<uint32_t> packets = RegisterPackets();
  size_t bytes = packets.size() * sizeof(uint32_t);
  PageAlignedDwords source = AllocatePageAligned(packets.size());
  PageAlignedDwords destination = AllocatePageAligned(packets.size());
  memcpy(source.get(), packets.data(), bytes);
  auto copy = [&] {
    memcpy(destination.get(), source.get(), bytes);
    benchmark::DoNotOptimize(destination.get());
    benchmark::ClobberMemory();
  };
  Walker walk(packets, true);
  RunInTurns(state, walk, copy);
  if (walk.Errors() != 0) state.SkipWithError("the walk met errors");
}

void WalkFrameWithVsWithoutSnapshots(benchmark::State& state) {
  std::vector<uint32_t> frame = Frame();
  Walker withSnapshots(frame, true), withoutSnapshots(frame, false);
  RunInTurns(state, withSnapshots, withoutSnapshots);
  if (withSnapshots.Errors() + withoutSnapshots.Errors() != 0) {
    state.SkipWithError("the walk met errors");
  }
}

BENCHMARK(WalkRegisterPacketsVsCopy);
BENCHMARK(WalkFrameWithVsWithoutSnapshots);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& reporter) {
    PrintRatioLineInTurns(reporter, "pm4_walk_vs_memcpy", "WalkRegisterPacketsVsCopy", 8);
    PrintRatioLineInTurns(reporter, "pm4_capture_vs_walk", "WalkFrameWithVsWithoutSnapshots", 1.5);
  });
}
