// The insertion from a text file (encodeTextFile and applyInsertion, the work
// of an insert preset) on a 256 MiB script in the page cache, against a
// baseline that reads the same file in aligned 1 MiB blocks and maps every byte
// through a 256-entry table into an aligned buffer written out block by block.
// Both write to /dev/null. The ratio of their speeds is printed after the run.
// Into a ROM file, 256 MiB of the script go through the staged writer with a
// fresh journal (old bytes synced once, then the ROM, synced) or with none,
// against the byte map writing the same blocks into the ROM with one sync.
// A start beside 256 MiB of journal history is timed against one beside none.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstring>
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

#include "bench_files.h"
#include "ratio_reporter.h"

namespace vexilor {
namespace {

constexpr std::int64_t kTextBytes = std::int64_t{256} << 20;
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

// The same letters and pairs read as TFS, with two words of the script as
// texts of their own (so that "t", "h", "l" and others begin longer texts),
// and without the pointer table; with switches, a switch to a further table
// that no text needs, which puts every insertion through the switch search.
const TableSet& tfsTables(bool switches) {
  static const auto make = [](bool withSwitch) {
    std::string text;
    for (int b = 0x20; b < 0x7F; ++b) {
      if (b != '<') text += byteToHex(static_cast<std::uint8_t>(b)) + "=" + static_cast<char>(b) + "\n";
    }
    const char* pairs[] = {"th", "he", "in", "er", "an", "re", "on", "at", "en", "nd"};
    for (int i = 0; i < 10; ++i) text += byteToHex(static_cast<std::uint8_t>(0xA0 + i)) + "=" + pairs[i] + "\n";
    text += "B0=the\nB1=lantern\n*FE\n/FF\n";
    if (withSwitch) text += "!F8=[kana],2\n@kana\n61=a\n";
    TableSet t;
    loadTableFileIn(t, std::vector<std::uint8_t>(text.begin(), text.end()), std::nullopt, TableFormat::Tfs);
    buildIndices(t);
    if (!t.active().isTfs()) std::abort();
    return t;
  };
  static const TableSet plain = make(false);
  static const TableSet switched = make(true);
  return switches ? switched : plain;
}

// A UTF-8 table: the same, with accented letters of two bytes, each one character.
const TableSet& utf8Tables() {
  static const TableSet tables = [] {
    static const char* const accented[] = {"à", "è", "é", "ì", "ò", "ù", "È", "ç"};
    std::string text = benchTable();
    for (int i = 0; i < 8; ++i) text += byteToHex(static_cast<std::uint8_t>(0x80 + i)) + "=" + accented[i] + "\r\n";
    TableSet t;
    loadTableFile(t, std::vector<std::uint8_t>(text.begin(), text.end()));
    buildIndices(t);
    return t;
  }();
  return tables;
}

// A script in the dump's format: words, line ends, hex tags, a string end every
// few lines; with pairs, every string is in pair mode; in Italian, words with
// accented letters.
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
  // Cut on a character's boundary, padded with blanks to the length.
  std::size_t end = text.size();
  while (end > 0 && (static_cast<std::uint8_t>(text[end - 1]) & 0xC0) == 0x80) --end;
  if (end > 0 && static_cast<std::uint8_t>(text[end - 1]) >= 0xC0) --end;
  if (end < text.size()) text.replace(end, text.size() - end, text.size() - end, ' ');
  return {text.begin(), text.end()};
}

// The script as a file in the temporary folder (in the page cache).
const bench::TempFile& textFile(bool pairs) {
  static const std::vector<std::uint8_t> plainText = scriptText(false);
  static const std::vector<std::uint8_t> pairedText = scriptText(true);
  auto fromText = [](const std::vector<std::uint8_t>& text) {
    return [&text, done = std::size_t{0}](std::uint8_t* data, std::size_t count) mutable {
      std::memcpy(data, text.data() + done, count);
      done += count;
    };
  };
  static const bench::TempFile plain("script.txt", kTextBytes, fromText(plainText));
  static const bench::TempFile paired("script-pairs.txt", kTextBytes, fromText(pairedText));
  return pairs ? paired : plain;
}

const bench::TempFile& italianFile() {
  static const std::vector<std::uint8_t> text = scriptText(false, true);
  static const bench::TempFile file("script-italian.txt", kTextBytes,
                                    [done = std::size_t{0}](std::uint8_t* data, std::size_t count) mutable {
                                      std::memcpy(data, text.data() + done, count);
                                      done += count;
                                    });
  return file;
}

// Aligned 1 MiB reads, one byte per character through a 256-entry byte map into
// an aligned 1 MiB buffer, written out block by block to /dev/null.
std::size_t mapBaseline(const std::string& path) {
  std::array<std::uint8_t, 256> map{};
  for (int c = 0; c < 256; ++c) map[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c ^ 0x5A);
  bench::Fd sink("/dev/null", O_WRONLY);
  AlignedBuffer in(bench::kBaselineBlock);
  AlignedBuffer out(bench::kBaselineBlock);
  std::size_t written = 0;
  bench::readBlocks(path, in, 0, [&](const std::uint8_t* data, std::size_t count) {
    std::uint8_t* o = out.data();
    for (std::size_t i = 0; i < count; ++i) o[i] = map[data[i]];
    if (::write(sink.get(), o, count) != static_cast<ssize_t>(count)) std::abort();
    written += count;
  });
  return written;
}

// An insert preset's work: the text file opened, encoded whole and written out
// (to /dev/null, which takes the writes and needs no sync).
std::size_t encodeAndWriteThrough(const TableSet& tables, const std::string& path) {
  auto file = BinaryFile::open(path, OpenMode::ReadOnly, "bench");
  const InsertEncoding encoding = encodeTextFile(tables, *file, 0, {kReadBlock});
  if (encoding.refused()) std::abort();
  auto destination = BinaryFile::open("/dev/null", OpenMode::ReadWrite, "bench");
  applyInsertion(encoding.insertion, *destination);
  return encoding.insertion.text.size();
}
std::size_t encodeAndWrite(const std::string& path) { return encodeAndWriteThrough(benchTables(), path); }

template <typename Run>
void runOver(benchmark::State& state, bool pairs, Run run) {
  const std::string& path = textFile(pairs).path();
  benchTables();
  std::size_t written = 0;
  for (auto _ : state) written = run(path);
  state.SetBytesProcessed(state.iterations() * kTextBytes);
  state.counters["out_bytes_per_char"] = static_cast<double>(written) / static_cast<double>(kTextBytes);
}

void BM_MapFile(benchmark::State& state) { runOver(state, false, mapBaseline); }
void BM_EncodeFile(benchmark::State& state) { runOver(state, false, encodeAndWrite); }
// Pair mode tries a pair at every character: shown for its figure, not held to the goal.
void BM_EncodePairsFile(benchmark::State& state) { runOver(state, true, encodeAndWrite); }
// A UTF-8 table and an Italian text: each accented letter costs a decode and a lookup.
void BM_EncodeUtf8File(benchmark::State& state) {
  const std::string& path = italianFile().path();
  utf8Tables();
  std::size_t written = 0;
  for (auto _ : state) written = encodeAndWriteThrough(utf8Tables(), path);
  state.SetBytesProcessed(state.iterations() * kTextBytes);
  state.counters["out_bytes_per_char"] = static_cast<double>(written) / static_cast<double>(kTextBytes);
}

constexpr std::int64_t kWrittenBytes = std::int64_t{256} << 20;

// A ROM of the written stretch's size beside the script, made once.
const std::string& romFile() {
  static const std::string rom = [] {
    const std::string path = textFile(false).path() + ".rom";
    auto file = BinaryFile::open(path, OpenMode::Write, "bench");
    const std::vector<std::uint8_t> block(kReadBlock, 0x55);
    for (Position p = 1; p <= kWrittenBytes; p += static_cast<Position>(kReadBlock)) file->writeAt(p, block);
    file->flush();
    return path;
  }();
  return rom;
}

// The write without a journal: aligned 1 MiB reads of the script, the byte
// map into an aligned 1 MiB buffer, each block written at its place in the
// ROM, one fdatasync at the end (where the program syncs the ROM).
std::size_t mapIntoRom(const std::string& path) {
  std::array<std::uint8_t, 256> map{};
  for (int c = 0; c < 256; ++c) map[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c ^ 0x5A);
  bench::Fd rom(romFile(), O_WRONLY);
  AlignedBuffer in(bench::kBaselineBlock);
  AlignedBuffer out(bench::kBaselineBlock);
  off_t at = 0;
  bench::readBlocks(path, in, 0, [&](const std::uint8_t* data, std::size_t count) {
    if (at >= kWrittenBytes) return;
    std::uint8_t* o = out.data();
    for (std::size_t i = 0; i < count; ++i) o[i] = map[data[i]];
    if (::pwrite(rom.get(), o, count, at) != static_cast<ssize_t>(count)) std::abort();
    at += static_cast<off_t>(count);
  });
  if (::fdatasync(rom.get()) != 0) std::abort();
  return static_cast<std::size_t>(at);
}

// The batch insertion's write: the stretch encoded once, staged through the
// writer, committed (old bytes journalled and synced, the ROM written and
// synced, the entry marked done). A fresh journal per run, or none.
std::size_t encodeThrough(const std::string& path, bool journalled) {
  auto file = BinaryFile::open(path, OpenMode::ReadOnly, "bench");
  std::vector<std::string> messages;
  auto journal = journalled ? Journal::open(romFile(), messages) : Journal::temporary();
  auto rom = BinaryFile::open(romFile(), OpenMode::ReadWrite, "bench");
  Journal::Writer writer(*journal, JournalCommand::BatchInsertion, *rom, romFile());
  InsertBuffers buffers{kJournalBlock};
  buffers.textSink = [&](std::int64_t offset, std::span<const std::uint8_t> bytes) { writer.write(offset + 1, bytes); };
  const InsertEncoding encoding = encodeInsertion(benchTables(), *file, 1, kWrittenBytes, 0, buffers);
  if (encoding.refused()) std::abort();
  writer.commit();
  return static_cast<std::size_t>(encoding.insertion.textLength);
}
// The encoder alone as the insertion runs it: streamed in journal-sized pieces
// into a sink that keeps nothing.
std::size_t encodeToSinkThrough(const TableSet& tables, InsertMatch match, const std::string& path,
                                std::int64_t stretch = kWrittenBytes) {
  auto file = BinaryFile::open(path, OpenMode::ReadOnly, "bench");
  InsertBuffers buffers{kJournalBlock};
  buffers.match = match;
  std::uint64_t seen = 0;
  buffers.textSink = [&](std::int64_t, std::span<const std::uint8_t> bytes) { seen += bytes[0] + bytes.size(); };
  const InsertEncoding encoding = encodeInsertion(tables, *file, 1, stretch, 0, buffers);
  if (encoding.refused() || seen == 0) std::abort();
  return static_cast<std::size_t>(encoding.insertion.textLength);
}
std::size_t encodeToSink(const std::string& path) {
  return encodeToSinkThrough(benchTables(), InsertMatch::Characters, path);
}
// The longest match through the TFS table, as every insertion through it runs.
std::size_t encodeToSinkLongestTfs(const std::string& path) {
  return encodeToSinkThrough(tfsTables(false), InsertMatch::Longest, path);
}
// The switch search is slow: the script's first 8 MiB only.
constexpr std::int64_t kSwitchedBytes = std::int64_t{8} << 20;
std::size_t encodeToSinkLongestSwitches(const std::string& path) {
  return encodeToSinkThrough(tfsTables(true), InsertMatch::Longest, path, kSwitchedBytes);
}
std::size_t encodeThroughJournal(const std::string& path) { return encodeThrough(path, true); }
std::size_t encodeWithoutJournal(const std::string& path) { return encodeThrough(path, false); }

template <typename Run>
void runWrites(benchmark::State& state, Run run, std::int64_t stretch = kWrittenBytes) {
  const std::string& path = textFile(false).path();
  benchTables();
  romFile();
  std::size_t written = 0;
  for (auto _ : state) {
    written = run(path);
    state.PauseTiming();
    std::filesystem::remove(romFile() + kJournalSuffix);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * stretch);
  state.counters["out_bytes_per_char"] = static_cast<double>(written) / static_cast<double>(stretch);
}

void BM_MapIntoRom(benchmark::State& state) { runWrites(state, mapIntoRom); }
void BM_EncodeThroughJournal(benchmark::State& state) { runWrites(state, encodeThroughJournal); }
void BM_EncodeNoJournal(benchmark::State& state) { runWrites(state, encodeWithoutJournal); }
void BM_EncodeToSink(benchmark::State& state) { runWrites(state, encodeToSink); }
void BM_EncodeToSinkLongestTfs(benchmark::State& state) { runWrites(state, encodeToSinkLongestTfs); }
// Through switches every place goes through the search over the reader's states: a figure, no goal.
void BM_EncodeToSinkLongestSwitches(benchmark::State& state) {
  runWrites(state, encodeToSinkLongestSwitches, kSwitchedBytes);
}

// A start on a ROM: its journal opened as every command opens it, then the
// 16 bytes a small dump reads. Beside a journal with 256 MiB of history (four
// insertions of 64 MiB), and beside none.
constexpr std::int64_t kHistoryRom = std::int64_t{64} << 20;

const std::string& historyRom(bool withHistory) {
  static const auto make = [](const std::string& name, bool history) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::filesystem::remove(path + kJournalSuffix);
    auto file = BinaryFile::open(path, OpenMode::Write, "bench");
    const std::vector<std::uint8_t> block(kReadBlock, 0x33);
    for (Position p = 1; p <= kHistoryRom; p += static_cast<Position>(kReadBlock)) file->writeAt(p, block);
    file->flush();
    if (history) {
      std::vector<std::string> messages;
      auto journal = Journal::open(path, messages);
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kHistoryRom));
      for (int i = 0; i < 4; ++i) {
        std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(0x40 + i));
        const WritePiece piece{1, bytes};
        journal->writeWhole(JournalCommand::BatchInsertion, *file, path, std::span(&piece, 1));
      }
    }
    return path;
  };
  static const std::string with = make("vexilor-bench-history.rom", true);
  static const std::string without = make("vexilor-bench-nohistory.rom", false);
  return withHistory ? with : without;
}

