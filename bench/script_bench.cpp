// Inserting an Atlas script against inserting the same text with insert
// --text, both through vexilor-batch with the ROM's journal on, on a 64 MiB
// text of 919 299 strings in the page cache. Each run is a child process, so
// that its peak resident memory is its own (the counter peak_rss_mib). The
// ratio of their speeds is printed after the run; the goal is at least 1/3.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "ratio_reporter.h"

namespace vexilor {
namespace {

constexpr std::int64_t kTextBytes = std::int64_t{64} << 20;

struct Files {
  std::filesystem::path folder;
  std::string table, text, script, rom;
  Files() {
    folder = std::filesystem::temp_directory_path() / ("vexilor-script-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    table = (folder / "b.tbl").string();
    text = (folder / "text.txt").string();
    script = (folder / "script.txt").string();
    rom = (folder / "rom.bin").string();
    std::ofstream t(table, std::ios::binary);
    for (int b = 0x20; b < 0x7F; ++b)
      if (b != '<') {
        char line[16];
        std::snprintf(line, sizeof line, "%02X=%c\r\n", b, b);
        t << line;
      }
    t << "/00\r\n*0A\r\n";
    const std::string line = "The lantern of Vexilon shines over the old village, and Mira waits.<END>\n";
    std::string body;
    body.reserve(static_cast<std::size_t>(kTextBytes));
    while (static_cast<std::int64_t>(body.size() + line.size()) <= kTextBytes) body += line;
    std::ofstream(text, std::ios::binary) << body;
    std::ofstream(script, std::ios::binary) << "#VAR(T, TABLE)\n#ADDTBL(\"" << table << "\", T)\n#ACTIVETBL(T)\n#JMP($0)\n"
                                            << body;
    std::ofstream(rom, std::ios::binary).close();
    std::filesystem::resize_file(std::filesystem::path(rom), std::uintmax_t(kTextBytes + (1 << 20)));
  }
  ~Files() { std::filesystem::remove_all(folder); }
};

const Files& files() {
  static const Files f;
  return f;
}

// Runs one vexilor-batch command line in a child; its peak resident memory in MiB.
double runChild(const std::vector<std::string>& words) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::ostringstream out, err;
    ::_exit(runBatch(words, out, err));
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the insertion failed");
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void measure(benchmark::State& state, const std::vector<std::string>& words) {
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(files().rom + ".vxj");
    state.ResumeTiming();
    peak = std::max(peak, runChild(words));
  }
  state.SetBytesProcessed(state.iterations() * kTextBytes);
  state.counters["peak_rss_mib"] = peak;
}

void BM_InsertText(benchmark::State& state) {
  const Files& f = files();
  measure(state, {"insert", f.rom, f.table, "--text", f.text, "--at", "0"});
}
BENCHMARK(BM_InsertText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InsertScript(benchmark::State& state) {
  const Files& f = files();
  measure(state, {"insert", f.rom, "--script", f.script});
}
BENCHMARK(BM_InsertScript)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexilor

int main(int argc, char** argv) {
  vexilor::initializeWithRepetitions(argc, argv, 3);
  vexilor::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vexilor::RatioReporter::printRatio("script insertion speed / insert --text speed", reporter.seconds, "BM_InsertText",
                                     "BM_InsertScript", "(goal: at least 0.33)");
  benchmark::Shutdown();
  return 0;
}
