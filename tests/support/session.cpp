/*
 * Runs a whole program for a test from files on disk. The constructor writes the ROM and tables
 * and hands the program their paths, open() loads them, and play() queues keys that playQueued()
 * feeds to the viewer. Keys need open() first, since the constructor loads nothing.
 */
#include "support/session.h"

#include <cctype>

#include "app/main_loop.h"
#include "app/startup.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"
#include "widgets/page_view.h"

namespace vexilor::testing {

Session::Session(const std::vector<std::uint8_t>& rom, std::string_view table, std::string_view table2) {
  romPath = dir.file("rom.bin");
  tablePath = dir.file("table.tbl");
  writeFile(romPath, rom);
  writeFile(tablePath, table);
  if (!table2.empty()) {
    table2Path = dir.file("table2.tbl");
    writeFile(table2Path, table2);
  }
  program_.romFileName = romPath;
  program_.tableFileName = tablePath;
  program_.secondTableFileName = table2Path;
}

void Session::open() {
  // A forced encoding counts only if it was set before this call; the second table's is left
  // alone.
  program_.tableEncodings.first = forcedEncoding_;
  openJournal(program_);
  loadTables(program_.tables, program_.tableFileName, program_.secondTableFileName, program_.tableEncodings,
             program_.tableFormats);
  openRom(program_);
}

void Session::play(std::initializer_list<Key> keys) {
  console_.press(keys);
  playQueued();
}

// A command may take more keys from the same queue, so the count is checked again before each key.
// Keys left after an exit request stay queued.
void Session::playQueued() {
  while (console_.keysLeft() > 0 && !program_.exitRequested) handleViewerKey(program_, console_.waitKey());
}

std::string Session::rowTrimmed(int r) const {
  std::string text = row(r);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Pairs form after all other characters are dropped, so "4 14 2" gives 41 42, and an odd last
// digit is ignored.
std::vector<std::uint8_t> hexBytes(std::string_view hex) {
  std::vector<std::uint8_t> out;
  std::string digits;
  for (char c : hex)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(hexToNumber(digits.substr(i, 2))));
  return out;
}

std::string hexList(const std::vector<std::uint8_t>& bytes) {
  std::string shown;
  for (std::uint8_t b : bytes) shown += byteToHex(b) + " ";
  return shown;
}

}  // namespace vexilor::testing
