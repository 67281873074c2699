// The viewer: opening a sparse 8 GiB ROM against a 64 KiB one, decoding a page
// through the lookup indices against the plain scan of the pair list, the page
// decode of a code page 437 table against the byte-only decode and of a UTF-8
// table against code page 437, the same table read as TFS against the classic
// dialect, the text columns drawn as characters, and the
// screen cells a cursor move and a Page Down change (the terminal is sent only
// changed cells). Ratios against the baselines are printed after the run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/files.h"
#include "program/program.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"
#include "widgets/cursor.h"
#include "widgets/page_view.h"

#include "ratio_reporter.h"

namespace vexilor {
namespace {

// A console without a keyboard: nothing is ever waiting.
class QuietConsole final : public Console {
 public:
  Key pollKey() override { return Key::none(); }
  Key waitKey() override { return Key::none(); }
  Key waitKeyFor(std::chrono::milliseconds) override { return Key::none(); }
  void beep() override {}
};

// The texts of a benchmark table: one per single byte 20..7E, two words, and
// the pairs' texts around their numbers.
struct TableTexts {
  std::string (*letter)(int byte);
  const char* word1;
  const char* word2;
  const char* pairOpen;
  const char* pairClose;
};

// Letters, a few words, 3000 pairs (the list's whole capacity), codes.
std::string benchTable(const TableTexts& texts) {
  std::string table;
  auto line = [&](const std::string& text) { table += text + "\r\n"; };
  for (int b = 0x20; b < 0x7F; ++b) line(byteToHex(static_cast<std::uint8_t>(b)) + "=" + texts.letter(b));
  line(std::string("A0=") + texts.word1);
  line(std::string("A1=") + texts.word2);
  std::mt19937 random(3);
  for (int i = 0; i < kMultiEntryCapacity; ++i) {
    line(byteToHex(static_cast<std::uint8_t>(0x80 + random() % 0x60)) + byteToHex(static_cast<std::uint8_t>(random())) +
         "=" + texts.pairOpen + std::to_string(i) + texts.pairClose);
  }
  line("*FE");
  line("/FF");
  return table;
}

void loadBenchTable(TableSet& tables, const TableTexts& texts, TextEncoding encoding) {
  std::string text = benchTable(texts);
  loadTableFile(tables, std::vector<std::uint8_t>(text.begin(), text.end()));
  tables.active().encoding = encoding;
  for (int m = 1; m <= tables.multiScanCount(); ++m) tables.multiEntries[m].encoding = encoding;
  buildIndices(tables);
}

// ASCII letters, as in code page 437.
void loadFullTable(TableSet& tables) {
  loadBenchTable(tables, {[](int b) { return std::string(1, static_cast<char>(b)); }, "the ", "you", "<", ">"},
                 TextEncoding::Cp437);
}

// The same file read in the TFS dialect: the same units through its own index.
void loadFullTableTfs(TableSet& tables) {
  const std::string text = benchTable({[](int b) { return std::string(1, static_cast<char>(b)); }, "the ", "you", "<", ">"});
  loadTableFileIn(tables, std::vector<std::uint8_t>(text.begin(), text.end()), TextEncoding::Cp437, TableFormat::Tfs);
  buildIndices(tables);
}

// The same shape in UTF-8: accented letters (two bytes each) for the single
// bytes, and pairs whose texts hold two-byte characters too.
void loadUtf8Table(TableSet& tables) {
  auto accented = [](int b) {
    const char32_t c = 0xC0 + static_cast<char32_t>(b % 0x3F);
    return std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  };
  loadBenchTable(tables, {accented, "thé ", "vous", "«", "»"}, TextEncoding::Utf8);
}

std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("vexilor-viewer-bench-" + std::to_string(::getpid()) + "-" + name))
      .string();
}