void startAndRead(benchmark::State& state, bool withHistory) {
  const std::string& rom = historyRom(withHistory);
  for (auto _ : state) {
    std::vector<std::string> messages;
    auto journal = Journal::open(rom, messages, false);
    auto file = BinaryFile::open(rom, OpenMode::ReadOnly, "bench");
    std::uint8_t bytes[16];
    file->readAt(1, bytes);
    benchmark::DoNotOptimize(bytes);
    if (!messages.empty() || (withHistory && journal->entries().size() != 4)) std::abort();
  }
}
void BM_StartWithHistory(benchmark::State& state) { startAndRead(state, true); }
void BM_StartWithoutHistory(benchmark::State& state) { startAndRead(state, false); }

BENCHMARK(BM_MapFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePairsFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeUtf8File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapIntoRom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeThroughJournal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeNoJournal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeToSink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeToSinkLongestTfs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeToSinkLongestSwitches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartWithHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartWithoutHistory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexilor

int main(int argc, char** argv) {
  vexilor::initializeWithRepetitions(argc, argv, 5);
  vexilor::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using R = vexilor::RatioReporter;
  std::printf("\nOn a 256 MiB text file in the page cache (%ld cores):\n", ::sysconf(_SC_NPROCESSORS_ONLN));
  R::printRatio("encoder speed / byte-map baseline speed", reporter.seconds, "BM_MapFile", "BM_EncodeFile",
                "(goal: at least 0.33)");
  R::printRatio("encoder alone, streamed / byte-map baseline speed", reporter.seconds, "BM_MapFile", "BM_EncodeToSink",
                "(no goal)");
  R::printRatio("pair mode throughout / byte-map baseline speed", reporter.seconds, "BM_MapFile",
                "BM_EncodePairsFile", "(no goal)");
  R::printRatio("UTF-8 text with accented letters / byte-map baseline speed", reporter.seconds, "BM_MapFile",
                "BM_EncodeUtf8File", "(no goal)");
  R::printRatio("longest match through a TFS table / encoder alone, streamed", reporter.seconds,
                "BM_EncodeToSink", "BM_EncodeToSinkLongestTfs", "(speed; no goal)");
  {
    // Over 8 MiB of the script, against 256 MiB: speeds compared.
    std::map<std::string, double> perByte;
    for (const auto& [name, seconds] : reporter.seconds) {
      if (name == "BM_EncodeToSink") perByte[name] = seconds / static_cast<double>(vexilor::kWrittenBytes);
      if (name == "BM_EncodeToSinkLongestSwitches") perByte[name] = seconds / static_cast<double>(vexilor::kSwitchedBytes);
    }
    R::printRatio("through a table with switches / encoder alone: time per byte", perByte,
                  "BM_EncodeToSinkLongestSwitches", "BM_EncodeToSink", "(no goal)");
  }
  std::printf("\n256 MiB into a ROM file, synced where the program syncs:\n");
  R::printRatio("fresh journal: insertion / byte map into the ROM", reporter.seconds, "BM_MapIntoRom",
                "BM_EncodeThroughJournal", "(goal: at least 0.4)");
  R::printRatio("--no-journal: insertion / byte map into the ROM", reporter.seconds, "BM_MapIntoRom",
                "BM_EncodeNoJournal", "(goal: at least 0.6)");
  std::printf("\nA start and a 16-byte read of a 64 MiB ROM:\n");
  R::printRatio("with 256 MiB of journal / without: time", reporter.seconds, "BM_StartWithHistory",
                "BM_StartWithoutHistory", "");
  {
    const auto with = reporter.seconds.find("BM_StartWithHistory");
    const auto without = reporter.seconds.find("BM_StartWithoutHistory");
    if (with != reporter.seconds.end() && without != reporter.seconds.end())
      std::printf("%-56s %8.2f  %s\n", "with 256 MiB of journal - without (ms)",
                  with->second - without->second, "(goal: at most 50)");
  }
  benchmark::Shutdown();
  std::filesystem::remove(vexilor::romFile());
  std::filesystem::remove(vexilor::romFile() + vexilor::kJournalSuffix);
  for (const bool history : {true, false}) {
    std::filesystem::remove(vexilor::historyRom(history));
    std::filesystem::remove(vexilor::historyRom(history) + vexilor::kJournalSuffix);
  }
  return 0;
}
