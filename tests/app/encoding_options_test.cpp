/*
 * Tests how the two table encoding options are separated from the other command line words, and
 * what a chosen encoding changes when tables load. The first test calls takeEncodingOptions on
 * word lists; the second runs the whole program on a scripted console, with keys queued beforehand
 * and table files in a temporary directory.
 */
#include "app/encoding_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "support/scripted_console.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::ScriptedConsole;
using testing::TempDir;
using Words = std::vector<std::string>;

TEST(EncodingOptions, AreTakenOutOfTheCommandLine) {
  struct Case {
    Words words;
    Words rest;
    std::optional<TextEncoding> first;
    std::optional<TextEncoding> second;
    std::string error;
  };
  // A value may follow "=" or be the next word. Case does not matter in "UTF-8", and "sjis" is
  // accepted for shift-jis.
  const std::vector<Case> cases{
      {{"rom", "t.tbl"}, {"rom", "t.tbl"}, std::nullopt, std::nullopt, ""},
      {{"--table-encoding=shift-jis", "rom", "t.tbl"}, {"rom", "t.tbl"}, TextEncoding::ShiftJis, std::nullopt, ""},
      {{"rom", "t.tbl", "u.tbl", "--table2-encoding=UTF-8"}, {"rom", "t.tbl", "u.tbl"}, std::nullopt,
       TextEncoding::Utf8, ""},
      {{"--table-encoding", "cp437", "rom", "--table2-encoding", "sjis"}, {"rom"}, TextEncoding::Cp437,
       TextEncoding::ShiftJis, ""},
      {{"--table-encoding=latin1", "rom"}, {}, std::nullopt, std::nullopt,
       "--table-encoding: 'latin1' is none of cp437, utf-8, shift-jis"},
      {{"rom", "--table2-encoding"}, {"rom"}, std::nullopt, std::nullopt,
       "--table2-encoding needs an encoding: cp437, utf-8 or shift-jis"},
      {{"--table-encoding=utf-8", "--table-encoding=cp437"}, {}, TextEncoding::Utf8, std::nullopt,
       "--table-encoding is given twice"},
      // Other words stay, whatever they look like.
      {{"--table-encodingx", "--help"}, {"--table-encodingx", "--help"}, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const EncodingOptions options = takeEncodingOptions(c.words);
    EXPECT_EQ(options.error, c.error) << c.words.front();
    // Where an error is expected only its text is compared; the remaining words and encodings of
    // that row are not.
    if (!c.error.empty()) continue;
    EXPECT_EQ(options.words, c.rest) << c.words.front();
    EXPECT_EQ(options.encodings.first, c.first) << c.words.front();
    EXPECT_EQ(options.encodings.second, c.second) << c.words.front();
  }
}

TEST(EncodingOptions, AUtf16TableIsFatalUnlessItsEncodingIsForced) {
  TempDir dir;
  testing::writeFile(dir.file("rom.bin"), "ROM");
  // The file is a little-endian UTF-16 mark and "41=A", 2 + 8 = 10 bytes. The explicit length
  // keeps the zero bytes, and the split literals stop "4" and "1" from extending the escapes
  // before them.
  testing::writeFile(dir.file("wide.tbl"), std::string("\xFF\xFE" "4\0" "1\0" "=\0" "A\0", 10));
  for (bool forced : {false, true}) {
    ScriptedConsole console;
    // The queue follows the prompts: ROM, first table, second table. Both runs need all three, as
    // the names are asked for before tables load.
    console.typeLine(dir.file("rom.bin"));
    console.typeLine(dir.file("wide.tbl"));
    console.typeLine(dir.file("nothere.tbl"));
    console.press(Key::character('x'));  // the key that returns to the system
    Program program(console);
    if (forced) program.tableEncodings.first = TextEncoding::Cp437;
    std::string message;
    EXPECT_EQ(runProgram(program, "", &message), 1);
    // Forced, the first file loads and the missing second one stops the program.
    EXPECT_EQ(message, forced ? "File not found in loadTables (" + dir.file("nothere.tbl") + ")"
                              : "Table file in UTF-16 (save it as UTF-8) in loadTables (" + dir.file("wide.tbl") + ")");
  }
}

}  // namespace
}  // namespace vexilor
