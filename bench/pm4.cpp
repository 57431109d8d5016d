// The command processor's walk against copying the same bytes, and a frame of draws walked with
// the register snapshots its draws carry against the same walk without them.
#include "gpu/pm4.h"

#include <benchmark/benchmark.h>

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

void RunWalks(benchmark::State& state, const std::vector<uint32_t>& dwords, bool snapshots = true) {
  using ps4::test::FakeGuestMemory;
  auto memory = std::make_unique<FakeGuestMemory>();
  memory->Store(FakeGuestMemory::kWindowBase, dwords);
  auto processor = std::make_unique<ps4::CommandProcessor>();
  processor->captureRegisters = snapshots;
  ps4::Pm4Buffer buffer{FakeGuestMemory::kWindowBase, dwords.size() * 4};
  for (auto _ : state) {
    ps4::WalkSubmittedBuffers(*processor, *memory, {&buffer, 1});
    benchmark::DoNotOptimize(processor->registers.values[1][0]);
  }
  if (processor->errors != 0) state.SkipWithError("the walk met errors");
}

void CopyRegisterPackets(benchmark::State& state) {
  std::vector<uint32_t> source = RegisterPackets();
  std::vector<uint32_t> destination(source.size());
  for (auto _ : state) {
    memcpy(destination.data(), source.data(), source.size() * 4);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
}

void WalkRegisterPackets(benchmark::State& state) {
  RunWalks(state, RegisterPackets());
}

void WalkFrameWithoutSnapshots(benchmark::State& state) {
  RunWalks(state, Frame(), false);
}

void WalkFrameWithSnapshots(benchmark::State& state) {
  RunWalks(state, Frame());
}

BENCHMARK(CopyRegisterPackets);
BENCHMARK(WalkRegisterPackets);
BENCHMARK(WalkFrameWithoutSnapshots);
BENCHMARK(WalkFrameWithSnapshots);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& reporter) {
    PrintRatioLine(reporter, "pm4_walk_vs_memcpy", "WalkRegisterPackets", "CopyRegisterPackets", 8);
    PrintRatioLine(reporter, "pm4_capture_vs_walk", "WalkFrameWithSnapshots",
                   "WalkFrameWithoutSnapshots", 1.5);
  });
}
