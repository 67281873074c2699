// Find by meaning against the dump, both decoding the same 64 MiB ROM through
// the same table in the same run: the search must keep at least a quarter of
// the dump's speed. And against read + memmem of the bytes that spell the
// text, both reading the same file in the same run: 512 MiB of random bytes
// (at least half its speed) and 256 MiB of 0x41 searched for a text spelled
// 41 41 41 42 (at least its speed). The ratios are printed after the run.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/files.h"
#include "dump/dump_decoder.h"
#include "search/meaning_search.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"

#include "bench_files.h"
#include "ratio_reporter.h"

namespace vexilor {
namespace {

constexpr std::int64_t kRomBytes = std::int64_t{64} << 20;

class CountingOutput final : public DumpOutput {
 public:
  void write(std::span<const std::uint8_t> bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    total += bytes.size();
  }
  std::size_t total = 0;
};

// Letters and punctuation from 0x20, a few words in one byte, 1500 names and
// words in byte pairs led by 0xE0 to 0xEF, a line break and an end code.
const TableSet& benchTables() {
  static const TableSet tables = [] {
    std::string text;
    auto line = [&](const std::string& entry) { text += entry + "\r\n"; };
    for (int b = 0x20; b < 0x7F; ++b) line(byteToHex(static_cast<std::uint8_t>(b)) + "=" + static_cast<char>(b));
    line("A0=the ");
    line("A1=Lantern");
    line("A2=ing");
    for (int i = 0; i < 1500; ++i)
      line(byteToHex(static_cast<std::uint8_t>(0xE0 + i / 256)) + byteToHex(static_cast<std::uint8_t>(i % 256)) +
           "=Name" + std::to_string(i));
    line("*FE");
    line("/FF");
    TableSet t;
    loadTableFile(t, std::vector<std::uint8_t>(text.begin(), text.end()));
    buildIndices(t);
    return t;
  }();
  return tables;
}

// The same table read as TFS; with a switch (FD, to a table of its own),
// which the prefilter cannot read ahead of, so every unit is decoded.
const TableSet& tfsTables(bool withSwitch) {
  auto load = [](bool switches) {
    std::string text;
    for (int b = 0x20; b < 0x7F; ++b) text += byteToHex(static_cast<std::uint8_t>(b)) + "=" + static_cast<char>(b) + "\n";
    text += "A0=the \nA1=Lantern\nA2=ing\n";
    for (int i = 0; i < 1500; ++i)
      text += byteToHex(static_cast<std::uint8_t>(0xE0 + i / 256)) + byteToHex(static_cast<std::uint8_t>(i % 256)) +
              "=Name" + std::to_string(i) + "\n";
    text += "*FE\n/FF\n";
    if (switches) text += "!FD=[k],1\n@k\n41=a\n";
    TableSet t;
    loadTableFileIn(t, std::vector<std::uint8_t>(text.begin(), text.end()), TextEncoding::Cp437, TableFormat::Tfs);
    buildIndices(t);
    return t;
  };
  static const TableSet plain = load(false);
  static const TableSet switching = load(true);
  return withSwitch ? switching : plain;
}

// Text-like bytes: mostly letters, now and then a word, a name, a line break,
// an end code or a byte without an entry.
std::vector<std::uint8_t> romBytes() {
  std::mt19937_64 random(3);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kRomBytes));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint64_t r = random();
    const unsigned kind = r % 64;
    if (kind < 52) bytes[i] = static_cast<std::uint8_t>(0x61 + (r >> 8) % 26);
    else if (kind < 56) bytes[i] = 0x20;
    else if (kind < 58) bytes[i] = static_cast<std::uint8_t>(0xA0 + (r >> 8) % 3);
    else if (kind < 60 && i + 1 < bytes.size()) {
      bytes[i] = static_cast<std::uint8_t>(0xE0 + (r >> 8) % 5);
      bytes[++i] = static_cast<std::uint8_t>(r >> 16);
    } else if (kind < 62) bytes[i] = static_cast<std::uint8_t>(0xFE + (r >> 8) % 2);
    else bytes[i] = static_cast<std::uint8_t>((r >> 8) % 0x20);
  }
  return bytes;
}

MemoryStore& romInMemory() {
  static MemoryStore store(romBytes());
  return store;
}

// The ROM as a file, written once from the bytes in memory.
const bench::TempFile& romFile() {
  auto copy = [done = std::size_t{0}](std::uint8_t* data, std::size_t count) mutable {
    std::memcpy(data, romInMemory().bytes().data() + done, count);
    done += count;
  };
  static const bench::TempFile file("find.rom", kRomBytes, copy);
  return file;
}

void dumpAll(benchmark::State& state, ByteStore& rom) {
  for (auto _ : state) {
    CountingOutput output;
    decodeDump(benchTables(), rom, 1, kRomBytes, output);
    benchmark::DoNotOptimize(output.total);
  }
  state.SetBytesProcessed(state.iterations() * kRomBytes);
}

// Every unit of the ROM goes through the automaton, whatever the text.
void findAll(benchmark::State& state, ByteStore& rom, const std::string& text, const TableSet& tables = benchTables()) {
  std::size_t places = 0;
  for (auto _ : state) {
    places = 0;
    findEveryMeaning(tables, rom, text, 1, 1, kRomBytes, [&](const MeaningHit&) {
      ++places;
      return true;
    });
  }
  state.SetBytesProcessed(state.iterations() * kRomBytes);
  state.counters["places"] = static_cast<double>(places);
}

