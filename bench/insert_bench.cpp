// The insertion encoder against a baseline that reads the same 16 MiB text in
// 1 MiB blocks and writes one byte per character through a 256-entry byte map
// into an output of the same size. The ratio of their speeds is printed after
// the run. With the journal on, the encoder streams the text through the ROM's
// journal into a ROM file, old bytes flushed to the journal before each block.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/files.h"
#include "insert/insert_encoder.h"
#include "journal/journal.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"

#include "ratio_reporter.h"

namespace vexilor {
namespace {

constexpr std::int64_t kTextBytes = std::int64_t{16} << 20;
constexpr std::size_t kReadBlock = std::size_t{1} << 20;

// Printable ASCII, a few words as two-character texts for pair mode, a line
// break, an end code and a pointer table whose offset lets pointers wrap.
std::string benchTable() {
  std::string table;
  auto line = [&](const std::string& text) { table += text + "\r\n"; };
  for (int b = 0x20; b < 0x7F; ++b) {
    if (b != '<') line(byteToHex(static_cast<std::uint8_t>(b)) + "=" + static_cast<char>(b));
  }
  const char* pairs[] = {"th", "he", "in", "er", "an", "re", "on", "at", "en", "nd"};
  for (int i = 0; i < 10; ++i) line(byteToHex(static_cast<std::uint8_t>(0xA0 + i)) + "=" + pairs[i]);
  line("*FE");
  line("/FF");
  line("&0h-1");
  return table;
}

const TableSet& benchTables() {
  static const TableSet tables = [] {
    TableSet t;
    std::string text = benchTable();
    loadTableFile(t, std::vector<std::uint8_t>(text.begin(), text.end()));
    buildIndices(t);
    return t;
  }();
  return tables;
}

// A script in the dump's format: words, line ends, hex tags, a string end every
// few lines; with pairs, every string is in pair mode.
std::vector<std::uint8_t> scriptText(bool pairs) {
  static const char* words[] = {"the", "lantern", "is", "gone", "Mira", "and", "Aldo", "went", "north", "again"};
  std::mt19937 random(3);
  std::string text;
  text.reserve(static_cast<std::size_t>(kTextBytes) + 64);
  while (static_cast<std::int64_t>(text.size()) < kTextBytes) {
    if (pairs) text += "<DTE>\r\n";
    for (int lineCount = 0; lineCount < 3; ++lineCount) {
      for (int w = 0; w < 8; ++w) {
        text += words[random() % 10];
        text += random() % 7 == 0 ? "<$F0><$1E>" : " ";
      }
      text += "\r\n";
    }
    if (pairs) text += "<DTE>\r\n";
    text += "<END>\r\n";
  }
  text.resize(static_cast<std::size_t>(kTextBytes));
  return {text.begin(), text.end()};
}

MemoryStore& textInMemory(bool pairs) {
  static MemoryStore plain(scriptText(false));
  static MemoryStore paired(scriptText(true));
  return pairs ? paired : plain;
}

// The text as a temporary file.
class TextFile {
 public:
  TextFile() {
    path_ = (std::filesystem::temp_directory_path() / ("vexilor-insert-bench-" + std::to_string(::getpid()) + ".txt"))
                .string();
    auto file = BinaryFile::open(path_, OpenMode::Write, "bench");
    file->writeAt(1, textInMemory(false).bytes());
  }
  ~TextFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const TextFile& textFile() {
  static const TextFile file;
  return file;
}

// One byte per character through a byte map, read in the same blocks.
std::size_t mapBaseline(ByteStore& source) {
  std::array<std::uint8_t, 256> map{};
  for (int c = 0; c < 256; ++c) map[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c ^ 0x5A);
  const std::int64_t length = source.length();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
  std::vector<std::uint8_t> block(kReadBlock);
  std::size_t written = 0;
  for (Position p = 1; p <= length; p += static_cast<Position>(kReadBlock)) {
    source.readAt(p, block);
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(length - p + 1, kReadBlock));
    for (std::size_t i = 0; i < count; ++i) out[written++] = map[block[i]];
  }
  benchmark::DoNotOptimize(out.data());
  return written;
}

std::size_t encodeWhole(ByteStore& source) {
  InsertEncoding encoding = encodeInsertion(benchTables(), source, 1, source.length() - 1, 0, {kReadBlock});
  if (encoding.refused()) std::abort();
  benchmark::DoNotOptimize(encoding.insertion.text.data());
  return encoding.insertion.text.size();
}

template <typename Run>
void runOver(benchmark::State& state, ByteStore& source, Run run) {
  std::size_t written = 0;
  for (auto _ : state) written = run(source);
  state.SetBytesProcessed(state.iterations() * kTextBytes);
  state.counters["out_bytes_per_char"] = static_cast<double>(written) / static_cast<double>(kTextBytes);
}

void BM_MapFile(benchmark::State& state) {
  auto file = BinaryFile::open(textFile().path(), OpenMode::ReadOnly, "bench");
  runOver(state, *file, mapBaseline);
}
void BM_EncodeFile(benchmark::State& state) {
  benchTables();
  auto file = BinaryFile::open(textFile().path(), OpenMode::ReadOnly, "bench");
  runOver(state, *file, encodeWhole);
}
void BM_MapMemory(benchmark::State& state) { runOver(state, textInMemory(false), mapBaseline); }
void BM_EncodeMemory(benchmark::State& state) {
  benchTables();
  runOver(state, textInMemory(false), encodeWhole);
}
// Pair mode tries a pair at every character: shown for its figure, not held to the goal.
void BM_EncodePairsMemory(benchmark::State& state) {
  benchTables();
  runOver(state, textInMemory(true), encodeWhole);
}

// The write path's baseline: the byte map over the text file, each block
// written into a ROM file, one flush at the end (the write without a journal).
void BM_MapFileToRom(benchmark::State& state) {
  auto file = BinaryFile::open(textFile().path(), OpenMode::ReadOnly, "bench");
  const std::string rom = textFile().path() + ".plain.rom";
  std::array<std::uint8_t, 256> map{};
  for (int c = 0; c < 256; ++c) map[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c ^ 0x5A);
  std::vector<std::uint8_t> block(kReadBlock);
  for (auto _ : state) {
    auto out = BinaryFile::open(rom, OpenMode::ReadWrite, "bench");
    const std::int64_t length = file->length();
    for (Position p = 1; p <= length; p += static_cast<Position>(kReadBlock)) {
      file->readAt(p, block);
      const auto count = static_cast<std::size_t>(std::min<std::int64_t>(length - p + 1, kReadBlock));
      for (std::size_t i = 0; i < count; ++i) block[i] = map[block[i]];
      out->writeAt(p, std::span(block.data(), count));
    }
    out->flush();
  }
  std::filesystem::remove(rom);
  state.SetBytesProcessed(state.iterations() * kTextBytes);
}

// The whole batch insertion's write path: text file in, ROM out, through the
// journal (one fdatasync per journal block).
void BM_EncodeJournalledFile(benchmark::State& state) {
  benchTables();
  auto file = BinaryFile::open(textFile().path(), OpenMode::ReadOnly, "bench");
  const std::string rom = textFile().path() + ".rom";
  {
    auto out = BinaryFile::open(rom, OpenMode::Write, "bench");
    out->writeAt(1, textInMemory(false).bytes());
  }
  std::size_t written = 0;
  for (auto _ : state) {
    std::vector<std::string> messages;
    auto journal = Journal::open(rom, messages);
    auto target = BinaryFile::open(rom, OpenMode::ReadWrite, "bench");
    Journal::Writer writer(*journal, JournalCommand::BatchInsertion, *target, rom);
    InsertBuffers buffers{kJournalBlock};
    buffers.textSink = [&](std::int64_t offset, std::span<const std::uint8_t> bytes) { writer.write(offset + 1, bytes); };
    InsertEncoding encoding = encodeInsertion(benchTables(), *file, 1, file->length() - 1, 0, buffers);
    if (encoding.refused()) std::abort();
    writer.commit();
    written = static_cast<std::size_t>(encoding.insertion.textLength);
    state.PauseTiming();
    journal.reset();
    std::filesystem::remove(rom + kJournalSuffix);
    state.ResumeTiming();
  }
  std::filesystem::remove(rom);
  state.SetBytesProcessed(state.iterations() * kTextBytes);
  state.counters["out_bytes_per_char"] = static_cast<double>(written) / static_cast<double>(kTextBytes);
}

BENCHMARK(BM_MapFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodeFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MapMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodeMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MapFileToRom)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodeJournalledFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodePairsMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace vexilor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vexilor::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using R = vexilor::RatioReporter;
  R::printRatio("file: encoder speed / byte-map baseline speed", reporter.seconds, "BM_MapFile", "BM_EncodeFile",
                "(goal: at least 0.33)");
  R::printRatio("memory: encoder speed / byte-map baseline speed", reporter.seconds, "BM_MapMemory",
                "BM_EncodeMemory", "(goal: at least 0.33)");
  R::printRatio("journal on, file into a ROM: insertion / byte map into a ROM", reporter.seconds, "BM_MapFileToRom",
                "BM_EncodeJournalledFile", "(goal: at least 0.33)");
  R::printRatio("pair mode throughout / byte-map baseline speed", reporter.seconds, "BM_MapMemory",
                "BM_EncodePairsMemory", "(no goal)");
  benchmark::Shutdown();
  return 0;
}
