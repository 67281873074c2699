// The insertion encoder against a baseline that reads the same 16 MiB text in
// 1 MiB blocks and writes one byte per character through a 256-entry byte map
// into an output of the same size. The ratio of their speeds is printed after
// the run.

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

// Accented letters of two UTF-8 bytes, each one character, make it a UTF-8 table.
const char* const kAccented[] = {"à", "è", "é", "ì", "ò", "ù", "È", "ç"};

TableSet tablesOf(const std::string& text) {
  TableSet t;
  loadTableFile(t, std::vector<std::uint8_t>(text.begin(), text.end()));
  buildIndices(t);
  return t;
}

const TableSet& benchTables() {
  static const TableSet tables = tablesOf(benchTable());
  return tables;
}

const TableSet& utf8Tables() {
  static const TableSet tables = [] {
    std::string text = benchTable();
    for (int i = 0; i < 8; ++i) text += byteToHex(static_cast<std::uint8_t>(0x80 + i)) + "=" + kAccented[i] + "\r\n";
    return tablesOf(text);
  }();
  return tables;
}

// A script in the dump's format: words, line ends, hex tags, a string end every
// few lines; with pairs, every string is in pair mode.
std::vector<std::uint8_t> scriptText(bool pairs, bool italian = false) {
  static const char* english[] = {"the", "lantern", "is", "gone", "Mira", "and", "Aldo", "went", "north", "again"};
  static const char* accented[] = {"perché", "è", "già", "lì", "può", "più", "città", "Mira", "così", "né"};
  const char* const* words = italian ? accented : english;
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

// Italian with accented letters, cut on a character's boundary.
MemoryStore& utf8TextInMemory() {
  static MemoryStore text([] {
    std::vector<std::uint8_t> bytes = scriptText(false, true);
    while (!bytes.empty() && (bytes.back() & 0xC0) == 0x80) bytes.pop_back();
    if (!bytes.empty() && bytes.back() >= 0xC0) bytes.pop_back();
    return bytes;
  }());
  return text;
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

std::size_t encodeThrough(const TableSet& tables, ByteStore& source) {
  InsertEncoding encoding = encodeInsertion(tables, source, 1, source.length() - 1, 0, {kReadBlock});
  if (encoding.refused()) std::abort();
  benchmark::DoNotOptimize(encoding.insertion.text.data());
  return encoding.insertion.text.size();
}
std::size_t encodeWhole(ByteStore& source) { return encodeThrough(benchTables(), source); }
std::size_t encodeUtf8Whole(ByteStore& source) { return encodeThrough(utf8Tables(), source); }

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

// A UTF-8 table and text with accented letters: each costs a decode and a lookup.
void BM_EncodeUtf8Memory(benchmark::State& state) {
  utf8Tables();
  runOver(state, utf8TextInMemory(), encodeUtf8Whole);
}

BENCHMARK(BM_MapFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodeFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MapMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodeMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodePairsMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodeUtf8Memory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
  R::printRatio("pair mode throughout / byte-map baseline speed", reporter.seconds, "BM_MapMemory",
                "BM_EncodePairsMemory", "(no goal)");
  R::printRatio("UTF-8 text with accented letters / byte-map baseline speed", reporter.seconds, "BM_MapMemory",
                "BM_EncodeUtf8Memory", "(no goal)");
  benchmark::Shutdown();
  return 0;
}
