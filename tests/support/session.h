#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/program.h"
#include "support/scripted_console.h"
#include "support/test_files.h"

namespace vexilor::testing {

// A whole program over the in-memory screen, with its ROM and table files in a
// fresh folder. Keys are played through the viewer's key handling one by one;
// a command that waits for more keys than the script holds fails the test with
// ScriptExhausted.
class Session {
 public:
  // rom: the ROM's bytes; table, table2: table file contents ("" for table2 = none).
  Session(const std::vector<std::uint8_t>& rom, std::string_view table, std::string_view table2 = {});
  // Loads the tables and opens the ROM (draws the first page), as start-up does.
  void open();
  // Reads table file 1 in this encoding when open() loads it, as the command
  // line can force it.
  void forceEncoding(TextEncoding encoding) { forcedEncoding_ = encoding; }
  // Plays keys through the viewer until the script is used up.
  void play(std::initializer_list<Key> keys);
  // Plays what is already queued on the console.
  void playQueued();

  ScriptedConsole& console() { return console_; }
  Program& program() { return program_; }
  const Screen& screen() const { return console_.screen(); }
  std::string row(int r) const { return console_.screen().rowText(r); }
  // The row without its trailing blanks.
  std::string rowTrimmed(int r) const;
  const Cell& cell(int r, int c) const { return console_.screen().cellAt(r, c); }
  std::vector<std::uint8_t> romBytes() const { return readFileBytes(romPath); }
  std::string file(std::string_view name) const { return dir.file(name); }

  TempDir dir;
  std::string romPath;
  std::string tablePath;
  std::string table2Path;

 private:
  ScriptedConsole console_;
  Program program_{console_};
  std::optional<TextEncoding> forcedEncoding_;
};

// Bytes from a text of hex pairs: "41 42 FF".
std::vector<std::uint8_t> hexBytes(std::string_view hex);
// The other way: "41 42 FF " (a failed comparison shows the bytes).
std::string hexList(const std::vector<std::uint8_t>& bytes);

}  // namespace vexilor::testing
