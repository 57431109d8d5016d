// Every benchmark here reports its figures as ratios against a baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Keeps each run's CPU time per iteration so that main can print ratios after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal: its escapes would otherwise stand before the ratio lines that
  // scripts read.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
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

// Prints one figure the way every benchmark reports its targets: "ratio <name> <x.xx> (target <=
// <t>)".
inline void PrintRatioLine(const char* name, double value, double target) {
  std::printf("ratio %s %.2f (target <= %g)\n", name, value, target);
}

// Prints "ratio <name> <x.xx> (target <= <t>)": the measured time over the baseline's, each
// per iteration, against the target the benchmark must stay within.
inline void PrintRatioLine(const RatioReporter& reporter, const char* name, const char* measured,
                           const char* baseline, double target) {
  double value = reporter.Nanoseconds(measured);
  double base = reporter.Nanoseconds(baseline);
  if (value > 0 && base > 0) PrintRatioLine(name, value / base, target);
}

// Prints "ratio <name> <value>" for a figure that is itself a ratio and has no fixed target.
inline void PrintFigureLine(const char* name, double value, int decimals) {
  std::printf("ratio %s %.*f\n", name, decimals, value);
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
