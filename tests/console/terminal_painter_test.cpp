/*
 * Plays the painter's output into a model of a terminal and compares the model with the screen.
 * codesOf builds the control codes for a kind of terminal, TerminalPainter turns a Screen into
 * bytes with those codes, and TerminalModel carries the bytes out. The painter sends only the
 * differences from its previous frame, so what it returns must be fed to the same model, in order.
 * One test runs random frames, one limits the bytes sent for a small change, and the last checks
 * the joining of colour sequences alone.
 */
#include "console/terminal_painter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/cp437.h"

namespace vexilor {
namespace {

std::string csi(int a, char final) { return "\033[" + std::to_string(a) + final; }

// The codes of an xterm-like terminal, as its description expands them.
struct TerminalKind {
  const char* name;
  ColourMode colours;
  // Whether clearing fills with the current background colour instead of the default one.
  bool backColourErase;
  bool hasColumnAndRow;  // hpa and vpa
  const char* up;
  const char* reset;
  bool lastCellScrolls;
};

TerminalCodes codesOf(const TerminalKind& kind) {
  TerminalCodes codes;
  codes.colours = kind.colours;
  for (int row = 0; row < Screen::kRows; ++row) {
    for (int column = 0; column < Screen::kColumns; ++column) {
      // The table is indexed from 0 but the sequence counts from 1: row 9, column 4 gives entry
      // 724 and the move ESC [ 10 ; 5 H, which is handed to shortCursorMove.
      codes.cursorTo[static_cast<std::size_t>(row * Screen::kColumns + column)] =
          shortCursorMove("\033[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H", row, column);
    }
    if (kind.hasColumnAndRow) codes.toRow[static_cast<std::size_t>(row)] = csi(row + 1, 'd');
  }
  if (kind.hasColumnAndRow) {
    for (int column = 0; column < Screen::kColumns; ++column) {
      codes.toColumn[static_cast<std::size_t>(column)] = csi(column + 1, 'G');
    }
  }
  codes.carriageReturn = "\r";
  codes.left = "\b";
  codes.up = kind.up;
  codes.down = "\n";
  codes.reset = kind.reset;
  codes.bold = "\033[1m";
  codes.reverse = "\033[7m";
  codes.clearScreen = "\033[H\033[2J";
  if (kind.colours != ColourMode::None) {
    // Dark colours 0 to 7 use 30 to 37 and bright ones 90 to 97, so colour 12 becomes 94.
    for (int c = 0; c < 16; ++c) codes.foreground[static_cast<std::size_t>(c)] = csi(c < 8 ? 30 + c : 90 + c - 8, 'm');
    for (int c = 0; c < 8; ++c) codes.background[static_cast<std::size_t>(c)] = csi(40 + c, 'm');
  }
  codes.backColourErase = kind.backColourErase;
  codes.lastCellScrolls = kind.lastCellScrolls;
  return codes;
}

const TerminalKind kXterm256 = {"xterm-256color", ColourMode::Sixteen, true, true, "\033[A", "\033(B\033[m", false};
const TerminalKind kKinds[] = {
    kXterm256,
    {"tmux (no bce, ri for up)", ColourMode::Sixteen, false, true, "\033M", "\033[m\017", false},
    {"xterm, eight colours", ColourMode::Eight, true, true, "\033[A", "\033(B\033[m", false},
    {"monochrome, cup only", ColourMode::None, false, false, "\033[A", "\033[m", false},
    {"auto margins without late wrap", ColourMode::Sixteen, true, true, "\033[A", "\033[m", true},
};

// An xterm-like terminal that understands exactly the codes above and fails the
// test on anything else, on a write past the last column of the last row, and
// (for kinds that scroll there) on writing the bottom right cell.
class TerminalModel {
 public:
  explicit TerminalModel(const TerminalKind& kind) : kind_(kind) {
    // Whatever was there before: the painter must not rely on it.
    for (auto& cell : cells_) cell = {U'?', Look{3, 5, true, true}};
  }

