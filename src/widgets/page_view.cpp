#include "widgets/page_view.h"

#include <algorithm>
#include <string>

#include "console/cp437.h"
#include "console/fatal.h"
#include "tables/number_form.h"
#include "tables/hex_text.h"
#include "tables/table_unit.h"

namespace vexilor {
namespace {


constexpr int kStatusFirstRow = 21;
constexpr int kMessageRow = 25;
constexpr std::size_t kPageReadBytes = kPageBytes + 1;  // 321

constexpr std::string_view kUnknownByte = "#";

constexpr LengthColours kTextColours = {PcColour::Red, PcColour::LightRed, PcColour::Magenta, PcColour::LightMagenta};

void setWhiteOnBlack(Screen& screen) { screen.setColour(PcColour::White, PcColour::Black); }

}  // namespace

std::string addressLine(std::int64_t address) {
  std::string line;
  if (address < 0) line += '-';
  line += hexForm(address < 0 ? 0 - static_cast<std::uint64_t>(address) : static_cast<std::uint64_t>(address));
  line += " (";
  line += textForm(static_cast<double>(address));
  line += " )";
  line.append(64, ' ');
  // Nothing is written past column 80; a shorter line leaves the rest of the row alone.
  if (line.size() > static_cast<std::size_t>(Screen::kColumns)) line.resize(Screen::kColumns);
  return line;
}

void discardPendingKey(Program& program) { program.console.pollKey(); }

std::unique_ptr<ByteStore> openRomFile(Program& program, const std::string& location) {
  // Opening would succeed for root whatever the mode says.
  if (isWriteProtected(program.romFileName)) program.romReadOnly = true;
  if (!program.romReadOnly) {
    try {
      return BinaryFile::open(program.romFileName, OpenMode::ReadWrite, location);
    } catch (const FatalError& error) {
      // Translators keep their original ROM read-only on purpose: it is shown all the same.
      if (error.message() != fatal::kPermissionDenied) throw;
    }
  }
  auto file = BinaryFile::open(program.romFileName, OpenMode::ReadOnly, location);
  program.romReadOnly = true;
  return file;
}

void openRom(Program& program) {
  program.romFile.reset();
  program.romReadOnly = program.romInUse;
  // The read-only opening only proves that the file exists.
  BinaryFile::open(program.romFileName, OpenMode::ReadOnly, "openRom").reset();
  program.romFile = openRomFile(program, "openRom");
  program.console.screen().clear();
  program.view.romLength = program.romFile->length();
  program.view.pagePosition = 1;
  redrawPage(program);
}

void decodeTextColumn(const TableSet& tables, RowBytes bytes, int highlight, std::vector<TextItem>& out) {
  decodeTextColumn(tables, std::span<const std::uint8_t>(bytes), highlight, out);
}

namespace {

// The items of a row's units from column j on, each read by unitAt (the one
// rule of tables/), until the row ends or unitAt gives a unit of no bytes,
// which leaves the rest to another reader. Returns the column it stopped at.
template <bool kLinked, bool kStops, typename UnitAt>
int decodeUnits(const TranslationTable& table, std::span<const std::uint8_t> bytes, int highlight,
                std::vector<TextItem>& out, int j, UnitAt unitAt) {
  while (j <= kRowBytes) {
    const TableUnit unit = unitAt(bytes.subspan(static_cast<std::size_t>(j - 1)));
    if constexpr (kStops)
      if (unit.size == 0) return j;
    const bool lit = highlight >= j && highlight < j + unit.size;
    if (unit.pair != nullptr) {
      out.push_back({unit.text, PcColour::White, lit ? PcColour::LightGrey : PcColour::Black, unit.pair->encoding});
      j += unit.size;
      continue;
    }
    // Tested in this order, not switched on: the page's bytes are as good as
    // random, and a jump table guesses worse than these branches.
    TextItem item;
    if (unit.kind == UnitKind::LineBreak) {
      item = {unit.shown, PcColour::Yellow, PcColour::Black};
    } else if (unit.kind == UnitKind::End || unit.kind == UnitKind::Switch) {
      item = {unit.shown, PcColour::White, PcColour::Black};
    } else if (unit.kind == UnitKind::Unknown) {
      item = {kUnknownByte, PcColour::White, PcColour::Black};
    } else {
      const std::size_t characters =
          table.encoding == TextEncoding::Cp437 ? unit.shown.size() : characterCount(unit.shown, table.encoding);
      item = {unit.shown, colourForLength(characters, kTextColours), PcColour::Black};
    }
    if (lit) item = {item.text, PcColour::White, PcColour::LightGrey};
    item.encoding = table.encoding;
    out.push_back(item);
    // A linked entry's parameters show as their tags after its label.
    if constexpr (kLinked)
      for (int k = unit.size - unit.parameters; k < unit.size; ++k) {
      const auto at = static_cast<std::size_t>(j - 1 + k);
      if (at >= bytes.size()) break;
      out.push_back({hexTagOf(bytes[at]), PcColour::White, lit ? PcColour::LightGrey : PcColour::Black, table.encoding});
    }
    j += unit.size;
  }
  return j;
}


// Each dialect's row in a function of its own, so that the code of one does not
// change how the compiler lays out the other's loop.
[[gnu::noinline]] void decodeClassicColumn(const TableSet& tables, std::span<const std::uint8_t> bytes, int highlight,
                                           std::vector<TextItem>& out) {
  const TranslationTable& table = tables.active();
  decodeUnits<false, false>(table, bytes, highlight, out, 1,
                            [&](std::span<const std::uint8_t> at) { return classicTableUnit(tables, table, at); });
}

[[gnu::noinline]] void decodeTfsColumn(const TableSet& tables, std::span<const std::uint8_t> bytes, int highlight,
                                       std::vector<TextItem>& out) {
  const TranslationTable& table = tables.active();
  // The file's table's keys of one and two bytes straight from its index,
  // up to the first unit that needs more (a longer key, a switch); from there
  // a reader, which starts as that index left off.
  const TfsTable& own = table.tfs->tables.front();
  const int j = own.shortKeys.empty()
                    ? 1
                    : decodeUnits<true, true>(table, bytes, highlight, out, 1,
                                              [&](std::span<const std::uint8_t> at) { return shortKeyUnit(own, at); });
  if (j > kRowBytes) return;
  TableUnitReader reader(tables, table);
  decodeUnits<true, false>(table, bytes, highlight, out, j,
                           [&](std::span<const std::uint8_t> at) { return reader.next(at); });
}

}  // namespace

void decodeTextColumn(const TableSet& tables, std::span<const std::uint8_t> bytes, int highlight,
                      std::vector<TextItem>& out) {
  if (tables.active().isTfs()) {
    decodeTfsColumn(tables, bytes, highlight, out);
  } else {
    decodeClassicColumn(tables, bytes, highlight, out);
  }
}

// The items up to column 79, cut between whole characters where they would reach
// further, with the marker in column 80 where text was cut; the rest of the row up
// to column 79 blank.
void drawClippedItems(Screen& screen, const std::vector<TextItem>& items) {
  const int lastTextColumn = Screen::kColumns - 1;
  std::u32string characters;
  for (const TextItem& item : items) {
    const int room = lastTextColumn - screen.cursorColumn() + 1;
    screen.setColour(item.foreground, item.background);
    decodeTextInto(item.text, item.encoding, characters);
    if (columnsOf(characters) > room) {
      std::size_t fitting = 0;
      int used = 0;
      for (; fitting < characters.size(); ++fitting) {
        const int width = columnsOf(std::u32string_view(characters).substr(fitting, 1));
        if (used + width > room) break;
        used += width;
      }
      screen.write(std::u32string_view(characters).substr(0, fitting));
      // A wide character that did not fit leaves its column blank before the marker.
      if (used < room) screen.write(std::string(static_cast<std::size_t>(room - used), ' '));
      screen.write(static_cast<char>(kClipMarker));
      setWhiteOnBlack(screen);
      return;
    }
    screen.write(std::u32string_view(characters));
    setWhiteOnBlack(screen);
  }
  screen.write(std::string(static_cast<std::size_t>(Screen::kColumns - screen.cursorColumn()), ' '));
}

void drawTextColumn(Program& program, std::span<const std::uint8_t> bytes, int highlight) {
  Screen& screen = program.console.screen();
  std::vector<TextItem> items;
  items.reserve(kRowBytes);
  decodeTextColumn(program.tables, bytes, highlight, items);
  if (program.clipText) {
    drawClippedItems(screen, items);
    return;
  }
  for (const TextItem& item : items) {
    screen.setColour(item.foreground, item.background);
    screen.write(item.text, item.encoding);
    setWhiteOnBlack(screen);
  }
}

void drawRow(Program& program, std::span<const std::uint8_t> bytes, int highlight) {
  Screen& screen = program.console.screen();
  screen.setColour(PcColour::Red, PcColour::Black);
  screen.write("[");
  setWhiteOnBlack(screen);
  for (int c = 1; c <= kRowBytes; ++c) {
    if (c == highlight) screen.setColour(PcColour::White, PcColour::LightGrey);
    screen.write(byteToHex(bytes[static_cast<std::size_t>(c - 1)]));
    setWhiteOnBlack(screen);
  }
  screen.setColour(PcColour::Red, PcColour::Black);
  screen.write("] ");
  setWhiteOnBlack(screen);
  drawTextColumn(program, bytes, highlight);
}

void redrawPage(Program& program) {
  ViewState& view = program.view;
  Screen& screen = program.console.screen();
  view.readPosition = view.pagePosition;
  discardPendingKey(program);
  screen.locate(1, 1);
  if (view.pagePosition < 1) view.pagePosition = 1;
  if (view.readPosition < 1) view.readPosition = 1;
  if (view.readPosition > view.romLength) view.readPosition = view.romLength;
  if (view.pagePosition > view.romLength) view.pagePosition = view.romLength;

  std::array<std::uint8_t, kPageReadBytes + kUnitLookahead> page;
  page.fill(' ');
  // A TFS unit that begins on the page may reach further than the byte after it.
  const std::size_t readLength = program.tables.active().isTfs() ? page.size() : kPageReadBytes;
  // An empty ROM leaves readPosition at 0, which the read refuses ("Bad record number").
  program.romFile->readAt(view.readPosition, std::span(page).first(readLength));

  for (int r = 1; r <= kPageRows; ++r) {
    const auto rowStart = static_cast<std::size_t>((r - 1) * kRowBytes);
    const std::span<const std::uint8_t> row(page.data() + rowStart,
                                            readLength == kPageReadBytes ? kRowReadBytes : readLength - rowStart);
    drawRow(program, row, r == view.cursorRow ? view.cursorColumn : 0);
    setWhiteOnBlack(screen);
    // A clipped row has filled itself; after a marker in column 80 the column reads as 1.
    if (!program.clipText)
      screen.write(std::string(static_cast<std::size_t>(Screen::kColumns - screen.cursorColumn()), ' '));
    screen.lineEnd();
    view.readPosition += kRowBytes;
  }
  drawStatusLines(program);
}

void redrawRow(Program& program, bool highlight) {
  ViewState& view = program.view;
  discardPendingKey(program);
  std::array<std::uint8_t, kRowReadBytes + kUnitLookahead> row;
  row.fill(' ');
  if (view.pagePosition < 1) view.pagePosition = 1;
  if (view.readPosition < 1) view.readPosition = 1;
  const std::size_t readLength = program.tables.active().isTfs() ? row.size() : kRowReadBytes;
  const std::span<std::uint8_t> read = std::span(row).first(readLength);
  program.romFile->readAt(view.readPosition, read);
  drawRow(program, read, highlight ? view.cursorColumn : 0);
  program.console.screen().lineEnd();
  view.readPosition += kRowBytes;
  drawStatusLines(program);
}

void drawStatusLines(Program& program) {
  Screen& screen = program.console.screen();
  const int row = screen.cursorRow();
  const int column = screen.cursorColumn();

  screen.locate(kStatusFirstRow, 1);
  screen.setColour(PcColour::Yellow, PcColour::Black);
  screen.writeLine(utf8ToCp437(
      "[S] Suchen        [LEERTASTE] Textauswahl zum Ändern  [Q] Ende                  "));
  screen.writeLine("[R] Weitersuchen  [J] Zu einer Position springen      [D] Text dumpen           ");
  screen.setColour(PcColour::LightGreen, PcColour::Black);
  screen.writeLine(addressLine(program.view.cursorAddress().value()));
  screen.write("Table #");
  screen.write(printedForm(program.view.activeTableNumber));
  // Only a session with a table beyond code page 437 names the encodings; the
  // name stands in a field as wide as the longest, so a shorter one leaves nothing behind.
  const TableSet& tables = program.tables;
  const bool encodings = tables.active().encoding != TextEncoding::Cp437 || tables.inactive().encoding != TextEncoding::Cp437;
  if (encodings) {
    std::string name(encodingName(tables.active().encoding));
    name.resize(encodingName(TextEncoding::ShiftJis).size(), ' ');
    screen.write(name);
  }
  // Likewise the dialect, once a table was read as TFS.
  if (tables.active().isTfs() || tables.inactive().isTfs()) {
    std::string name(encodings ? " " : "");
    name += formatName(tables.active().isTfs() ? TableFormat::Tfs : TableFormat::Classic);
    name.resize(formatName(TableFormat::Classic).size() + (encodings ? 1 : 0), ' ');
    screen.write(name);
  }
  drawMessageRow(program);

  screen.locate(row, column);
}

void reportOnStatusRow(Program& program, std::string_view utf8Text, bool isError) {
  program.statusMessage = utf8ToCp437(utf8Text);
  program.statusMessageIsError = isError;
}

void drawMessageRow(Program& program) {
  Screen& screen = program.console.screen();
  const bool readOnly = program.romReadOnly;
  if (program.statusMessage.empty() && !readOnly && !program.statusRowDrawn) return;
  std::string row = program.statusMessage;
  const std::string note = readOnly ? utf8ToCp437(kReadOnlyNote) : std::string();
  // The message keeps one blank before the note at the row's end.
  const std::size_t room = Screen::kColumns - (note.empty() ? 0 : note.size() + 1);
  if (row.size() > room) row.resize(room);
  // The status lines leave light green behind, which the next prompt takes.
  const PcColour foreground = screen.foreground();
  const PcColour background = screen.background();
  screen.locate(kMessageRow, 1);
  screen.setColour(program.statusMessageIsError ? PcColour::LightRed : PcColour::LightGreen, PcColour::Black);
  screen.write(row);
  setWhiteOnBlack(screen);
  screen.write(std::string(Screen::kColumns - note.size() - row.size(), ' '));
  if (!note.empty()) {
    screen.setColour(PcColour::LightRed, PcColour::Black);
    screen.write(note);
  }
  screen.setColour(foreground, background);
  program.statusRowDrawn = !program.statusMessage.empty() || readOnly;
}

}  // namespace vexilor
