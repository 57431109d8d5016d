// The guest's snprintf (argument walk over the register frame, one host call per conversion,
// the destination tested before it is written) against the host's snprintf of the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/ratio_reporter.h"
#include "guest/clib.h"

namespace {

// ClibSlotBindings is searched for this slot; SnprintfHandler returns nullptr when no binding
// carries it.
constexpr uint32_t kSnprintfSlot = 26;
// Two strings, an int, a double and a hex int, so the guest handler walks both integer and
// floating registers and also the stack.
constexpr const char kFormat[] = "DEMO %s %s ok %d %5.2f %08x\n";

ps4::SlotHandler SnprintfHandler() {
  for (const ps4::SlotBinding& binding : ps4::ClibSlotBindings()) {
    if (binding.slot == kSnprintfSlot) return binding.handler;
  }
  return nullptr;
}

void GuestSnprintf(benchmark::State& state) {
  ps4::SlotHandler handler = SnprintfHandler();
  char buffer[256];
  ps4::GuestRegisterFrame frame = {};
  // Buffer, size, format and the three next integer-class arguments fill gpr 0 to 5, so the
  // seventh integer-class argument, 0xBEEF for %08x, has no register left and goes in the first
  // stack slot.
  uint64_t stack[4] = {0xBEEF, 0, 0, 0};
  frame.gpr[0] = reinterpret_cast<uint64_t>(buffer);
  frame.gpr[1] = sizeof buffer;
  frame.gpr[2] = reinterpret_cast<uint64_t>(kFormat);
  frame.gpr[3] = reinterpret_cast<uint64_t>("clib");
  frame.gpr[4] = reinterpret_cast<uint64_t>("width-precision");
  frame.gpr[5] = 42;
  double value = 3.14159;
  // The double travels alone in xmm[0], as the only floating argument.
  memcpy(frame.xmm[0], &value, sizeof value);
  ps4::GuestCall call{&frame, 0, stack};
  for (auto _ : state) benchmark::DoNotOptimize(handler(call));
}
BENCHMARK(GuestSnprintf);

void HostSnprintf(benchmark::State& state) {
  char buffer[256];
  const char* scene = "clib";
  const char* check = "width-precision";
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        snprintf(buffer, sizeof buffer, kFormat, scene, check, 42, 3.14159, 0xBEEF));
    // Marks the buffer writes as observed, so the host call cannot be dropped as dead.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(HostSnprintf);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& reporter) {
    PrintRatio(reporter, "guest snprintf vs host snprintf", "GuestSnprintf", "HostSnprintf");
  });
}