// A ROM file of the given length whose first page is random; the rest of a big
// one is a hole in the file.
class RomOnDisk {
 public:
  RomOnDisk(const std::string& name, std::int64_t length) : path_(tempPath(name)) {
    std::mt19937 random(5);
    std::vector<char> page(4096);
    for (char& c : page) c = static_cast<char>(random());
    std::ofstream(path_, std::ios::binary).write(page.data(), static_cast<std::streamsize>(page.size()));
    std::filesystem::resize_file(path_, static_cast<std::uintmax_t>(length));
  }
  ~RomOnDisk() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Bytes this process has read from files so far (rchar of /proc/self/io).
long long bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

void openRomOf(benchmark::State& state, std::int64_t length) {
  RomOnDisk rom(std::to_string(length), length);
  QuietConsole console;
  Program program(console);
  loadFullTable(program.tables);
  program.romFileName = rom.path();
  // Reading /proc/self/io counts too: measure that once and take it off.
  long long probe = bytesReadSoFar();
  long long probeCost = bytesReadSoFar() - probe;
  long long before = bytesReadSoFar();
  openRom(program);
  long long perOpen = bytesReadSoFar() - before - probeCost;
  for (auto _ : state) {
    openRom(program);
    benchmark::DoNotOptimize(program.view.romLength);
  }
  state.counters["rom_MiB"] = static_cast<double>(length) / (1 << 20);
  state.counters["bytes_read_per_open"] = static_cast<double>(perOpen);
}

void BM_OpenSmallRom(benchmark::State& state) { openRomOf(state, std::int64_t{64} << 10); }
void BM_OpenSparse8GiBRom(benchmark::State& state) { openRomOf(state, std::int64_t{8} << 30); }
BENCHMARK(BM_OpenSmallRom)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSparse8GiBRom)->Unit(benchmark::kMicrosecond);

// The pair lookup as a scan of the list from its start for every column.
int scannedPair(const TableSet& tables, std::uint8_t p, std::uint8_t q) {
  std::string key = byteToHex(p) + byteToHex(q);
  for (int m = 1; m <= tables.multiScanCount(); ++m)
    if (tables.multiEntries[m].hex == key) return m;
  return 0;
}

// The text column's items, with the pair found by the scan: the baseline.
void scannedTextColumn(const TableSet& tables, RowBytes b, std::vector<TextItem>& out) {
  const TranslationTable& t = tables.active();
  int j = 1;
  while (j <= kRowBytes) {
    std::uint8_t p = b[static_cast<std::size_t>(j - 1)];
    if (int m = scannedPair(tables, p, b[static_cast<std::size_t>(j)]); m != 0) {
      out.push_back({tables.multiEntries[m].text, PcColour::White, PcColour::Black});
      j += 2;
      continue;
    }
    int v = p + 1;
    if (t.singleHex[v].empty()) {
      out.push_back({"#", PcColour::White, PcColour::Black});
    } else {
      out.push_back({t.singleText[v], PcColour::Red, PcColour::Black});
    }
    ++j;
  }
}

// The text column as it was before table texts had encodings: items of bytes
// coloured by their byte count. The baseline of the decode's cost.
void byteTextColumn(const TableSet& tables, RowBytes b, std::vector<TextItem>& out) {
  const TranslationTable& t = tables.active();
  int j = 1;
  while (j <= kRowBytes) {
    const std::uint8_t p = b[static_cast<std::size_t>(j - 1)];
    if (int m = tables.multiEntryForPair(p, b[static_cast<std::size_t>(j)]); m != 0) {
      out.push_back({tables.multiEntries[m].text, PcColour::White, PcColour::Black});
      j += 2;
      continue;
    }
    const int v = p + 1;
    TextItem item;
    if (v == t.lineBreakSlot1 || v == t.lineBreakSlot2) {
      item = {t.singleText[v], PcColour::Yellow, PcColour::Black};
    } else if (v == t.endSlot1 || v == t.endSlot2) {
      item = {t.singleText[v], PcColour::White, PcColour::Black};
    } else if (t.singleHex[v].empty()) {
      item = {"#", PcColour::White, PcColour::Black};
    } else {
      const std::size_t n = t.singleText[v].size();
      item = {t.singleText[v],
              n == 1   ? PcColour::Red
              : n == 2 ? PcColour::LightRed
              : n == 3 ? PcColour::Magenta
                       : PcColour::LightMagenta,
              PcColour::Black};
    }
    out.push_back(item);
    ++j;
  }
}

