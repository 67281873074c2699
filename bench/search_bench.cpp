// The text scan of S and R (findText) and of vexilor-batch find (findEveryHit)
// on 2 GiB ROM files in the page cache, against the baselines of a careful C
// programmer measured in the same run: page-aligned 1 MiB reads alone, and the
// same with memmem on each block (the text's span carried across blocks). Two
// files: random bytes searched for an absent 12-byte text, and all 0x41
// searched for 41 41 41 42 (every byte a candidate). The ratios of the speeds
// are printed after the run.
//
// Also one key of the typed-text editor on a line of 498 slots with 3000
// two-byte entries: the text indices against the plain scans of every list.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../tests/widgets/plain_entry.h"
#include "console/files.h"
#include "search/find_hits.h"
#include "search/scan.h"
#include "tables/table_set.h"
#include "widgets/text_entry.h"

#include "bench_files.h"
#include "ratio_reporter.h"

namespace vexilor {
namespace {

constexpr std::int64_t kRomBytes = std::int64_t{2} << 30;

const std::vector<std::uint8_t> kAbsentText = {0x13, 0x37, 0xC0, 0xDE, 0x5A, 0xA5, 0x0F, 0xF0, 0x42, 0x24, 0x99, 0x66};
const std::vector<std::uint8_t> kAlmostText = {0x41, 0x41, 0x41, 0x42};

const bench::TempFile& randomRom() {
  static const bench::TempFile file("random.rom", kRomBytes,
                                    bench::randomBytes(1));
  return file;
}

const bench::TempFile& allA() {
  static const bench::TempFile file("all41.rom", kRomBytes,
                                    [](std::uint8_t* data, std::size_t count) { std::memset(data, 0x41, count); });
  return file;
}

enum class Method { ReadAlone, Memmem, Scan, Scan16, FindEvery, FindEvery16 };

bool searchOnce(const bench::TempFile& file, const std::vector<std::uint8_t>& text, Method method) {
  if (method == Method::ReadAlone) return bench::readAlone(file.path()) != kRomBytes;
  if (method == Method::Memmem) return bench::readAndMemmem(file.path(), text.data(), text.size());
  // As S and vexilor-batch find open the ROM.
  auto rom = BinaryFile::open(file.path(), OpenMode::ReadOnly, "bench");
  Position reached = 0;
  const bool sixteenBit = method == Method::Scan16 || method == Method::FindEvery16;
  bool found = false;
  if (method == Method::Scan || method == Method::Scan16) {
    found = findText(*rom, text, 1, sixteenBit, rom->length(), [&](Position p) { reached = p; }).has_value();
  } else {
    findEveryHit(
        *rom, text, sixteenBit, rom->length(),
        [&](Position) {
          found = true;
          return true;
        },
        [&](Position p) { reached = p; });
  }
  benchmark::DoNotOptimize(reached);
  return found;
}

void run(benchmark::State& state, const bench::TempFile& file, const std::vector<std::uint8_t>& text, Method method) {
  for (auto _ : state) {
    if (searchOnce(file, text, method)) state.SkipWithError("the text should not be in the ROM");
  }
  state.SetBytesProcessed(state.iterations() * kRomBytes);
}

void BM_ReadAlone(benchmark::State& s) { run(s, randomRom(), kAbsentText, Method::ReadAlone); }
void BM_AbsentMemmem(benchmark::State& s) { run(s, randomRom(), kAbsentText, Method::Memmem); }
void BM_AbsentScan(benchmark::State& s) { run(s, randomRom(), kAbsentText, Method::Scan); }
void BM_AbsentScan16(benchmark::State& s) { run(s, randomRom(), kAbsentText, Method::Scan16); }
void BM_AbsentFind(benchmark::State& s) { run(s, randomRom(), kAbsentText, Method::FindEvery); }
void BM_AbsentFind16(benchmark::State& s) { run(s, randomRom(), kAbsentText, Method::FindEvery16); }
void BM_AllCandidatesMemmem(benchmark::State& s) { run(s, allA(), kAlmostText, Method::Memmem); }
void BM_AllCandidatesScan(benchmark::State& s) { run(s, allA(), kAlmostText, Method::Scan); }
void BM_AllCandidatesScan16(benchmark::State& s) { run(s, allA(), kAlmostText, Method::Scan16); }
void BM_AllCandidatesFind(benchmark::State& s) { run(s, allA(), kAlmostText, Method::FindEvery); }
void BM_AllCandidatesFind16(benchmark::State& s) { run(s, allA(), kAlmostText, Method::FindEvery16); }

BENCHMARK(BM_ReadAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AbsentMemmem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AbsentScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AbsentScan16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AbsentFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AbsentFind16)->Unit(benchmark::kMillisecond);
// memmem takes seconds here: one run gives its figure.
BENCHMARK(BM_AllCandidatesMemmem)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_AllCandidatesScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllCandidatesScan16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllCandidatesFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllCandidatesFind16)->Unit(benchmark::kMillisecond);

// A console that never has a key: the editor steps measured here do not wait.
class SilentConsole final : public Console {
 public:
  Key pollKey() override { return Key::none(); }
  Key waitKey() override { return Key::character(keys::kEscape); }
  Key waitKeyFor(std::chrono::milliseconds) override { return Key::none(); }
  void beep() override {}
};

// 3000 two-byte entries spelled with a and b (up to 12 characters), single
// bytes for a, b and c, and a few words.
std::string largestTable() {
  std::string table = "61=a\r\n62=b\r\n63=c\r\nC0=abc\r\nC1=bab\r\n";
  for (int i = 0; i < kMultiEntryCapacity; ++i) {
    std::string text;
    for (int v = i; text.size() < 3 || v > 0; v /= 2) text += (v % 2 != 0) ? 'b' : 'a';
    char line[32];
    std::snprintf(line, sizeof line, "%04X=", 0x1000 + i);
    table += line + text + "\r\n";
  }
  return table;
}

// One key typed at the end of a line of 498 c's, which spell no entry: every
// pass of both steps finds nothing, the worst case for the plain scans.
void typeAtTheEndOfALongLine(benchmark::State& state, bool plain) {
  SilentConsole console;
  Program program(console);
  std::string table = largestTable();
  loadTableFile(program.tables, std::vector<std::uint8_t>(table.begin(), table.end()));
  buildIndices(program.tables);
  TextEntry entry({kEntrySlotCount, false, false});
  for (int i = 1; i <= 498; ++i) entry.slot(i) = EntrySlot{"63", "c"};
  testing::PlainEntry reference{program, entry};
  const Key key = Key::character('a');
  for (auto _ : state) {
    entry.entryPosition = 499;
    entry.slot(499) = EntrySlot{};
    if (plain)
      reference.handle(key);
    else
      handleEntryKey(program, entry, key);
  }
  if (entry.slot(499).hex != "61") state.SkipWithError("the key should have filled slot 499");
}

void BM_EntryKeyPlainScans(benchmark::State& s) { typeAtTheEndOfALongLine(s, true); }
void BM_EntryKeyIndexed(benchmark::State& s) { typeAtTheEndOfALongLine(s, false); }

BENCHMARK(BM_EntryKeyPlainScans)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EntryKeyIndexed)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexilor

