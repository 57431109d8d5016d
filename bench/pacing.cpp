// How closely paced frames start on their deadline on the real clock, and what the wait costs:
// 300 waits of one 60 Hz period, with the runtime's sleep-then-spin wait. Lateness is reported as
// a share of the period, the processor time as a share of the wall time.
#include "gpu/pacing.h"

#include <time.h>

#include <algorithm>
#include <vector>

#include "bench/ratio_reporter.h"
#include "guest/threads.h"

namespace {

constexpr int kWaits = 300;
constexpr uint32_t kFlipRate60 = 60;
constexpr int32_t kPresentationLimit = 60;

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  auto index = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

}  // namespace

int main() {
  const ps4::PacingHost& host = ps4::HostPacing();
  ps4::SimulationPacing pacing;
  ps4::PresentLimiter limiter;
  double period = static_cast<double>(ps4::FlipPeriodMicros(kFlipRate60));
  std::vector<double> lateness;
  lateness.reserve(kWaits);

  uint64_t wallStart = ps4::RuntimeMonotonicMicros();
  double cpuStart = CpuSeconds();
  for (int i = 0; i < kWaits; ++i) {
    ps4::AdvanceDeadline(pacing, host, kFlipRate60, 0);
    ps4::WaitForDeadline(pacing, host, limiter, kPresentationLimit);
    lateness.push_back(static_cast<double>(ps4::RuntimeMonotonicMicros() - pacing.deadline));
  }
  double wall = static_cast<double>(ps4::RuntimeMonotonicMicros() - wallStart) * 1e-6;
  double cpu = CpuSeconds() - cpuStart;

  PrintFigureLine("pacing_lateness_median", Percentile(lateness, 0.5) / period, 3);
  PrintFigureLine("pacing_lateness_p99", Percentile(lateness, 0.99) / period, 3);
  PrintFigureLine("pacing_cpu_per_wall", cpu / wall, 2);
  return 0;
}
