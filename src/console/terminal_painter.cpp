#include "console/terminal_painter.h"

#include <limits>
#include <utility>

#include "console/cp437.h"

namespace vexilor {

namespace {

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
// Further than this, single steps (backspaces, rows up or down) cost more than
// any absolute move.
constexpr int kMostBackspaces = 8;
constexpr int kMostSteps = 4;
// Up to this many changed stretches every order is weighed (7! orders at most);
// up to the next limit each next stretch is chosen from all that are left; a
// screen broken into more (rare: a full change of colourful cells) is painted
// in reading order.
constexpr std::size_t kMostStretchesToSearch = 7;
constexpr std::size_t kMostStretchesToOrder = 256;
// A gap this short between two changed stretches of one look costs no more to
// write over than any move across it.
constexpr int kMostCellsToFill = 4;

std::uint32_t keyOf(const Look& look) {
  return static_cast<std::uint32_t>(look.foreground + 1) | static_cast<std::uint32_t>(look.background + 1) << 5 |
         static_cast<std::uint32_t>(look.bold) << 9 | static_cast<std::uint32_t>(look.reverse) << 10;
}
constexpr std::uint32_t kUnknownLook = 1u << 11;

std::size_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

bool isDigitOrSeparator(char c) { return (c >= '0' && c <= '9') || c == ';'; }

// A blank shows only its background: its foreground and boldness do not matter.
bool showsAlike(char32_t character, const Look& a, const Look& b) {
  if (character == U' ') return a.background == b.background && a.reverse == b.reverse;
  return a == b;
}

}  // namespace

Look lookOf(const Cell& cell, ColourMode mode) {
  auto foreground = static_cast<PcColour>(cell.foreground & 0x0F);
  auto background = static_cast<PcColour>(cell.background & 0x07);
  Look look;
  switch (mode) {
    case ColourMode::Sixteen:
      look.foreground = static_cast<std::int8_t>(ansiColourOf(foreground) + (isBright(foreground) ? 8 : 0));
      look.background = static_cast<std::int8_t>(ansiColourOf(background));
      break;
    case ColourMode::Eight:
      look.foreground = static_cast<std::int8_t>(ansiColourOf(foreground));
      look.background = static_cast<std::int8_t>(ansiColourOf(background));
      look.bold = isBright(foreground);
      break;
    case ColourMode::None:
      look.bold = isBright(foreground);
      look.reverse = background != PcColour::Black;
      break;
  }
  return look;
}

std::string shortCursorMove(const std::string& move, int row, int column) {
  if (column != 0 || move != "\033[" + std::to_string(row + 1) + ";1H") return move;
  return row == 0 ? "\033[H" : "\033[" + std::to_string(row + 1) + "H";
}

std::string joinGraphicRenditions(const std::string& codes) {
  std::string out;
  out.reserve(codes.size());
  // Where the parameters of the last sequence written start, while it ends `out`.
  std::size_t lastParameters = std::string::npos;
  std::size_t i = 0;
  while (i < codes.size()) {
    if (codes[i] == '\033' && i + 1 < codes.size() && codes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < codes.size() && isDigitOrSeparator(codes[end])) ++end;
      if (end < codes.size() && codes[end] == 'm') {
        std::string_view parameters(codes.data() + i + 2, end - i - 2);
        if (lastParameters != std::string::npos) {
          out.pop_back();
          // An empty list means 0, which must be said once it is not alone.
          if (out.size() == lastParameters) out += '0';
          out += ';';
          out += parameters.empty() ? std::string_view("0") : parameters;
        } else {
          out += "\033[";
          lastParameters = out.size();
          out += parameters;
        }
        out += 'm';
        i = end + 1;
        continue;
      }
    }
    out += codes[i++];
    lastParameters = std::string::npos;
  }
  return out;
}

TerminalPainter::TerminalPainter(TerminalCodes codes) : codes_(std::move(codes)) {}

void TerminalPainter::invalidate() {
  cleared_ = false;
  place_ = Place{};
  for (Shown& cell : shown_) cell.known = false;
}