int main(int argc, char** argv) {
  vexilor::initializeWithRepetitions(argc, argv, 5);
  vexilor::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using R = vexilor::RatioReporter;
  const auto& t = reporter.seconds;
  std::printf("\nSpeed ratios on a 2 GiB file in the page cache (%ld cores):\n", ::sysconf(_SC_NPROCESSORS_ONLN));
  R::printRatio("absent text, S / read+memmem", t, "BM_AbsentMemmem", "BM_AbsentScan", "(goal: at least 1.0)");
  R::printRatio("absent text, S 16-bit / read+memmem", t, "BM_AbsentMemmem", "BM_AbsentScan16", "(goal: at least 1.0)");
  R::printRatio("absent text, find / read+memmem", t, "BM_AbsentMemmem", "BM_AbsentFind", "(goal: at least 1.0)");
  R::printRatio("absent text, find 16-bit / read+memmem", t, "BM_AbsentMemmem", "BM_AbsentFind16", "(goal: at least 1.0)");
  R::printRatio("absent text, S / read alone", t, "BM_ReadAlone", "BM_AbsentScan", "(goal: at least 0.50)");
  R::printRatio("absent text, S 16-bit / read alone", t, "BM_ReadAlone", "BM_AbsentScan16", "(goal: at least 0.50)");
  R::printRatio("absent text, find / read alone", t, "BM_ReadAlone", "BM_AbsentFind", "(goal: at least 0.50)");
  R::printRatio("absent text, find 16-bit / read alone", t, "BM_ReadAlone", "BM_AbsentFind16", "(goal: at least 0.50)");
  R::printRatio("all candidates, S / read alone", t, "BM_ReadAlone", "BM_AllCandidatesScan", "(goal: at least 0.50)");
  R::printRatio("all candidates, S 16-bit / read alone", t, "BM_ReadAlone", "BM_AllCandidatesScan16",
                "(goal: at least 0.50)");
  R::printRatio("all candidates, find / read alone", t, "BM_ReadAlone", "BM_AllCandidatesFind", "(goal: at least 0.50)");
  R::printRatio("all candidates, find 16-bit / read alone", t, "BM_ReadAlone", "BM_AllCandidatesFind16",
                "(goal: at least 0.50)");
  R::printRatio("all candidates, S / read+memmem", t, "BM_AllCandidatesMemmem", "BM_AllCandidatesScan", "(no goal)");
  R::printRatio("read+memmem / read alone, absent text", t, "BM_ReadAlone", "BM_AbsentMemmem", "(baseline)");
  auto plain = t.find("BM_EntryKeyPlainScans");
  auto indexed = t.find("BM_EntryKeyIndexed");
  if (plain != t.end() && indexed != t.end())
    std::printf("BM_EntryKeyIndexed: one key with the indices is %.0f times faster than with the plain scans\n",
                plain->second / indexed->second);
  benchmark::Shutdown();
  return 0;
}
