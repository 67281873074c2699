/*
 * Tests the table encoding options as part of parseArguments, together with names, "--" and
 * unknown options, and then their effect on a table file in UTF-16. The first test compares the
 * parsed result field by field; the second drives runProgram through queued console input and
 * compares the exit code and the full message.
 */
#include <gtest/gtest.h>

#include <optional>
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

TEST(EncodingOptions, AreTakenFromTheCommandLine) {
  struct Case {
    Words words;
    std::string rom;
    std::string table;
    std::optional<TextEncoding> first;
    std::optional<TextEncoding> second;
    std::string error;
  };
  // Errors do not empty the result: after the bad value "latin1" the ROM name is still expected,
  // and a repeated option keeps its first value, UTF-8, rather than cp437. An option without a
  // value as the last word is an error too.
  const std::vector<Case> cases{
      {{"rom", "t.tbl"}, "rom", "t.tbl", std::nullopt, std::nullopt, ""},
      {{"--table-encoding=shift-jis", "rom", "t.tbl"}, "rom", "t.tbl", TextEncoding::ShiftJis, std::nullopt, ""},
      {{"rom", "t.tbl", "u.tbl", "--table2-encoding=UTF-8"}, "rom", "t.tbl", std::nullopt, TextEncoding::Utf8, ""},
      {{"--table-encoding", "cp437", "rom", "--table2-encoding", "sjis"}, "rom", "", TextEncoding::Cp437,
       TextEncoding::ShiftJis, ""},
      // After -- every argument is a name.
      {{"--", "--table-encoding=utf-8"}, "--table-encoding=utf-8", "", std::nullopt, std::nullopt, ""},
      {{"--table-encoding=latin1", "rom"}, "rom", "", std::nullopt, std::nullopt,
       "--table-encoding: 'latin1' is none of cp437, utf-8, shift-jis"},
      {{"rom", "--table2-encoding"}, "rom", "", std::nullopt, std::nullopt,
       "--table2-encoding needs an encoding: cp437, utf-8 or shift-jis"},
      {{"--table-encoding=utf-8", "--table-encoding=cp437"}, "", "", TextEncoding::Utf8, std::nullopt,
       "--table-encoding is given twice"},
      {{"--table-encodingx", "rom"}, "rom", "", std::nullopt, std::nullopt, "unknown option --table-encodingx"},
  };
  // Error rows go through the same comparisons as the others, so what was parsed beside the error
  // counts as well.
  for (const Case& c : cases) {
    const CommandLine line = parseArguments(c.words);
    EXPECT_EQ(line.error, c.error) << c.words.front();
    EXPECT_EQ(line.names.romFileName, c.rom) << c.words.front();
    EXPECT_EQ(line.names.tableFileName, c.table) << c.words.front();
    EXPECT_EQ(line.encodings.first, c.first) << c.words.front();
    EXPECT_EQ(line.encodings.second, c.second) << c.words.front();
  }
}

TEST(EncodingOptions, AUtf16TableIsFatalUnlessItsEncodingIsForced) {
  TempDir dir;
  testing::writeFile(dir.file("rom.bin"), "ROM");
  // Ten bytes: the mark FF FE, then four characters of two bytes each. Without the length the
  // string would end at the first zero byte.
  testing::writeFile(dir.file("wide.tbl"), std::string("\xFF\xFE" "4\0" "1\0" "=\0" "A\0", 10));
  for (bool forced : {false, true}) {
    ScriptedConsole console;
    console.typeLine(dir.file("rom.bin"));
    console.typeLine(dir.file("wide.tbl"));
    console.typeLine(dir.file("nothere.tbl"));
    console.press(Key::character('x'));  // the key that returns to the system
    Program program(console);
    // Must be set before runProgram, which loads the tables.
    if (forced) program.tableEncodings.first = TextEncoding::Cp437;
    std::string message;
    // Both runs fail with 1, so only the message tells how far loading came: to the second table
    // when forced, otherwise no further than the first.
    EXPECT_EQ(runProgram(program, "", &message), 1);
    // Forced, the first file loads and the missing second one stops the program.
    EXPECT_EQ(message, forced ? "File not found in loadTables (" + dir.file("nothere.tbl") + ")"
                              : "Table file in UTF-16 (save it as UTF-8) in loadTables (" + dir.file("wide.tbl") + ")");
  }
}

}  // namespace
}  // namespace vexilor