const std::string& TerminalPainter::colourChange(const Place& from, const Look& to) {
  std::uint32_t fromKey = from.lookKnown ? keyOf(from.look) : kUnknownLook;
  auto [entry, made] = colourChanges_.try_emplace(fromKey << 12 | keyOf(to));
  if (!made) return entry->second;
  const Look& look = from.look;
  // Bold and reverse have no way off but the full reset, which also drops the colours.
  bool reset = !from.lookKnown || (look.bold && !to.bold) || (look.reverse && !to.reverse) ||
               (look.foreground >= 0 && to.foreground < 0) || (look.background >= 0 && to.background < 0);
  std::string codes;
  if (reset) codes += codes_.reset;
  if (to.bold && (reset || !look.bold)) codes += codes_.bold;
  if (to.reverse && (reset || !look.reverse)) codes += codes_.reverse;
  if (to.foreground >= 0 && (reset || look.foreground != to.foreground)) {
    codes += codes_.foreground[static_cast<std::size_t>(to.foreground)];
  }
  if (to.background >= 0 && (reset || look.background != to.background)) {
    codes += codes_.background[static_cast<std::size_t>(to.background)];
  }
  entry->second = joinGraphicRenditions(codes);
  return entry->second;
}

std::size_t TerminalPainter::rewriteCost(int row, int from, int to, const Look& writing, std::size_t limit) const {
  std::size_t cost = 0;
  for (int column = from; column < to; ++column) {
    const Shown& cell = shownAt(row, column);
    if (!cell.known || !showsAlike(cp437ToUnicode(cell.character), cell.look, writing)) return kNever;
    cost += utf8Length(cp437ToUnicode(cell.character));
    if (cost > limit) return kNever;
  }
  return cost;
}

TerminalPainter::Move TerminalPainter::cheapestMove(const Place& from, int row, int column, const Look* writing) const {
  Move best;
  best.cost = codes_.cursorTo[static_cast<std::size_t>(row * Screen::kColumns + column)].size();
  if (!from.cursorKnown) return best;
  if (row == from.row && column == from.column) return {Move::Vertical::None, Move::Horizontal::None, 0};
  struct Vertical {
    Move::Vertical kind;
    std::size_t cost;
  };
  std::array<Vertical, 3> verticals{};
  std::size_t count = 0;
  if (row == from.row) {
    verticals[count++] = {Move::Vertical::None, 0};
  } else {
    const std::string& toRow = codes_.toRow[static_cast<std::size_t>(row)];
    if (!toRow.empty()) verticals[count++] = {Move::Vertical::Row, toRow.size()};
    int rows = row - from.row;
    if (rows < 0 && -rows <= kMostSteps && !codes_.up.empty()) {
      verticals[count++] = {Move::Vertical::Up, static_cast<std::size_t>(-rows) * codes_.up.size()};
    }
    if (rows > 0 && rows <= kMostSteps && !codes_.down.empty()) {
      verticals[count++] = {Move::Vertical::Down, static_cast<std::size_t>(rows) * codes_.down.size()};
    }
  }
  auto consider = [&best](Move::Vertical vertical, Move::Horizontal horizontal, std::size_t cost) {
    if (cost < best.cost) best = {vertical, horizontal, cost};
  };
  for (std::size_t v = 0; v < count; ++v) {
    Vertical step = verticals[v];
    if (column == from.column) {
      consider(step.kind, Move::Horizontal::None, step.cost);
      continue;
    }
    const std::string& toColumn = codes_.toColumn[static_cast<std::size_t>(column)];
    if (!toColumn.empty()) consider(step.kind, Move::Horizontal::Column, step.cost + toColumn.size());
    if (column == 0 && !codes_.carriageReturn.empty()) {
      consider(step.kind, Move::Horizontal::Return, step.cost + codes_.carriageReturn.size());
    }
    int back = from.column - column;
    if (back > 0 && back <= kMostBackspaces && !codes_.left.empty()) {
      consider(step.kind, Move::Horizontal::Left, step.cost + static_cast<std::size_t>(back) * codes_.left.size());
    }
    if (back < 0 && writing != nullptr && step.cost < best.cost) {
      std::size_t rewrite = rewriteCost(row, from.column, column, *writing, best.cost - step.cost);
      if (rewrite != kNever) consider(step.kind, Move::Horizontal::Rewrite, step.cost + rewrite);
    }
  }
  return best;
}

TerminalPainter::Step TerminalPainter::cheapestStep(const Place& from, const Stretch& stretch) {
  std::size_t change = colourChange(from, stretch.look).size();
  Step step;
  step.move = cheapestMove(from, stretch.row, stretch.column, &stretch.look);
  step.cost = change + step.move.cost;
  // Moving first may write over unchanged cells in the colours still in force.
  if (change > 0 && from.lookKnown) {
    Move before = cheapestMove(from, stretch.row, stretch.column, &from.look);
    if (change + before.cost < step.cost) step = {before, false, change + before.cost};
  }
  return step;
}

