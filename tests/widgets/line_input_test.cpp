/*
 * Queues keystrokes on a scripted console, runs the prompt reader on them and checks both the
 * returned text and what is left on the screen. The reply parser is also tried alone, on a table
 * of lines. Keys are queued before readPromptedLine is called because it reads them as it runs.
 */
#include "widgets/line_input.h"

#include <gtest/gtest.h>

#include "support/scripted_console.h"

namespace vexilor {
namespace {

using testing::ScriptedConsole;

TEST(LineInput, ReplyRules) {
  struct Case {
    const char* line;
    std::optional<std::string> reply;
  };
  // An empty optional means the line is refused: a comma outside quotes starts a second item,
  // while one inside quotes is text. An empty line is a valid empty reply, not a refusal.
  const Case cases[] = {
      {"rom.gb", "rom.gb"},
      {"   \tname  ", "name"},
      {"\"a, b\"", "a, b"},
      {"\"  spaced  \"", "  spaced  "},
      {"\"open", "open"},
      {"a,b", std::nullopt},
      {"\"a\",b", std::nullopt},
      {"", ""},
      {"two words", "two words"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseReply(c.line), c.reply) << c.line;
}

TEST(LineInput, EchoesEditsAndMovesToTheNextRow) {
  ScriptedConsole console;
  console.type("abx");
  console.press(keys::backspace());
  console.typeLine("c");
  console.screen().locate(3, 1);
  EXPECT_EQ(readPromptedLine(console, "Name: "), "abc");
  EXPECT_EQ(console.screen().rowText(3).substr(0, 10), "Name: abc ");
  EXPECT_EQ(console.screen().cursorRow(), 4);
  EXPECT_EQ(console.screen().cursorColumn(), 1);
}

TEST(LineInput, SecondItemIsRefusedAndAskedAgain) {
  ScriptedConsole console;
  console.typeLine("a,b");
  console.typeLine("ok");
  EXPECT_EQ(readPromptedLine(console, "? "), "ok");
  // The refused line stays on row 1, the message takes row 2 and the prompt is repeated on row 3.
  EXPECT_EQ(console.screen().rowText(1).substr(0, 6), "? a,b ");
  EXPECT_EQ(console.screen().rowText(2).substr(0, 16), "Redo from start ");
  EXPECT_EQ(console.screen().rowText(3).substr(0, 5), "? ok ");
}

TEST(LineInput, TypedCharactersComeBackAsUtf8AndWideOnesEraseWhole) {
  ScriptedConsole console;
  console.type("dämonあ");
  console.press(keys::backspace());
  console.type("い.txt");
  console.press(Key::character(0x85));  // a C1 control is no typed text
  console.press(keys::enter());
  EXPECT_EQ(readPromptedLine(console, "Name: "), "dämonい.txt");
  EXPECT_EQ(console.screen().rowText(1).substr(0, 20), "Name: dämonい.txt ");
}

TEST(LineInput, AWideCharacterAtTheRowsEndWrapsAndBackspaceFindsIt) {
  ScriptedConsole console;
  console.screen().locate(5, 1);
  console.type(std::string(73, 'x'));
  console.type("あ");
  console.press(keys::backspace());
  console.type("いう");
  console.press(keys::backspace());
  console.press(keys::enter());
  // The prompt and 73 characters end in column 79: あ does not fit and starts row 6.
  EXPECT_EQ(readPromptedLine(console, "Name: "), std::string(73, 'x') + "い");
  // Column 80 stays blank, as one free cell cannot hold a character two cells wide.
  EXPECT_EQ(console.screen().rowText(5), "Name: " + std::string(73, 'x') + " ");
  // The wide character fills two of the 80 columns, and the 78 blanks show that the one erased
  // after it left nothing behind.
  EXPECT_EQ(console.screen().rowText(6), "い" + std::string(78, ' '));
}

TEST(LineInput, ExtendedKeysAreIgnored) {
  ScriptedConsole console{keys::left(), Key::character('x'), keys::function(1), keys::enter()};
  EXPECT_EQ(readPromptedLine(console, ""), "x");
}

}  // namespace
}  // namespace vexilor