  // Takes one control byte, sequence or character per round. Backspace and line feed fail the test
  // while the cursor waits to wrap, since real terminals differ in where they go from there.
  // Sequences and characters are left to escape and character, which return the position after
  // what they used.
  void feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B) {
        i = escape(bytes, i + 1);
      } else if (c == '\r') {
        column_ = 0;
        pending_ = false;
        ++i;
      } else if (c == '\b') {
        ASSERT_FALSE(pending_) << "backspace while the cursor waits to wrap";
        ASSERT_GT(column_, 0);
        --column_;
        ++i;
      } else if (c == '\n') {
        ASSERT_FALSE(pending_) << "line feed while the cursor waits to wrap";
        ASSERT_LT(row_, Screen::kRows - 1) << "a line feed on the last row scrolls";
        ++row_;
        ++i;
      } else if (c == 0x0F) {
        ++i;
      } else {
        ASSERT_GE(c, 0x20) << "control byte " << int(c);
        i = character(bytes, i);
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

  char32_t characterAt(int row, int column) const { return cells_[index(row, column)].character; }
  Look lookAt(int row, int column) const { return cells_[index(row, column)].look; }
  int row() const { return row_; }
  int column() const { return column_; }

 private:
  struct ModelCell {
    char32_t character;
    Look look;
  };
  static std::size_t index(int row, int column) { return static_cast<std::size_t>(row * Screen::kColumns + column); }

  // Reads the sequence after the escape byte, from position i, and returns the position behind it.
  // For "[10;5H" the parameters become 10 and 5, and the cursor goes to row 9, column 4, counted
  // from 0. Problems are reported with EXPECT because the ASSERT macros work only in functions
  // that return nothing.
  std::size_t escape(const std::string& bytes, std::size_t i) {
    EXPECT_LT(i, bytes.size());
    if (bytes[i] == 'M') {
      EXPECT_GT(row_, 0) << "reverse index on the top row scrolls";
      --row_;
      return i + 1;
    }
    // A character set choice such as "(B" is two characters long and has no effect on the model.
    if (bytes[i] == '(') return i + 2;
    EXPECT_EQ(bytes[i], '[');
    std::vector<int> parameters{0};
    ++i;
    bool empty = true;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
      if (bytes[i] == ';') {
        parameters.push_back(0);
      } else {
        parameters.back() = parameters.back() * 10 + (bytes[i] - '0');
        empty = false;
      }
      ++i;
    }
    char final = bytes[i];
    // A parameter that is left out or zero counts as the fallback, so a bare H goes to the top
    // left.
    auto at = [&](std::size_t n, int fallback) {
      return n < parameters.size() && parameters[n] > 0 ? parameters[n] : fallback;
    };
    // A bracketed sequence ends the wait to wrap but leaves the column at the last one, so the
    // next character would overwrite that cell unless the cursor is moved first.
    pending_ = false;
    switch (final) {
      case 'H':
        row_ = at(0, 1) - 1;
        column_ = at(1, 1) - 1;
        break;
      case 'G': column_ = at(0, 1) - 1; break;
      case 'd': row_ = at(0, 1) - 1; break;
      case 'A': row_ = std::max(0, row_ - at(0, 1)); break;
      case 'J':
        EXPECT_EQ(parameters[0], 2);
        for (auto& cell : cells_) cell = {U' ', kind_.backColourErase ? erased() : Look{}};
        break;
      case 'm':
        if (empty) parameters = {0};
        // The numbers take effect in order: 0;1;37 resets first and then sets bold and white,
        // while 1;0 ends with nothing set.
        for (int p : parameters) graphicRendition(p);
        break;
      default: ADD_FAILURE() << "unknown sequence ending in " << final;
    }
    return i + 1;
  }

  Look erased() const { return Look{-1, look_.background, false, false}; }

  void graphicRendition(int p) {
    if (p == 0) {
      look_ = Look{};
    } else if (p == 1) {
      look_.bold = true;
    } else if (p == 7) {
      look_.reverse = true;
    } else if (p >= 30 && p <= 37) {
      look_.foreground = static_cast<std::int8_t>(p - 30);
    } else if (p >= 90 && p <= 97) {
      look_.foreground = static_cast<std::int8_t>(p - 90 + 8);
    } else if (p >= 40 && p <= 47) {
      look_.background = static_cast<std::int8_t>(p - 40);
    } else {
      ADD_FAILURE() << "unknown graphic rendition " << p;
    }
  }

