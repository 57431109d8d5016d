// Every benchmark here reports its figures as ratios against a baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Prints "ratio <name> <x.xx> (target <= <t>)" for a ratio the benchmark measured itself.
inline void PrintRatioFigure(const char* name, double ratio, double target) {
  std::printf("ratio %s %.2f (target <= %g)\n", name, ratio, target);
}

// Keeps each run's CPU time per iteration so that main can print ratios after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) nanoseconds_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double Nanoseconds(const std::string& name) const {
    auto found = nanoseconds_.find(name);
    return found == nanoseconds_.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> nanoseconds_;
};

// Prints "label: measured ns vs baseline ns, ratio Nx", each time divided by operationsPerRun.
inline void PrintRatio(const RatioReporter& reporter, const char* label, const char* measured,
                       const char* baseline, double operationsPerRun = 1.0) {
  double value = reporter.Nanoseconds(measured) / operationsPerRun;
  double base = reporter.Nanoseconds(baseline) / operationsPerRun;
  if (value > 0 && base > 0) {
    std::printf("%s: %.2f ns vs %.2f ns, ratio %.2fx\n", label, value, base, value / base);
  }
}

// Runs the registered benchmarks, then prints the ratios the caller asks for.
template <typename PrintRatios>
int RunBenchmarksWithRatios(int argc, char** argv, PrintRatios printRatios) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
