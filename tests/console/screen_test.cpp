/*
 * Writes to an 80 by 25 screen in memory and reads back its cells, rows and cursor, all counted
 * from 1. An item that does not fit in the rest of a row moves to the next one as a whole, and the
 * wrap after column 80 happens late, when the next character arrives. Scrolling concerns rows 1 to
 * 24 and leaves row 25 alone.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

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
  // The fourth case has six columns left for eight characters, so it starts on row 6 and ends at
  // column 9; the fifth fills row 7 and puts five on row 8.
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
    // Row n gets the n-th letter, so X marks row 24 and Y row 25.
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
  // The cursor waits after column 80, so nothing has scrolled yet.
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
  // Clearing fills with blanks in the current colours, light red on blue.
  EXPECT_EQ(screen.cellAt(1, 1), (Cell{' ', 12, 1}));
  EXPECT_EQ(screen.cursorRow(), 1);
}

TEST(Screen, RowTextShowsCodePage437AsUnicode) {
  Screen screen;
  // The length is given because the text holds a zero byte, which shows as a blank.
  screen.write(std::string("\x8E\x00\x01", 3));
  EXPECT_EQ(screen.rowText(1).substr(0, 6), "Ä ☺");
}

}  // namespace
}  // namespace vexilor