  // Decodes one UTF-8 character, stores it in the current look and returns the position after it.
  // The lead byte gives the length, and the shifted mask keeps its data bits: for Ä, bytes C3 84,
  // 0xC3 & 0x1F is 3, and 3 << 6 | 4 is 0xC4.
  std::size_t character(const std::string& bytes, std::size_t i) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length; ++k)
      c = c << 6 | (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3F);
    if (pending_) {
      EXPECT_LT(row_, Screen::kRows - 1) << "a write past the end of the last row scrolls";
      ++row_;
      column_ = 0;
      pending_ = false;
    }
    if (kind_.lastCellScrolls) {
      EXPECT_FALSE(row_ == Screen::kRows - 1 && column_ == Screen::kColumns - 1) << "the bottom right cell scrolls";
    }
    cells_[index(row_, column_)] = {c, look_};
    // In the last column the cursor stays put and only the wait is noted; the wrap comes with the
    // next character.
    if (column_ == Screen::kColumns - 1) {
      pending_ = true;
    } else {
      ++column_;
    }
    return i + static_cast<std::size_t>(length);
  }

  TerminalKind kind_;
  std::array<ModelCell, Screen::kRows * Screen::kColumns> cells_{};
  Look look_{};
  int row_ = 0;
  int column_ = 0;
  bool pending_ = false;
};

// The terminal shows every cell of the screen in its look, and the cursor in its place.
void expectShows(const TerminalModel& terminal, const Screen& screen, const TerminalKind& kind,
                 const std::string& what) {
  // Counts the wrong cells so that a bad frame reports three of them and not up to 2000.
  int wrong = 0;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      // Writing this cell would scroll such a terminal, so its content is not compared.
      if (kind.lastCellScrolls && row == Screen::kRows && column == Screen::kColumns) continue;
      const Cell& cell = screen.cellAt(row, column);
      char32_t shown = terminal.characterAt(row - 1, column - 1);
      Look look = terminal.lookAt(row - 1, column - 1);
      Look expected = lookOf(cell, kind.colours);
      // A blank shows only its background.
      bool alike =
          shown == U' ' ? look.background == expected.background && look.reverse == expected.reverse : look == expected;
      if (shown != cp437ToUnicode(cell.character) || !alike) {
        if (++wrong <= 3) ADD_FAILURE() << kind.name << ", " << what << ": cell " << row << "/" << column;
      }
    }
  }
  EXPECT_EQ(terminal.row(), screen.cursorRow() - 1) << kind.name << ", " << what;
  EXPECT_EQ(terminal.column(), screen.cursorColumn() - 1) << kind.name << ", " << what;
}

// Random writes of the kinds screens make: short texts in a few colours,
// highlights, cleared screens, a cursor left anywhere.
void scribble(Screen& screen, std::mt19937& random) {
  std::uniform_int_distribution<int> row(1, Screen::kRows);
  std::uniform_int_distribution<int> column(1, Screen::kColumns);
  std::uniform_int_distribution<int> colour(0, 15);
  std::uniform_int_distribution<int> background(0, 7);
  std::uniform_int_distribution<int> length(1, 90);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> writes(0, 12);
  if (writes(random) == 0) screen.clear();
  for (int n = writes(random); n > 0; --n) {
    screen.locate(row(random), column(random));
    // Two separate draws: the first makes six of eight backgrounds black, and otherwise the second
    // picks one from 0 to 7.
    screen.setColour(static_cast<PcColour>(colour(random)),
                     static_cast<PcColour>(background(random) < 6 ? 0 : background(random)));
    // A text can reach 90 characters and so cross a row's end; its bytes are mostly capital
    // letters, with some from the whole code page, zero included.
    std::string text;
    for (int k = length(random); k > 0; --k)
      text += static_cast<char>(byte(random) < 200 ? 'A' + byte(random) % 26 : byte(random));
    screen.write(text);
  }
  screen.locate(row(random), column(random));
}