// Random bytes through the same table: a text of letters and a blank, spelled
// by the single bytes 4C 61 6E ... 66, absent.
constexpr std::int64_t kRandomBytes = std::int64_t{512} << 20;
const std::string kRandomText = "Lanterns of";
const bench::TempFile& randomFile() {
  static const bench::TempFile file("meaning-random.rom", kRandomBytes, bench::randomBytes(11));
  return file;
}

// Every byte 0x41, A; the text AAAB is spelled 41 41 41 42.
constexpr std::int64_t kAllABytes = std::int64_t{256} << 20;
const bench::TempFile& allAFile() {
  static const bench::TempFile file("meaning-all41.rom", kAllABytes,
                                    [](std::uint8_t* data, std::size_t count) { std::memset(data, 0x41, count); });
  return file;
}
const TableSet& letterTables() {
  static const TableSet tables = [] {
    const std::string text = "41=A\r\n42=B\r\n";
    TableSet t;
    loadTableFile(t, std::vector<std::uint8_t>(text.begin(), text.end()));
    buildIndices(t);
    return t;
  }();
  return tables;
}

void memmemFile(benchmark::State& state, const bench::TempFile& file, const std::string& spelling) {
  for (auto _ : state) {
    const bool found = bench::readAndMemmem(file.path(), reinterpret_cast<const std::uint8_t*>(spelling.data()),
                                            spelling.size());
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * file.size());
}

void findFile(benchmark::State& state, const TableSet& tables, const bench::TempFile& file, const std::string& text) {
  std::size_t places = 0;
  for (auto _ : state) {
    places = 0;
    auto rom = BinaryFile::open(file.path(), OpenMode::ReadOnly, "bench");
    findEveryMeaning(tables, *rom, text, 1, 1, file.size(), [&](const MeaningHit&) {
      ++places;
      return true;
    });
  }
  state.SetBytesProcessed(state.iterations() * file.size());
  state.counters["places"] = static_cast<double>(places);
}

void BM_RandomMemmem(benchmark::State& state) { memmemFile(state, randomFile(), kRandomText); }
void BM_RandomFind(benchmark::State& state) { findFile(state, benchTables(), randomFile(), kRandomText); }
void BM_AllAMemmem(benchmark::State& state) { memmemFile(state, allAFile(), "AAAB"); }
void BM_AllAFind(benchmark::State& state) { findFile(state, letterTables(), allAFile(), "AAAB"); }

void BM_DumpMemory(benchmark::State& state) { dumpAll(state, romInMemory()); }
void BM_FindRareMemory(benchmark::State& state) { findAll(state, romInMemory(), "Lanterns of"); }
// A common text: a place every few hundred bytes, each one found through the slow path.
void BM_FindCommonMemory(benchmark::State& state) { findAll(state, romInMemory(), "the"); }
void BM_FindRareMemoryTfs(benchmark::State& state) { findAll(state, romInMemory(), "Lanterns of", tfsTables(false)); }
void BM_FindCommonMemoryTfs(benchmark::State& state) { findAll(state, romInMemory(), "the", tfsTables(false)); }
void BM_FindRareMemoryTfsSwitch(benchmark::State& state) {
  findAll(state, romInMemory(), "Lanterns of", tfsTables(true));
}
void BM_DumpFile(benchmark::State& state) {
  auto rom = BinaryFile::open(romFile().path(), OpenMode::ReadOnly, "bench");
  dumpAll(state, *rom);
}
void BM_FindRareFile(benchmark::State& state) {
  auto rom = BinaryFile::open(romFile().path(), OpenMode::ReadOnly, "bench");
  findAll(state, *rom, "Lanterns of");
}

BENCHMARK(BM_DumpMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRareMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindCommonMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRareMemoryTfs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindCommonMemoryTfs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRareMemoryTfsSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRareFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomMemmem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomFind)->Unit(benchmark::kMillisecond);
// memmem collapses on this file (over a second a run): run once per repetition.
BENCHMARK(BM_AllAMemmem)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_AllAFind)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexilor

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=6";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string minTime = "--benchmark_min_time=0.5";
  args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), minTime.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  vexilor::romInMemory();
  vexilor::romFile();
  vexilor::randomFile();
  vexilor::allAFile();
  vexilor::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using R = vexilor::RatioReporter;
  R::printRatio("memory: find speed (rare text) / dump speed", reporter.seconds, "BM_DumpMemory",
                "BM_FindRareMemory", "(goal: at least 0.25)");
  R::printRatio("memory: find speed (common text) / dump speed", reporter.seconds, "BM_DumpMemory",
                "BM_FindCommonMemory", "(goal: at least 0.25)");
  R::printRatio("memory: find through the table read as TFS / as classic, rare text (time)", reporter.seconds,
                "BM_FindRareMemoryTfs", "BM_FindRareMemory");
  R::printRatio("memory: find through the table read as TFS / as classic, common text (time)", reporter.seconds,
                "BM_FindCommonMemoryTfs", "BM_FindCommonMemory");
  R::printRatio("memory: find through the TFS table with a switch / without, rare text (time)", reporter.seconds,
                "BM_FindRareMemoryTfsSwitch", "BM_FindRareMemoryTfs");
  R::printRatio("file: find speed (rare text) / dump speed", reporter.seconds, "BM_DumpFile", "BM_FindRareFile",
                "(goal: at least 0.25)");
  R::printRatio("random bytes: find speed / read+memmem speed", reporter.seconds, "BM_RandomMemmem", "BM_RandomFind",
                "(goal: at least 0.50)");
  R::printRatio("all 0x41: find speed / read+memmem speed", reporter.seconds, "BM_AllAMemmem", "BM_AllAFind",
                "(goal: at least 1.00)");
  benchmark::Shutdown();
  return 0;
}