struct PageBytes {
  std::array<std::uint8_t, kPageBytes + 1> bytes{};
  PageBytes() {
    std::mt19937 random(9);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  }
};

template <typename Decode>
void decodePage(benchmark::State& state, Decode decode, void (*load)(TableSet&) = loadFullTable) {
  TableSet tables;
  load(tables);
  PageBytes page;
  std::vector<TextItem> items;
  for (auto _ : state) {
    for (int r = 0; r < kPageRows; ++r) {
      items.clear();
      decode(tables, RowBytes(page.bytes.data() + r * kRowBytes, kRowReadBytes), items);
      benchmark::DoNotOptimize(items.data());
    }
  }
  state.counters["pairs"] = tables.multiScanCount();
}

void BM_DecodePageScan(benchmark::State& state) { decodePage(state, scannedTextColumn); }
void BM_DecodePageIndexed(benchmark::State& state) {
  decodePage(state, [](const TableSet& t, RowBytes b, std::vector<TextItem>& out) { decodeTextColumn(t, b, 0, out); });
}
void BM_DecodePageBytes(benchmark::State& state) { decodePage(state, byteTextColumn); }
void BM_DecodePageUtf8(benchmark::State& state) {
  decodePage(
      state, [](const TableSet& t, RowBytes b, std::vector<TextItem>& out) { decodeTextColumn(t, b, 0, out); },
      loadUtf8Table);
}
// A page and the bytes after it, decoded row by row as the page does: the
// classic dialect and TFS over the same table file and the same bytes.
void decodeWidePage(benchmark::State& state, void (*load)(TableSet&)) {
  TableSet tables;
  load(tables);
  std::array<std::uint8_t, kPageBytes + 1 + kUnitLookahead> page{};
  std::mt19937 random(9);
  for (auto& b : page) b = static_cast<std::uint8_t>(random());
  std::vector<TextItem> items;
  for (auto _ : state) {
    for (int r = 0; r < kPageRows; ++r) {
      items.clear();
      const auto start = static_cast<std::size_t>(r * kRowBytes);
      decodeTextColumn(tables, std::span<const std::uint8_t>(page.data() + start, page.size() - start), 0, items);
      benchmark::DoNotOptimize(items.data());
    }
  }
}
void BM_DecodePageClassic(benchmark::State& state) { decodeWidePage(state, loadFullTable); }
void BM_DecodePageTfs(benchmark::State& state) { decodeWidePage(state, loadFullTableTfs); }

BENCHMARK(BM_DecodePageScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodePageClassic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodePageTfs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodePageIndexed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodePageBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodePageUtf8)->Unit(benchmark::kMicrosecond);

// The text columns of a whole page decoded and written to the screen as
// characters: for UTF-8 each item is turned into characters on the way.
void drawTextColumns(benchmark::State& state, void (*load)(TableSet&)) {
  QuietConsole console;
  Program program(console);
  load(program.tables);
  PageBytes page;
  Screen& screen = console.screen();
  for (auto _ : state) {
    for (int r = 0; r < kPageRows; ++r) {
      screen.locate(r + 1, 36);
      drawTextColumn(program, RowBytes(page.bytes.data() + r * kRowBytes, kRowReadBytes), 0);
    }
    benchmark::DoNotOptimize(screen.version());
  }
}
void BM_DrawTextCp437(benchmark::State& state) { drawTextColumns(state, loadFullTable); }
void BM_DrawTextUtf8(benchmark::State& state) { drawTextColumns(state, loadUtf8Table); }
BENCHMARK(BM_DrawTextCp437)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawTextUtf8)->Unit(benchmark::kMicrosecond);

// A program over a random in-memory ROM with the demo's kind of table.
struct ViewerOverMemory {
  QuietConsole console;
  Program program{console};
  ViewerOverMemory() {
    loadFullTable(program.tables);
    std::mt19937 random(11);
    std::vector<std::uint8_t> rom(1 << 20);
    for (auto& b : rom) b = static_cast<std::uint8_t>(0x20 + random() % 0x5F);  // letters: every byte decodes
    program.romFile = std::make_unique<MemoryStore>(std::move(rom));
    program.view.romLength = program.romFile->length();
    redrawPage(program);
  }
};

