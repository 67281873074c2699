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

}  // namespace vexilor
