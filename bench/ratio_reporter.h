// Every benchmark here reports its figures as ratios against a baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The counters a benchmark run in turns (RunInTurns) reports: each side's CPU time per call.
inline constexpr char kMeasuredNs[] = "measured_ns";
inline constexpr char kBaselineNs[] = "baseline_ns";

// Keeps each run's CPU time per iteration so that main can print ratios after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal: its escapes would otherwise stand before the ratio lines that
  // scripts read.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      nanoseconds_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      for (const auto& [counter, value] : run.counters) {
        counters_[run.benchmark_name()][counter] = value.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Nanoseconds(const std::string& name) const {
    auto found = nanoseconds_.find(name);
    return found == nanoseconds_.end() ? 0.0 : found->second;
  }
  double Counter(const std::string& name, const std::string& counter) const {
    auto run = counters_.find(name);
    if (run == counters_.end()) return 0.0;
    auto found = run->second.find(counter);
    return found == run->second.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> nanoseconds_;
  std::map<std::string, std::map<std::string, double>> counters_;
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

// The ratio line of two times, printed only when both were measured.
inline void PrintTimesRatioLine(const char* name, double value, double base, double target) {
  if (value > 0 && base > 0) PrintRatioLine(name, value / base, target);
}

// Prints "ratio <name> <x.xx> (target <= <t>)": the measured time over the baseline's, each
// per iteration, against the target the benchmark must stay within.
inline void PrintRatioLine(const RatioReporter& reporter, const char* name, const char* measured,
                           const char* baseline, double target) {
  PrintTimesRatioLine(name, reporter.Nanoseconds(measured), reporter.Nanoseconds(baseline), target);
}

// Prints "ratio <name> <x.xx> (target <= <t>)" for a benchmark run in turns: its measured side's
// time per call over its baseline's.
inline void PrintRatioLineInTurns(const RatioReporter& reporter, const char* name,
                                  const char* benchmark, double target) {
  PrintTimesRatioLine(name, reporter.Counter(benchmark, kMeasuredNs),
                      reporter.Counter(benchmark, kBaselineNs), target);
}

// Nanoseconds of this thread's CPU time.
inline double ThreadNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e9 + now.tv_nsec;
}

// CPU time of `calls` calls of step.
template <typename Step>
double TimeCalls(Step& step, int calls) {
  double start = ThreadNanoseconds();
  for (int k = 0; k < calls; ++k) step();
  return ThreadNanoseconds() - start;
}

// How many calls of step fill a turn of about two milliseconds, from a call after a first one that
// may still be setting up.
template <typename Step>
int CallsPerTurn(Step& step) {
  constexpr double kTurnNs = 2e6;
  step();
  return std::max(1, static_cast<int>(kTurnNs / std::max(1.0, TimeCalls(step, 1))));
}

// Runs measured and baseline in turns, a couple of milliseconds each, and reports each side's CPU
// time per call as the counters kMeasuredNs and kBaselineNs. On the shared machines this runs on,
// speed drifts by a third for tens of seconds at a time: two benchmarks run one after the other
// can fall on either side of such a change, while turns this short see the same machine. A turn is
// long enough that what one side leaves in the caches costs the other little.
template <typename Measured, typename Baseline>
void RunInTurns(benchmark::State& state, Measured& measured, Baseline& baseline) {
  int measuredCalls = CallsPerTurn(measured), baselineCalls = CallsPerTurn(baseline);
  double measuredNs = 0, baselineNs = 0;
  for (auto _ : state) {
    measuredNs += TimeCalls(measured, measuredCalls);
    baselineNs += TimeCalls(baseline, baselineCalls);
  }
  double turns = static_cast<double>(state.iterations());
  state.counters[kMeasuredNs] = measuredNs / (turns * measuredCalls);
  state.counters[kBaselineNs] = baselineNs / (turns * baselineCalls);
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