int changedCells(const std::array<Cell, Screen::kRows * Screen::kColumns>& before, const Screen& screen) {
  int changed = 0;
  for (int r = 1; r <= Screen::kRows; ++r)
    for (int c = 1; c <= Screen::kColumns; ++c)
      if (!(before[static_cast<std::size_t>((r - 1) * Screen::kColumns + c - 1)] == screen.cellAt(r, c))) ++changed;
  return changed;
}

std::array<Cell, Screen::kRows * Screen::kColumns> snapshot(const Screen& screen) {
  std::array<Cell, Screen::kRows * Screen::kColumns> cells{};
  for (int r = 1; r <= Screen::kRows; ++r)
    for (int c = 1; c <= Screen::kColumns; ++c) cells[static_cast<std::size_t>((r - 1) * Screen::kColumns + c - 1)] = screen.cellAt(r, c);
  return cells;
}

// Times one step and counts the cells it changed (the mean over the run).
template <typename Step>
void screenStep(benchmark::State& state, Step step) {
  ViewerOverMemory viewer;
  long long changed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto before = snapshot(viewer.program.console.screen());
    state.ResumeTiming();
    step(viewer.program);
    state.PauseTiming();
    changed += changedCells(before, viewer.program.console.screen());
    state.ResumeTiming();
  }
  state.counters["changed_cells"] = static_cast<double>(changed) / static_cast<double>(state.iterations());
}

void BM_RedrawPage(benchmark::State& state) { screenStep(state, [](Program& p) { redrawPage(p); }); }
void BM_CursorRight(benchmark::State& state) {
  // Right inside a row: the cursor stays between columns 2 and 15.
  screenStep(state, [](Program& p) {
    if (p.view.cursorColumn == kRowBytes - 1) p.view.cursorColumn = 1;
    moveCursorRight(p);
  });
}
void BM_CursorDown(benchmark::State& state) {
  screenStep(state, [](Program& p) {
    if (p.view.cursorRow == kPageRows - 1) p.view.cursorRow = 1;
    moveCursorDown(p);
  });
}
void BM_PageDown(benchmark::State& state) {
  screenStep(state, [](Program& p) {
    p.view.pagePosition += kPageBytes;
    if (p.view.pagePosition > p.view.romLength - kPageBytes) p.view.pagePosition = 1;
    redrawPage(p);
  });
}
BENCHMARK(BM_RedrawPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorRight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorDown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageDown)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexilor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vexilor::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  using R = vexilor::RatioReporter;
  R::printRatio("open 8 GiB sparse / open 64 KiB (time)", reporter.seconds, "BM_OpenSparse8GiBRom", "BM_OpenSmallRom");
  R::printRatio("page decode: pair scan / lookup index (speed-up)", reporter.seconds, "BM_DecodePageScan",
                "BM_DecodePageIndexed");
  R::printRatio("page decode, code page 437: with encodings / bytes only (time)", reporter.seconds,
                "BM_DecodePageIndexed", "BM_DecodePageBytes", "(goal: at most 1.5)");
  R::printRatio("page decode: UTF-8 table / code page 437 table (time)", reporter.seconds, "BM_DecodePageUtf8",
                "BM_DecodePageIndexed", "(goal: the same class)");
  R::printRatio("page decode: the table read as TFS / as classic (time)", reporter.seconds, "BM_DecodePageTfs",
                "BM_DecodePageClassic", "(goal: at most 1.5)");
  R::printRatio("text columns drawn: UTF-8 table / code page 437 table (time)", reporter.seconds, "BM_DrawTextUtf8",
                "BM_DrawTextCp437");
  R::printRatio("Page Down / cursor right (changed cells)", reporter.counters["changed_cells"], "BM_PageDown",
                "BM_CursorRight");
  benchmark::Shutdown();
  return 0;
}
