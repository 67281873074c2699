// The dump (decodeDump, the engine behind D) of a 2 GiB ROM file of random bytes
// in the page cache, against a baseline that reads the same file in aligned
// 1 MiB blocks and writes every byte as two hex digits. Both write their output
// in 64 KiB chunks to /dev/null. Then the same into files on disk, and the
// dump command itself against a baseline that writes the very bytes it writes
// and syncs once. The ratios of their speeds are printed after the run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch.h"

#include "console/files.h"
#include "dump/dump_decoder.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"
#include "tables/table_unit.h"

#include "bench_files.h"
#include "ratio_reporter.h"

namespace vexilor {
namespace {

constexpr std::int64_t kRomBytes = std::int64_t{2} << 30;
constexpr std::size_t kReadBlock = std::size_t{1} << 20;
constexpr std::size_t kOutputBlock = std::size_t{1} << 16;

// Writes every chunk to /dev/null, so that both sides pay one write(2) per
// chunk but no disk; keeps the count.
class NullOutput final : public DumpOutput {
 public:
  NullOutput() : fd_("/dev/null", O_WRONLY) {}
  void write(std::span<const std::uint8_t> bytes) override {
    if (::write(fd_.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    total += bytes.size();
  }
  std::size_t total = 0;

 private:
  bench::Fd fd_;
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

TableSet tablesOf(const std::string& text) {
  TableSet t;
  loadTableFile(t, std::vector<std::uint8_t>(text.begin(), text.end()));
  buildIndices(t);
  return t;
}

const TableSet& benchTables() {
  static const TableSet tables = tablesOf(realisticTable());
  return tables;
}

// The same single entries alone: every unit is one byte.
const TableSet& singlesOnly() {
  static const TableSet tables = [] {
    std::string text;
    for (int b = 0x20; b < 0x7F; ++b) text += byteToHex(static_cast<std::uint8_t>(b)) + "=" + static_cast<char>(b) + "\r\n";
    return tablesOf(text);
  }();
  return tables;
}

const bench::TempFile& romFile() {
  static const bench::TempFile file("dump.rom", kRomBytes,
                                    bench::randomBytes(1));
  return file;
}

// Every byte as two upper-case hex digits: aligned 1 MiB reads, each block's
// digits made in an aligned buffer through a table of 256 digit pairs and
// written in blocks of the dump's size.
void hexBaseline(DumpOutput& output) {
  std::array<std::uint16_t, 256> digits{};
  for (int b = 0; b < 256; ++b) {
    std::string hex = byteToHex(static_cast<std::uint8_t>(b));
    std::memcpy(&digits[static_cast<std::size_t>(b)], hex.data(), 2);
  }
  AlignedBuffer in(bench::kBaselineBlock);
  AlignedBuffer out(2 * bench::kBaselineBlock);
  bench::readBlocks(romFile().path(), in, 0, [&](const std::uint8_t* data, std::size_t count) {
    std::uint8_t* o = out.data();
    for (std::size_t i = 0; i < count; ++i) std::memcpy(o + 2 * i, &digits[data[i]], 2);
    for (std::size_t done = 0; done < 2 * count; done += kOutputBlock)
      output.write(std::span(o + done, std::min(kOutputBlock, 2 * count - done)));
  });
}

// The D command's work: the ROM opened as the program opens it, decoded whole.
void dumpWith(const TableSet& tables, DumpOutput& output) {
  auto rom = BinaryFile::open(romFile().path(), OpenMode::ReadOnly, "bench");
  decodeDump(tables, *rom, 1, rom->length(), output, {kReadBlock, kOutputBlock});
}
void dumpWhole(DumpOutput& output) { dumpWith(benchTables(), output); }
void dumpSingles(DumpOutput& output) { dumpWith(singlesOnly(), output); }

template <typename Run>
void runOver(benchmark::State& state, Run run) {
  romFile();
  benchTables();
  singlesOnly();
  std::size_t written = 0;
  for (auto _ : state) {
    NullOutput output;
    run(output);
    written = output.total;
  }
  state.SetBytesProcessed(state.iterations() * kRomBytes);
  state.counters["out_bytes_per_rom_byte"] = static_cast<double>(written) / static_cast<double>(kRomBytes);
}

void BM_HexFile(benchmark::State& state) { runOver(state, hexBaseline); }
void BM_DumpFile(benchmark::State& state) { runOver(state, dumpWhole); }
// Without pairs, control and end codes: the copy loop alone (a figure, no goal).
void BM_DumpSinglesFile(benchmark::State& state) { runOver(state, dumpSingles); }

// Into a file on disk, as dump -o and D write it: through a temporary file
// beside the name, synced once and renamed, against the hex baseline writing a
// plain file and syncing it once. A smaller ROM: its output goes to the disk.
constexpr std::int64_t kDiskRomBytes = std::int64_t{128} << 20;

const bench::TempFile& diskRomFile() {
  static const bench::TempFile file("dump-disk.rom", kDiskRomBytes, bench::randomBytes(2));
  return file;
}

std::string diskOutputPath() {
  return (std::filesystem::temp_directory_path() / ("vexilor-bench-" + std::to_string(::getpid()) + "-dump.txt"))
      .string();
}

void BM_HexToDisk(benchmark::State& state) {
  diskRomFile();
  std::array<std::uint16_t, 256> digits{};
  for (int b = 0; b < 256; ++b) {
    std::string hex = byteToHex(static_cast<std::uint8_t>(b));
    std::memcpy(&digits[static_cast<std::size_t>(b)], hex.data(), 2);
  }
  for (auto _ : state) {
    const bench::Fd out(diskOutputPath(), O_WRONLY | O_CREAT | O_TRUNC);
    AlignedBuffer in(bench::kBaselineBlock);
    AlignedBuffer hex(2 * bench::kBaselineBlock);
    bench::readBlocks(diskRomFile().path(), in, 0, [&](const std::uint8_t* data, std::size_t count) {
      std::uint8_t* o = hex.data();
      for (std::size_t i = 0; i < count; ++i) std::memcpy(o + 2 * i, &digits[data[i]], 2);
      for (std::size_t done = 0; done < 2 * count; done += kOutputBlock)
        if (::write(out.get(), o + done, std::min(kOutputBlock, 2 * count - done)) < 0) std::abort();
    });
    if (::fdatasync(out.get()) != 0) std::abort();
  }
  std::filesystem::remove(diskOutputPath());
  state.SetBytesProcessed(state.iterations() * kDiskRomBytes);
}

void dumpToDisk(benchmark::State& state, const TableSet& tables) {
  diskRomFile();
  for (auto _ : state) {
    auto rom = BinaryFile::open(diskRomFile().path(), OpenMode::ReadOnly, "bench");
    auto file = ReplacingFile::create(diskOutputPath(), "bench");
    StoreDumpOutput output(*file);
    decodeDump(tables, *rom, 1, rom->length(), output, {kReadBlock, kOutputBlock});
    file->commit();
  }
  std::filesystem::remove(diskOutputPath());
  state.SetBytesProcessed(state.iterations() * kDiskRomBytes);
}
// The same written straight into the named file (as dump -o wrote before): the
// temporary file and the rename must cost nothing of note.
void BM_DumpStraightToDisk(benchmark::State& state) {
  diskRomFile();
  for (auto _ : state) {
    auto rom = BinaryFile::open(diskRomFile().path(), OpenMode::ReadOnly, "bench");
    auto file = BinaryFile::open(diskOutputPath(), OpenMode::Write, "bench");
    StoreDumpOutput output(*file);
    decodeDump(benchTables(), *rom, 1, rom->length(), output, {kReadBlock, kOutputBlock});
    file->flush();
  }
  std::filesystem::remove(diskOutputPath());
  state.SetBytesProcessed(state.iterations() * kDiskRomBytes);
}
void BM_DumpToDisk(benchmark::State& state) { dumpToDisk(state, benchTables()); }
void BM_DumpSinglesToDisk(benchmark::State& state) { dumpToDisk(state, singlesOnly()); }

// The dump command as a user runs it (vexilor-batch dump ROM TABLE --range ...
// -o FILE, here in this process) on a 256 MiB ROM of random bytes, against a
// baseline that writes the very bytes the command writes, made in memory
// beforehand: it does only the durable work, aligned 1 MiB writes into a new
// file in the same folder and one sync. Two tables: every byte with a
// one-character printable entry (1 output byte per ROM byte) and the empty
// table (every byte a 5-byte tag <$XX>). Each run writes a new file: the last
// one is removed, outside the time.
constexpr std::int64_t kCommandRomBytes = std::int64_t{256} << 20;

const bench::TempFile& commandRomFile() {
  static const bench::TempFile file("dump-command.rom", kCommandRomBytes, bench::randomBytes(3));
  return file;
}

enum class TableShape { Printable, Tags };

// A table file in the temporary folder and the output the dump makes of the
// ROM through it: each byte's text, then the string's end.
struct ShapeCase {
  std::unique_ptr<bench::TempFile> table;
  AlignedBuffer expected;
  std::size_t size = 0;
};

char printableFor(std::uint8_t byte) { return static_cast<char>(0x21 + byte % 94); }

std::string tableText(TableShape shape) {
  std::string text;
  if (shape == TableShape::Printable)
    for (int b = 0; b < 256; ++b)
      text += byteToHex(static_cast<std::uint8_t>(b)) + "=" + printableFor(static_cast<std::uint8_t>(b)) + "\r\n";
  return text;
}

const ShapeCase& shapeCase(TableShape shape) {
  static std::map<TableShape, ShapeCase> cases;
  auto [it, fresh] = cases.try_emplace(shape);
  ShapeCase& c = it->second;
  if (!fresh) return c;
  const std::string text = tableText(shape);
  c.table = std::make_unique<bench::TempFile>(
      shape == TableShape::Printable ? "printable.tbl" : "empty.tbl", static_cast<std::int64_t>(text.size()),
      [&text](std::uint8_t* data, std::size_t count) { std::memcpy(data, text.data(), count); });
  const std::size_t perByte = shape == TableShape::Printable ? 1 : 5;
  c.size = static_cast<std::size_t>(kCommandRomBytes) * perByte + kDumpStringEnd.size();
  c.expected.reserve(c.size);
  std::uint8_t* o = c.expected.data();
  AlignedBuffer in(bench::kBaselineBlock);
  bench::readBlocks(commandRomFile().path(), in, 0, [&](const std::uint8_t* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (shape == TableShape::Printable) {
        *o++ = static_cast<std::uint8_t>(printableFor(data[i]));
      } else {
        const std::string tag(hexTagOf(data[i]));
        std::memcpy(o, tag.data(), tag.size());
        o += tag.size();
      }
    }
  });
  std::memcpy(o, kDumpStringEnd.data(), kDumpStringEnd.size());
  return c;
}

std::string commandOutputPath() {
  return (std::filesystem::temp_directory_path() / ("vexilor-bench-" + std::to_string(::getpid()) + "-command.txt"))
      .string();
}

// Outside the time: the last run's file goes, and its removal is made durable
// so that freeing its blocks does not fall into the next run.
void removeCommandOutput() {
  std::filesystem::remove(commandOutputPath());
  const bench::Fd folder(std::filesystem::temp_directory_path().string(), O_RDONLY | O_DIRECTORY);
  (void)::fsync(folder.get());
}

// Whether the file holds exactly the bytes expected.
bool holdsExactly(const std::string& path, const ShapeCase& c) {
  if (static_cast<std::size_t>(std::filesystem::file_size(path)) != c.size) return false;
  AlignedBuffer in(bench::kBaselineBlock);
  std::size_t at = 0;
  bool same = true;
  bench::readBlocks(path, in, 0, [&](const std::uint8_t* data, std::size_t count) {
    same = same && std::memcmp(data, c.expected.data() + at, count) == 0;
    at += count;
  });
  return same;
}

void dumpCommand(benchmark::State& state, TableShape shape) {
  const ShapeCase& c = shapeCase(shape);
  char range[40];
  std::snprintf(range, sizeof range, "0-0x%llX", static_cast<unsigned long long>(kCommandRomBytes - 1));
  const std::vector<std::string> words{"dump", commandRomFile().path(), c.table->path(), "--range", range,
                                       "-o",   commandOutputPath()};
  for (auto _ : state) {
    state.PauseTiming();
    removeCommandOutput();
    state.ResumeTiming();
    std::ostringstream out;
    std::ostringstream err;
    if (runBatch(words, out, err) != kBatchSuccess) {
      state.SkipWithError(("dump failed: " + err.str()).c_str());
      break;
    }
  }
  if (!holdsExactly(commandOutputPath(), c)) state.SkipWithError("the dump wrote other bytes than the baseline");
  removeCommandOutput();
  state.SetBytesProcessed(state.iterations() * kCommandRomBytes);
  state.counters["out_bytes_per_rom_byte"] = static_cast<double>(c.size) / static_cast<double>(kCommandRomBytes);
}

void sameBytes(benchmark::State& state, TableShape shape) {
  const ShapeCase& c = shapeCase(shape);
  for (auto _ : state) {
    state.PauseTiming();
    removeCommandOutput();
    state.ResumeTiming();
    const bench::Fd out(commandOutputPath(), O_WRONLY | O_CREAT | O_TRUNC);
    for (std::size_t done = 0; done < c.size;) {
      const std::size_t count = std::min(bench::kBaselineBlock, c.size - done);
      const ssize_t put = ::write(out.get(), c.expected.data() + done, count);
      if (put <= 0) std::abort();
      done += static_cast<std::size_t>(put);
    }
    if (::fdatasync(out.get()) != 0) std::abort();
  }
  removeCommandOutput();
  state.SetBytesProcessed(state.iterations() * kCommandRomBytes);
  state.counters["out_bytes_per_rom_byte"] = static_cast<double>(c.size) / static_cast<double>(kCommandRomBytes);
}

void BM_DumpCommandPrintable(benchmark::State& state) { dumpCommand(state, TableShape::Printable); }
void BM_SameBytesPrintable(benchmark::State& state) { sameBytes(state, TableShape::Printable); }
void BM_DumpCommandTags(benchmark::State& state) { dumpCommand(state, TableShape::Tags); }
void BM_SameBytesTags(benchmark::State& state) { sameBytes(state, TableShape::Tags); }

BENCHMARK(BM_DumpCommandPrintable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameBytesPrintable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpCommandTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameBytesTags)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_HexToDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpToDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpStraightToDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpSinglesToDisk)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_HexFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpSinglesFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexilor

int main(int argc, char** argv) {
  vexilor::initializeWithRepetitions(argc, argv, 4);
  vexilor::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using R = vexilor::RatioReporter;
  std::printf("\nOn a 2 GiB file in the page cache (%ld cores):\n", ::sysconf(_SC_NPROCESSORS_ONLN));
  R::printRatio("dump speed / hex baseline speed", reporter.seconds, "BM_HexFile", "BM_DumpFile",
                "(goal: at least 0.50)");
  R::printRatio("dump, single entries only / hex baseline speed", reporter.seconds, "BM_HexFile", "BM_DumpSinglesFile",
                "(no goal)");
  std::printf("\nInto a file on disk, a 128 MiB ROM, each side syncing once:\n");
  R::printRatio("dump to a replaced file / hex baseline file", reporter.seconds, "BM_HexToDisk", "BM_DumpToDisk",
                "(goal: at least 0.50)");
  R::printRatio("dump, single entries only, to a replaced file / hex baseline file", reporter.seconds, "BM_HexToDisk",
                "BM_DumpSinglesToDisk", "(goal: at least 0.50)");
  R::printRatio("dump to a replaced file / dump straight into the file", reporter.seconds, "BM_DumpStraightToDisk",
                "BM_DumpToDisk", "(goal: about 1)");
  std::printf("\nThe dump command into a file, a 256 MiB ROM, against writing the same bytes, each syncing once:\n");
  R::printRatio("dump -o, printable table / same bytes written", reporter.seconds, "BM_SameBytesPrintable",
                "BM_DumpCommandPrintable", "(goal: at least 0.50)");
  R::printRatio("dump -o, every byte a tag / same bytes written", reporter.seconds, "BM_SameBytesTags",
                "BM_DumpCommandTags", "(goal: at least 0.50)");
  benchmark::Shutdown();
  return 0;
}
