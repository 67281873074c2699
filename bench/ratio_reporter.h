#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vexilor {

// Prints as usual and keeps, per benchmark function, its fastest repetition (on
// a shared machine the least disturbed one) and its counters, for the ratios
// printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string& name = run.run_name.function_name;
      auto [it, fresh] = seconds.emplace(name, run.GetAdjustedRealTime());
      if (!fresh) it->second = std::min(it->second, run.GetAdjustedRealTime());
      for (const auto& [counter, value] : run.counters) counters[counter][name] = value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints label and of[numerator] / of[denominator], when both ran.
  static void printRatio(const char* label, const std::map<std::string, double>& of, const std::string& numerator,
                         const std::string& denominator, const char* goal = "") {
    auto n = of.find(numerator);
    auto d = of.find(denominator);
    if (n == of.end() || d == of.end() || d->second <= 0) return;
    std::printf("%-56s %8.2f  %s\n", label, n->second / d->second, goal);
  }

  std::map<std::string, double> seconds;
  std::map<std::string, std::map<std::string, double>> counters;
};

// Initializes Google Benchmark with repetitions in random order, so that a busy
// moment of the machine does not fall on one side only; flags given on the
// command line come later and win.
inline void initializeWithRepetitions(int argc, char** argv, int repetitions) {
  std::vector<char*> args(argv, argv + argc);
  std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string minTime = "--benchmark_min_time=0.5";
  args.insert(args.begin() + 1, {repeat.data(), interleave.data(), minTime.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
}

}  // namespace vexilor
