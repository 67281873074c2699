// The text scan against a baseline that reads the same 256 MiB ROM file in 1 MiB
// blocks and runs memmem on each block. Two files: random bytes searched for an
// absent 12-byte text, and all 0x41 searched for 41 41 41 42 (every byte a
// candidate). The ratios of the speeds are printed after the run.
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

#include "../tests/textentry/plain_entry.h"
#include "console/files.h"
#include "search/scan.h"
#include "tables/table_set.h"
#include "textentry/text_entry.h"

#include "ratio_reporter.h"

namespace vexilor {
namespace {

constexpr std::int64_t kRomBytes = std::int64_t{256} << 20;
constexpr std::size_t kReadBlock = std::size_t{1} << 20;

const std::vector<std::uint8_t> kAbsentText = {0x13, 0x37, 0xC0, 0xDE, 0x5A, 0xA5, 0x0F, 0xF0, 0x42, 0x24, 0x99, 0x66};
const std::vector<std::uint8_t> kAlmostText = {0x41, 0x41, 0x41, 0x42};

// A ROM as a temporary file, written block by block and removed at the end.
class RomFile {
 public:
  template <typename Fill>
  RomFile(const std::string& name, Fill fill) {
    path_ = (std::filesystem::temp_directory_path() /
             ("vexilor-search-bench-" + std::to_string(::getpid()) + "-" + name + ".rom"))
                .string();
    auto file = BinaryFile::open(path_, OpenMode::Write, "bench");
    std::vector<std::uint8_t> block(kReadBlock);
    for (Position p = 1; p <= kRomBytes; p += static_cast<Position>(kReadBlock)) {
      fill(block);
      file->writeAt(p, block);
    }
  }
  ~RomFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const RomFile& randomRom() {
  static const RomFile file("random", [random = std::mt19937_64(1)](std::vector<std::uint8_t>& block) mutable {
    for (std::size_t i = 0; i < block.size(); i += 8) {
      std::uint64_t word = random();
      std::memcpy(block.data() + i, &word, 8);
    }
  });
  return file;
}

const RomFile& allA() {
  static const RomFile file("all41", [](std::vector<std::uint8_t>& block) { std::fill(block.begin(), block.end(), 0x41); });
  return file;
}

bool memmemBaseline(ByteStore& rom, const std::vector<std::uint8_t>& text) {
  std::vector<std::uint8_t> block(kReadBlock);
  bool found = false;
  for (Position p = 1; p <= rom.length(); p += static_cast<Position>(kReadBlock)) {
    rom.readAt(p, block);
    found |= ::memmem(block.data(), block.size(), text.data(), text.size()) != nullptr;
  }
  return found;
}

bool scan(ByteStore& rom, const std::vector<std::uint8_t>& text, bool sixteenBit) {
  Position reached = 0;
  auto hit = findText(rom, text, 1, sixteenBit, rom.length(), [&](Position p) { reached = p; });
  benchmark::DoNotOptimize(reached);
  return hit.has_value();
}

enum class Method { Baseline, Scan, Scan16 };

void run(benchmark::State& state, const RomFile& file, const std::vector<std::uint8_t>& text, Method method) {
  auto rom = BinaryFile::open(file.path(), OpenMode::ReadOnly, "bench");
  for (auto _ : state) {
    bool found = method == Method::Baseline ? memmemBaseline(*rom, text) : scan(*rom, text, method == Method::Scan16);
    if (found) state.SkipWithError("the text should not be in the ROM");
  }
  state.SetBytesProcessed(state.iterations() * kRomBytes);
}

void BM_AbsentBaseline(benchmark::State& s) { run(s, randomRom(), kAbsentText, Method::Baseline); }
void BM_AbsentScan(benchmark::State& s) { run(s, randomRom(), kAbsentText, Method::Scan); }
void BM_AbsentScan16(benchmark::State& s) { run(s, randomRom(), kAbsentText, Method::Scan16); }
void BM_AllCandidatesBaseline(benchmark::State& s) { run(s, allA(), kAlmostText, Method::Baseline); }
void BM_AllCandidatesScan(benchmark::State& s) { run(s, allA(), kAlmostText, Method::Scan); }
void BM_AllCandidatesScan16(benchmark::State& s) { run(s, allA(), kAlmostText, Method::Scan16); }

BENCHMARK(BM_AbsentBaseline)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AbsentScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AbsentScan16)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AllCandidatesBaseline)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AllCandidatesScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AllCandidatesScan16)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
  benchmark::Initialize(&argc, argv);
  vexilor::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using R = vexilor::RatioReporter;
  R::printRatio("BM_AbsentScan: scan / memmem speed", reporter.seconds, "BM_AbsentBaseline",
                "BM_AbsentScan", "(goal: at least 0.50)");
  R::printRatio("BM_AbsentScan16: scan / memmem speed", reporter.seconds, "BM_AbsentBaseline",
                "BM_AbsentScan16", "(goal: at least 0.50)");
  R::printRatio("BM_AllCandidatesScan: scan / memmem speed", reporter.seconds, "BM_AllCandidatesBaseline",
                "BM_AllCandidatesScan", "(goal: at least 0.50)");
  R::printRatio("BM_AllCandidatesScan16: scan / memmem speed", reporter.seconds, "BM_AllCandidatesBaseline",
                "BM_AllCandidatesScan16", "(goal: at least 0.50)");
  auto plain = reporter.seconds.find("BM_EntryKeyPlainScans");
  auto indexed = reporter.seconds.find("BM_EntryKeyIndexed");
  if (plain != reporter.seconds.end() && indexed != reporter.seconds.end())
    std::printf("BM_EntryKeyIndexed: one key with the indices is %.0f times faster than with the plain scans\n",
                plain->second / indexed->second);
  benchmark::Shutdown();
  return 0;
}