TEST(TerminalPainter, TheTerminalShowsEveryFrameWhateverChanged) {
  for (const TerminalKind& kind : kKinds) {
    std::mt19937 random(12);
    TerminalModel terminal(kind);
    TerminalPainter painter(codesOf(kind));
    Screen screen;
    for (int frame = 0; frame < 300; ++frame) {
      scribble(screen, random);
      // Frames 50, 147 and 244 call invalidate first; the terminal must show the screen after
      // those as well.
      if (frame % 97 == 50) painter.invalidate();
      terminal.feed(painter.paint(screen));
      expectShows(terminal, screen, kind, "frame " + std::to_string(frame));
      // Later frames build on this one, so a first failure would only repeat itself.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A page row: hex in white between red brackets, text in red, one highlighted byte.
void drawRow(Screen& screen, int row, int highlight) {
  screen.locate(row, 1);
  screen.setColour(PcColour::Red, PcColour::Black);
  screen.write("[");
  // Sixteen cells of two characters fill columns 2 to 33, between brackets in 1 and 34.
  for (int b = 0; b < 16; ++b) {
    screen.setColour(PcColour::White, b == highlight ? PcColour::LightGrey : PcColour::Black);
    screen.write("4A");
  }
  screen.setColour(PcColour::Red, PcColour::Black);
  screen.write("] ");
  for (int b = 0; b < 16; ++b) {
    screen.setColour(b == highlight ? PcColour::White : PcColour::Red,
                     b == highlight ? PcColour::LightGrey : PcColour::Black);
    screen.write("J");
  }
  screen.setColour(PcColour::LightGreen, PcColour::Black);
  screen.locate(23, 1);
  screen.write("97 ( " + std::to_string(151 + highlight) + " )");
  screen.locate(row + 1, 1);
}

TEST(TerminalPainter, SendsOnlyWhatChanged) {
  for (const TerminalKind& kind : kKinds) {
    TerminalModel terminal(kind);
    TerminalPainter painter(codesOf(kind));
    Screen screen;
    // The last call draws row 20 with -1, so row 23 reads 150; drawing row 10 with 4 then turns
    // that into 155, a change of one digit.
    for (int row = 1; row <= 20; ++row) drawRow(screen, row, row == 10 ? 3 : -1);
    terminal.feed(painter.paint(screen));
    EXPECT_EQ(painter.paint(screen), "") << kind.name << ": an unchanged screen";

    drawRow(screen, 10, 4);
    std::string right = painter.paint(screen);
    terminal.feed(right);
    expectShows(terminal, screen, kind, "after the highlight moved");
    // Four hex cells, two text cells and a digit of the address, each reached
    // with one move and one colour change at most, and the cursor's way back;
    // where bright colours are colours of their own, that fits in 60 bytes.
    if (kind.colours == ColourMode::Sixteen) {
      EXPECT_LE(right.size(), 60u) << kind.name << ": " << testing::PrintToString(right);
    }
  }
}

TEST(TerminalPainter, ColoursAreChangedInOneSequence) {
  // Only colour sequences that stand side by side are joined: in the third case the byte 017 lies
  // between them, and in the fourth the first sequence is a cursor move. A bare reset turns into 0
  // when joined, and the order of the numbers is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"\033[31m\033[40m", "\033[31;40m"},
      {"\033(B\033[m\033[1m\033[37m", "\033(B\033[0;1;37m"},
      {"\033[m\017\033[97m", "\033[m\017\033[97m"},
      {"\033[10;5H\033[31m", "\033[10;5H\033[31m"},
      {"\033[38;5;200m\033[48;5;17m", "\033[38;5;200;48;5;17m"},
      {"x\033[1m\033[m", "x\033[1;0m"},
  };
  for (const auto& [codes, joined] : cases)
    EXPECT_EQ(joinGraphicRenditions(codes), joined) << testing::PrintToString(codes);
}

}  // namespace
}  // namespace vexilor