TerminalPainter::Place TerminalPainter::placeAfter(const Stretch& stretch) {
  Place place;
  place.row = stretch.row;
  place.column = stretch.column + stretch.length;
  // Past the last column the terminal's cursor waits to wrap, and where it then
  // stands differs between terminals.
  place.cursorKnown = place.column < Screen::kColumns;
  place.lookKnown = true;
  place.look = stretch.look;
  return place;
}

void TerminalPainter::searchOrder(const std::vector<Stretch>& stretches, const Place& from, std::size_t costSoFar,
                                  int row, int column, std::vector<std::size_t>& order, std::vector<bool>& used,
                                  std::size_t& bestCost, std::vector<std::size_t>& bestOrder) {
  if (order.size() == stretches.size()) {
    std::size_t cost = costSoFar + cheapestMove(from, row, column, from.lookKnown ? &from.look : nullptr).cost;
    if (cost < bestCost) {
      bestCost = cost;
      bestOrder = order;
    }
    return;
  }
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    if (used[i]) continue;
    std::size_t cost = costSoFar + cheapestStep(from, stretches[i]).cost;
    if (cost >= bestCost) continue;
    used[i] = true;
    order.push_back(i);
    searchOrder(stretches, placeAfter(stretches[i]), cost, row, column, order, used, bestCost, bestOrder);
    order.pop_back();
    used[i] = false;
  }
}

std::size_t TerminalPainter::orderCost(const std::vector<Stretch>& stretches, const std::vector<std::size_t>& order,
                                       int row, int column) {
  Place place = place_;
  std::size_t cost = 0;
  for (std::size_t i : order) {
    cost += cheapestStep(place, stretches[i]).cost;
    place = placeAfter(stretches[i]);
  }
  return cost + cheapestMove(place, row, column, place.lookKnown ? &place.look : nullptr).cost;
}

// The order to paint the stretches in, ending with the cursor at row/column: the
// cheapest of all for a few (one key's worth of change); for more, the cheaper of
// reading order and of taking each time the stretch cheapest to reach next.
std::vector<std::size_t> TerminalPainter::nearestFirstOrder(const std::vector<Stretch>& stretches) {
  std::vector<std::size_t> order;
  std::vector<bool> used(stretches.size(), false);
  // Stretches come in reading order: those before the first one left are all done.
  std::size_t firstLeft = 0;
  Place place = place_;
  for (std::size_t step = 0; step < stretches.size(); ++step) {
    while (used[firstLeft]) ++firstLeft;
    std::size_t chosen = firstLeft;
    std::size_t chosenCost = kNever;
    for (std::size_t i = firstLeft; i < stretches.size(); ++i) {
      if (used[i]) continue;
      std::size_t cost = cheapestStep(place, stretches[i]).cost;
      if (cost < chosenCost) {
        chosen = i;
        chosenCost = cost;
      }
    }
    used[chosen] = true;
    order.push_back(chosen);
    place = placeAfter(stretches[chosen]);
  }
  return order;
}

// The order to paint the stretches in, ending with the cursor at row/column: the
// cheapest of all for a few (one key's worth of change); for more, the cheaper
// of reading order and of taking each time the stretch cheapest to reach next.
std::vector<std::size_t> TerminalPainter::paintingOrder(const std::vector<Stretch>& stretches, int row, int column) {
  if (stretches.size() <= kMostStretchesToSearch) {
    std::vector<std::size_t> order;
    std::vector<bool> used(stretches.size(), false);
    std::size_t bestCost = kNever;
    std::vector<std::size_t> bestOrder;
    searchOrder(stretches, place_, 0, row, column, order, used, bestCost, bestOrder);
    return bestOrder;
  }
  std::vector<std::size_t> best;
  for (std::size_t i = 0; i < stretches.size(); ++i) best.push_back(i);
  if (stretches.size() > kMostStretchesToOrder) return best;
  std::vector<std::size_t> nearest = nearestFirstOrder(stretches);
  return orderCost(stretches, nearest, row, column) < orderCost(stretches, best, row, column) ? nearest : best;
}

