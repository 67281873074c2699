// The dump against a baseline that writes every byte as two hex digits, both
// reading the same 64 MiB ROM in 1 MiB blocks and writing through a 64 KiB buffer
// to the same output. The ratio of their speeds is printed after the run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/files.h"
#include "dump/dump_decoder.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"

#include "ratio_reporter.h"

namespace vexilor {
namespace {

constexpr std::int64_t kRomBytes = std::int64_t{64} << 20;
constexpr std::size_t kReadBlock = std::size_t{1} << 20;
constexpr std::size_t kOutputBlock = std::size_t{1} << 16;

// Takes the chunks and keeps only their count, so that both sides pay the same.
class DiscardOutput final : public DumpOutput {
 public:
  void write(std::span<const std::uint8_t> bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    total += bytes.size();
  }
  std::size_t total = 0;
};

// About 100 single entries (ASCII and a few words), 1000 pairs led by bytes
// without a single entry, a line break, an end code and two control codes.
std::string realisticTable() {
  std::string table;
  auto line = [&](const std::string& text) { table += text + "\r\n"; };
  for (int b = 0x20; b < 0x7F; ++b) line(byteToHex(static_cast<std::uint8_t>(b)) + "=" + static_cast<char>(b));
  line("A0=the ");
  line("A1=you");
  line("A2=er");
  std::mt19937 random(7);
  std::vector<int> pairs;
  for (int first = 0x81; first <= 0x9F; ++first)
    for (int second = 0; second < 256; ++second) pairs.push_back(first << 8 | second);
  std::shuffle(pairs.begin(), pairs.end(), random);
  for (int i = 0; i < 1000; ++i) {
    int pair = pairs[static_cast<std::size_t>(i)];
    line(byteToHex(static_cast<std::uint8_t>(pair >> 8)) + byteToHex(static_cast<std::uint8_t>(pair)) + "=<k" +
         std::to_string(i) + ">");
  }
  line("*FE");
  line("/FF");
  line("$F0=1");
  line("$F1=2");
  return table;
}

const TableSet& benchTables() {
  static const TableSet tables = [] {
    TableSet t;
    std::string text = realisticTable();
    loadTableFile(t, std::vector<std::uint8_t>(text.begin(), text.end()));
    buildIndices(t);
    return t;
  }();
  return tables;
}

std::vector<std::uint8_t> randomBlock(std::mt19937_64& random, std::size_t size) {
  std::vector<std::uint8_t> block(size);
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t word = random();
    std::memcpy(block.data() + i, &word, std::min<std::size_t>(8, size - i));
  }
  return block;
}

// The ROM as a temporary file, written block by block.
class RomFile {
 public:
  RomFile() {
    path_ = (std::filesystem::temp_directory_path() / ("vexilor-dump-bench-" + std::to_string(::getpid()) + ".rom"))
                .string();
    auto file = BinaryFile::open(path_, OpenMode::Write, "bench");
    std::mt19937_64 random(1);
    for (Position p = 1; p <= kRomBytes; p += static_cast<Position>(kReadBlock))
      file->writeAt(p, randomBlock(random, kReadBlock));
  }
  ~RomFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const RomFile& romFile() {
  static const RomFile file;
  return file;
}

MemoryStore& romInMemory() {
  static MemoryStore store = [] {
    std::mt19937_64 random(1);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(kRomBytes));
    for (Position p = 1; p <= kRomBytes; p += static_cast<Position>(kReadBlock)) {
      auto block = randomBlock(random, kReadBlock);
      bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return MemoryStore(std::move(bytes));
  }();
  return store;
}

// Every byte as two upper-case hex digits, read and written in the same blocks.
void hexBaseline(ByteStore& rom, DumpOutput& output) {
  std::array<std::array<char, 2>, 256> digits{};
  for (int b = 0; b < 256; ++b) {
    std::string hex = byteToHex(static_cast<std::uint8_t>(b));
    digits[static_cast<std::size_t>(b)] = {hex[0], hex[1]};
  }
  std::vector<std::uint8_t> block(kReadBlock);
  std::vector<std::uint8_t> buffer(kOutputBlock);
  std::size_t used = 0;
  for (Position p = 1; p <= rom.length(); p += static_cast<Position>(kReadBlock)) {
    rom.readAt(p, block);
    for (std::uint8_t b : block) {
      if (used + 2 > buffer.size()) {
        output.write(std::span(buffer.data(), used));
        used = 0;
      }
      std::memcpy(buffer.data() + used, digits[b].data(), 2);
      used += 2;
    }
  }
  output.write(std::span(buffer.data(), used));
}

template <typename Run>
void runOver(benchmark::State& state, ByteStore& rom, Run run) {
  std::size_t written = 0;
  for (auto _ : state) {
    DiscardOutput output;
    run(rom, output);
    written = output.total;
  }
  state.SetBytesProcessed(state.iterations() * kRomBytes);
  state.counters["out_bytes_per_rom_byte"] = static_cast<double>(written) / static_cast<double>(kRomBytes);
}

void dumpWhole(ByteStore& rom, DumpOutput& output) {
  decodeDump(benchTables(), rom, 1, rom.length(), output, {kReadBlock, kOutputBlock});
}

void BM_HexFile(benchmark::State& state) {
  auto rom = BinaryFile::open(romFile().path(), OpenMode::ReadOnly, "bench");
  runOver(state, *rom, hexBaseline);
}
void BM_DumpFile(benchmark::State& state) {
  benchTables();
  auto rom = BinaryFile::open(romFile().path(), OpenMode::ReadOnly, "bench");
  runOver(state, *rom, dumpWhole);
}
void BM_HexMemory(benchmark::State& state) { runOver(state, romInMemory(), hexBaseline); }
void BM_DumpMemory(benchmark::State& state) {
  benchTables();
  runOver(state, romInMemory(), dumpWhole);
}

BENCHMARK(BM_HexFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpMemory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexilor

int main(int argc, char** argv) {
  // Repetitions in random order, so that a busy moment of the machine does not
  // fall on one side only; flags given on the command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=8";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string minTime = "--benchmark_min_time=0.5";
  args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), minTime.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  vexilor::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using R = vexilor::RatioReporter;
  R::printRatio("file: dump speed / hex baseline speed", reporter.seconds, "BM_HexFile", "BM_DumpFile",
                "(goal: at least 0.33)");
  R::printRatio("memory: dump speed / hex baseline speed", reporter.seconds, "BM_HexMemory", "BM_DumpMemory",
                "(goal: at least 0.33)");
  benchmark::Shutdown();
  return 0;
}
