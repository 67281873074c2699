#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/palette.h"
#include "console/screen.h"

namespace vexilor {

// What a cell looks like on the terminal: ANSI colour numbers (-1 is the
// terminal's own default) and the attributes that stand in for missing colours.
struct Look {
  std::int8_t foreground = -1;
  std::int8_t background = -1;
  bool bold = false;
  bool reverse = false;
  bool operator==(const Look&) const = default;
};

Look lookOf(const Cell& cell, ColourMode mode);

// A terminal's control strings, expanded from its description with the padding
// taken out. An empty string is a capability the terminal lacks.
struct TerminalCodes {
  ColourMode colours = ColourMode::None;
  // Indexed by 0-based row * Screen::kColumns + column; the one move every terminal has.
  std::vector<std::string> cursorTo = std::vector<std::string>(Screen::kRows * Screen::kColumns);
  std::array<std::string, Screen::kColumns> toColumn{};
  std::array<std::string, Screen::kRows> toRow{};
  std::string carriageReturn;
  std::string left;
  std::string up;
  // One row down, the column kept (a line feed where output does not add a return).
  std::string down;
  std::string reset;
  std::string bold;
  std::string reverse;
  std::string clearScreen;
  std::array<std::string, 16> foreground{};
  std::array<std::string, 8> background{};
  // Clearing fills with the current background colour.
  bool backColourErase = false;
  // Writing the bottom right cell scrolls the screen (auto margins without the
  // late wrap of VT100-like terminals).
  bool lastCellScrolls = false;
};

// Brings a terminal from the cells it shows to those of a screen, sending only
// what changed: it remembers the cells, the colours in force and the cursor,
// changes only the colours that differ, and paints the changed stretches of
// cells in the order that costs the fewest bytes of moves and colour changes
// (every order for a few stretches, the nearest next for more).
class TerminalPainter {
 public:
  explicit TerminalPainter(TerminalCodes codes);

  // The terminal's contents, colours and cursor are unknown (at the start, after
  // a resize, after anyone else wrote to it): the next frame clears and paints all.
  void invalidate();
  // The bytes that make the terminal show the screen with the cursor in its place;
  // empty when the terminal already does.
  std::string paint(const Screen& screen);

 private:
  struct Shown {
    std::uint8_t character = ' ';
    Look look;
    bool known = false;
  };
  // A stretch of changed cells of one look in one row (0-based).
  struct Stretch {
    int row;
    int column;
    int length;
    Look look;
  };
  // Where the terminal's cursor stands and which colours are in force.
  struct Place {
    bool cursorKnown = false;
    int row = 0;
    int column = 0;
    bool lookKnown = false;
    Look look;
  };
  // The cheapest way to the next place: optional vertical then horizontal step.
  struct Move {
    enum class Vertical { None, Row, Up, Down, Absolute } vertical = Vertical::Absolute;
    enum class Horizontal { None, Column, Return, Left, Rewrite } horizontal = Horizontal::None;
    std::size_t cost = 0;
  };
  // How to paint one stretch from a place: its colours before or after the move.
  struct Step {
    Move move;
    bool colourFirst = true;
    std::size_t cost = 0;
  };

  const std::string& colourChange(const Place& from, const Look& to);
  // `writing` is the look unchanged cells may be written over in, if any.
  Move cheapestMove(const Place& from, int row, int column, const Look* writing) const;
  Step cheapestStep(const Place& from, const Stretch& stretch);
  static Place placeAfter(const Stretch& stretch);
  std::size_t rewriteCost(int row, int from, int to, const Look& writing, std::size_t limit) const;
  std::size_t orderCost(const std::vector<Stretch>& stretches, const std::vector<std::size_t>& order, int row,
                        int column);
  std::vector<std::size_t> nearestFirstOrder(const std::vector<Stretch>& stretches);
  std::vector<std::size_t> paintingOrder(const std::vector<Stretch>& stretches, int row, int column);
  void searchOrder(const std::vector<Stretch>& stretches, const Place& from, std::size_t costSoFar, int row, int column,
                   std::vector<std::size_t>& order, std::vector<bool>& used, std::size_t& bestCost,
                   std::vector<std::size_t>& bestOrder);
  void emitMove(std::string& out, const Move& move, int row, int column);
  void emitCells(std::string& out, const Screen& screen, const Stretch& stretch);
  Shown& shownAt(int row, int column) { return shown_[static_cast<std::size_t>(row * Screen::kColumns + column)]; }
  const Shown& shownAt(int row, int column) const {
    return shown_[static_cast<std::size_t>(row * Screen::kColumns + column)];
  }

  TerminalCodes codes_;
  std::array<Shown, Screen::kRows * Screen::kColumns> shown_{};
  bool cleared_ = false;
  Place place_;
  // Colour changes by (from, to), built once each.
  std::unordered_map<std::uint32_t, std::string> colourChanges_;
};

// A cursor move to row/column (0-based) with the parameters ECMA-48 lets go
// unsaid: "ESC [ 11 ; 1 H" is "ESC [ 11 H", and "ESC [ 1 ; 1 H" is "ESC [ H".
// Any other form of move comes back as it is.
std::string shortCursorMove(const std::string& move, int row, int column);

// Adjacent "ESC [ ... m" sequences as one (ESC [ 31 m ESC [ 40 m becomes ESC [ 31;40 m).
std::string joinGraphicRenditions(const std::string& codes);

}  // namespace vexilor