void TerminalPainter::emitMove(std::string& out, const Move& move, int row, int column) {
  switch (move.vertical) {
    case Move::Vertical::Absolute:
      out += codes_.cursorTo[static_cast<std::size_t>(row * Screen::kColumns + column)];
      break;
    case Move::Vertical::Row: out += codes_.toRow[static_cast<std::size_t>(row)]; break;
    case Move::Vertical::Up:
      for (int r = row; r < place_.row; ++r) out += codes_.up;
      break;
    case Move::Vertical::Down:
      for (int r = place_.row; r < row; ++r) out += codes_.down;
      break;
    case Move::Vertical::None: break;
  }
  switch (move.horizontal) {
    case Move::Horizontal::Column: out += codes_.toColumn[static_cast<std::size_t>(column)]; break;
    case Move::Horizontal::Return: out += codes_.carriageReturn; break;
    case Move::Horizontal::Left:
      for (int c = column; c < place_.column; ++c) out += codes_.left;
      break;
    case Move::Horizontal::Rewrite:
      for (int c = place_.column; c < column; ++c) appendUtf8(out, cp437ToUnicode(shownAt(row, c).character));
      break;
    case Move::Horizontal::None: break;
  }
  place_.cursorKnown = true;
  place_.row = row;
  place_.column = column;
}

void TerminalPainter::emitCells(std::string& out, const Screen& screen, const Stretch& stretch) {
  for (int column = stretch.column; column < stretch.column + stretch.length; ++column) {
    std::uint8_t character = screen.cellAt(stretch.row + 1, column + 1).character;
    appendUtf8(out, cp437ToUnicode(character));
    shownAt(stretch.row, column) = {character, stretch.look, true};
  }
  place_ = placeAfter(stretch);
}

std::string TerminalPainter::paint(const Screen& screen) {
  std::string out;
  if (!cleared_) {
    cleared_ = true;
    if (!codes_.clearScreen.empty()) {
      // Where clearing fills with the background colour, clear in the blank cell's colours.
      bool known = true;
      if (codes_.backColourErase) {
        Look blank = lookOf(Cell{}, codes_.colours);
        out += colourChange(place_, blank);
        place_.look = blank;
        place_.lookKnown = true;
      } else if (!codes_.reset.empty()) {
        out += codes_.reset;
        place_.look = Look{};
        place_.lookKnown = true;
      } else {
        known = false;
      }
      out += codes_.clearScreen;
      place_.cursorKnown = true;
      place_.row = 0;
      place_.column = 0;
      for (Shown& cell : shown_) cell = {' ', place_.look, known};
    }
  }

  std::vector<Stretch> stretches;
  for (int row = 0; row < Screen::kRows; ++row) {
    for (int column = 0; column < Screen::kColumns; ++column) {
      const Cell& cell = screen.cellAt(row + 1, column + 1);
      Look look = lookOf(cell, codes_.colours);
      Shown& shown = shownAt(row, column);
      char32_t character = cp437ToUnicode(cell.character);
      if (shown.known && cp437ToUnicode(shown.character) == character && showsAlike(character, shown.look, look)) {
        continue;
      }
      if (codes_.lastCellScrolls && row == Screen::kRows - 1 && column == Screen::kColumns - 1) {
        // Left out rather than scroll the whole screen.
        shown = {cell.character, look, true};
        continue;
      }
      if (!stretches.empty()) {
        // A short gap of unchanged cells that look the same is written over, not skipped.
        Stretch& last = stretches.back();
        int end = last.column + last.length;
        if (last.row == row && last.look == look && column - end <= kMostCellsToFill &&
            rewriteCost(row, end, column, look, kNever - 1) != kNever) {
          last.length = column - last.column + 1;
          continue;
        }
      }
      stretches.push_back({row, column, 1, look});
    }
  }

  int row = screen.cursorRow() - 1;
  int column = screen.cursorColumn() - 1;
  for (std::size_t i : paintingOrder(stretches, row, column)) {
    const Stretch& stretch = stretches[i];
    Step step = cheapestStep(place_, stretch);
    if (step.colourFirst) {
      out += colourChange(place_, stretch.look);
      place_.look = stretch.look;
      place_.lookKnown = true;
      emitMove(out, step.move, stretch.row, stretch.column);
    } else {
      emitMove(out, step.move, stretch.row, stretch.column);
      out += colourChange(place_, stretch.look);
    }
    emitCells(out, screen, stretch);
  }
  if (!place_.cursorKnown || row != place_.row || column != place_.column) {
    emitMove(out, cheapestMove(place_, row, column, place_.lookKnown ? &place_.look : nullptr), row, column);
  }
  return out;
}

}  // namespace vexilor
