#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/text_codec.h"

namespace vexilor {
namespace {

struct WriteCase {
  const char* name;
  int startRow, startColumn;
  std::string item;
  bool lineEnd;
  int row, column;  // the cursor afterwards, as read back
};

TEST(Screen, WritingRules) {
  const WriteCase cases[] = {
      {"fits", 1, 1, "abc", false, 1, 4},
      {"ends in column 80, late wrap reads column 1", 1, 71, std::string(10, 'x'), false, 2, 1},
      {"80 characters and a line end use one row", 3, 1, std::string(80, 'x'), true, 4, 1},
      {"an item too long for the row moves first", 5, 75, "abcdefgh", false, 6, 9},
      {"too long in column 1 is not moved", 7, 1, std::string(85, 'y'), false, 8, 6},
      {"line end in the middle", 9, 5, "ab", true, 10, 1},
  };
  for (const auto& c : cases) {
    Screen screen;
    screen.locate(c.startRow, c.startColumn);
    screen.write(c.item);
    if (c.lineEnd) screen.lineEnd();
    EXPECT_EQ(screen.cursorRow(), c.row) << c.name;
    EXPECT_EQ(screen.cursorColumn(), c.column) << c.name;
  }
}

TEST(Screen, MovedItemLandsAtTheStartOfTheNextRow) {
  Screen screen;
  screen.locate(5, 75);
  screen.write("abcdefgh");
  EXPECT_EQ(screen.rowText(5), std::string(80, ' '));
  EXPECT_EQ(screen.rowText(6).substr(0, 9), "abcdefgh ");
}

TEST(Screen, PastTheEndSeesNoColumnsLeftAndWritesOnTheNextRow) {
  Screen screen;
  screen.locate(1, 80);
  screen.write("a");
  screen.write("bc");  // no columns left, and the column reads as 1: not moved twice
  EXPECT_EQ(screen.cellAt(1, 80).character, 'a');
  EXPECT_EQ(screen.rowText(2).substr(0, 3), "bc ");
  EXPECT_EQ(screen.cursorRow(), 2);
  EXPECT_EQ(screen.cursorColumn(), 3);
}

TEST(Screen, LineEndOnRow24ScrollsRowsOneTo24Only) {
  Screen screen;
  for (int row = 1; row <= 25; ++row) {
    screen.locate(row, 1);
    screen.write(std::string(1, static_cast<char>('A' + row - 1)));
  }
  screen.locate(24, 2);
  screen.write("z");
  screen.lineEnd();
  EXPECT_EQ(screen.rowText(1)[0], 'B');
  EXPECT_EQ(screen.rowText(23).substr(0, 2), "Xz");
  EXPECT_EQ(screen.rowText(24), std::string(80, ' '));
  EXPECT_EQ(screen.rowText(25)[0], 'Y');
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(Screen, LateWrapOnRow24ScrollsWhenTheNextCharacterComes) {
  Screen screen;
  screen.locate(1, 1);
  screen.write("top");
  screen.locate(24, 80);
  screen.write("a");
  EXPECT_EQ(screen.rowText(1).substr(0, 3), "top");
  screen.write("b");
  EXPECT_EQ(screen.rowText(1).substr(0, 3), "   ");
  EXPECT_EQ(screen.cellAt(23, 80).character, 'a');
  EXPECT_EQ(screen.cellAt(24, 1).character, 'b');
}

TEST(Screen, ColoursAndClear) {
  Screen screen;
  screen.setColour(PcColour::Yellow, PcColour::Blue);
  screen.write("x");
  EXPECT_EQ(screen.cellAt(1, 1), (Cell{'x', 14, 1}));
  screen.setForeground(PcColour::LightRed);
  EXPECT_EQ(screen.background(), PcColour::Blue);
  screen.clear();
  EXPECT_EQ(screen.cellAt(1, 1), (Cell{' ', 12, 1}));
  EXPECT_EQ(screen.cursorRow(), 1);
}

TEST(Screen, RowTextShowsCodePage437AsUnicode) {
  Screen screen;
  screen.write(std::string("\x8E\x00\x01", 3));
  EXPECT_EQ(screen.rowText(1).substr(0, 6), "Ä ☺");
}

struct CharacterCase {
  const char* name;
  int startRow, startColumn;
  std::u32string item;
  int row, column;       // the cursor afterwards, as read back
  int textRow;           // a row to check
  std::string text;      // its text from column 1 (UTF-8)
};

TEST(Screen, WideCharactersTakeTwoColumnsByTheWritingRules) {
  const CharacterCase cases[] = {
      {"a wide character takes two columns", 1, 1, U"aあb", 1, 5, 1, "aあb "},
      {"ends in column 80: late wrap", 1, 78, U"aあ", 2, 1, 1, std::string(77, ' ') + "aあ"},
      {"an item is measured in columns", 1, 79, U"aあ", 2, 4, 2, "aあ "},
      {"a wide character with one column left moves", 1, 80, U"あ", 2, 3, 2, "あ "},
      {"one that would straddle column 80 starts the next row", 3, 1, std::u32string(79, U'x') + U"あb", 4, 4, 4,
       "あb "},
      {"on row 25 it starts the row again", 25, 80, U"あ", 25, 3, 25, "あ "},
  };
  for (const auto& c : cases) {
    Screen screen;
    screen.locate(c.startRow, c.startColumn);
    screen.write(c.item);
    EXPECT_EQ(screen.cursorRow(), c.row) << c.name;
    EXPECT_EQ(screen.cursorColumn(), c.column) << c.name;
    EXPECT_EQ(screen.rowText(c.textRow).substr(0, c.text.size()), c.text) << c.name;
  }
}

TEST(Screen, TheStraddledColumn80IsLeftAsItWas) {
  Screen screen;
  screen.locate(1, 80);
  screen.write("z");
  screen.locate(1, 1);
  screen.write(std::u32string(79, U'x') + U"あ");
  EXPECT_EQ(screen.cellAt(1, 80).character, U'z');
  EXPECT_EQ(screen.cellAt(2, 1).character, U'あ');
  EXPECT_TRUE(screen.cellAt(2, 2).continuation());
}

TEST(Screen, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  struct Case {
    const char* name;
    int column;
    std::u32string item;
    std::string text;
  };
  const Case cases[] = {
      {"its first half", 2, U"x", "ax あb"},
      {"its second half", 3, U"x", "a xあb"},
      {"a wide one over the second half of one and the first of the next", 3, U"い", "a い b"},
  };
  for (const auto& c : cases) {
    Screen screen;
    screen.write(U"aああb");
    screen.locate(1, c.column);
    screen.write(c.item);
    EXPECT_EQ(screen.rowText(1).substr(0, c.text.size()), c.text) << c.name;
    for (int column = 1; column <= 8; ++column) {
      const bool tail = screen.cellAt(1, column).continuation();
      EXPECT_TRUE(!tail || characterWidth(screen.cellAt(1, column - 1).character) == 2)
          << c.name << ": a second half without its first in column " << column;
    }
  }
}

TEST(Screen, ControlCharactersShowAsGlyphsAndTextsAsTheirEncodingsCharacters) {
  Screen screen;
  screen.write(std::u32string{0x01, 0x7F, 0x85, 0x00, U'x'});
  EXPECT_EQ(screen.rowText(1).substr(0, 11), "☺⌂\uFFFD x");
  screen.locate(2, 1);
  screen.write("\xC3\xA0\x82\xA0", TextEncoding::Utf8);
  EXPECT_EQ(screen.rowText(2).substr(0, 9), "à\uFFFD\uFFFD ");
  screen.locate(3, 1);
  screen.write("\x82\xA0!", TextEncoding::ShiftJis);
  EXPECT_EQ(screen.rowText(3).substr(0, 5), "あ! ");
  EXPECT_TRUE(screen.cellAt(3, 2).continuation());
  screen.locate(4, 1);
  screen.write("\x85\x01", TextEncoding::Cp437);
  EXPECT_EQ(screen.rowText(4).substr(0, 5), "à☺");
  EXPECT_EQ(screen.rowBytes(4).substr(0, 3), "\x85\x01 ");
}

}  // namespace
}  // namespace vexilor
