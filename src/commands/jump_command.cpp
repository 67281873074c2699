#include "commands/jump_command.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "console/cp437.h"
#include "console/fatal.h"
#include "widgets/line_input.h"
#include "tables/number_form.h"
#include "widgets/menu.h"
#include "tables/line_end_source.h"
#include "tables/hex_text.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

static_assert(kFavouriteCapacity == 30, "the full-list message names the capacity");

constexpr const char* kManualAddressItem = "Manuelle Adresse";
constexpr const char* kAddFavouriteItem = "Als Favorit hinzufügen";
constexpr const char* kListFullMessage = "Die Favoritenliste ist voll (höchstens 30 Favoriten)!";
constexpr const char* kPressAnyKey = "Bitte eine Taste drücken...";
constexpr const char* kTableReadOnlyMessage = "Die Table-File ist schreibgeschützt: kein Favorit hinzugefügt.";
constexpr const char* kTfsNoFavouritesMessage = "Eine TFS-Table-File hat keine Favoriten: kein Favorit hinzugefügt.";
constexpr const char* kAddFavouriteLocation = "addFavourite";

bool endsWithHexMark(const std::string& line) {
  return !line.empty() && (line.back() == 'h' || line.back() == 'H');
}

// A typed text (UTF-8) in a table file's encoding; a character the encoding lacks
// becomes '?'.
std::string inTableEncoding(const std::string& utf8, TextEncoding encoding) {
  std::string out;
  for (char32_t c : fromUtf8(utf8)) out += encodeCharacter(c, encoding).value_or("?");
  return out;
}

// "0x400", as hex is written in most tools today.
bool startsWithHexPrefix(const std::string& line) {
  return line.size() >= 2 && line[0] == '0' && (line[1] == 'x' || line[1] == 'X');
}

// Digits with an optional sign, blanks around them: every character is read as typed.
bool isPlainDecimal(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return true;
  line.remove_prefix(first);
  if (line.front() == '+' || line.front() == '-') line.remove_prefix(1);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A typed address with characters that no digit reads: row 25 says what it was read as.
void reportReading(Program& program, const std::string& typed, const std::string& hexValue) {
  reportOnStatusRow(program, typed + " gelesen als " + hexValue + "h");
}

// A table file with no CR is read with LF line ends; a CR LF appended to it would
// make the loader read the whole file literally.
bool usesCrLf(const std::string& tableFileName) {
  auto file = BinaryFile::open(tableFileName, OpenMode::ReadOnly, kAddFavouriteLocation);
  return file->length() == 0 || holdsCarriageReturn(*file);
}

}  // namespace

std::string favouriteLine(Address address, const std::string& description, bool crLf) {
  const std::string lineEnd = crLf ? "\r\n" : "\n";
  return lineEnd + "(" + hexForm(static_cast<std::uint64_t>(address.value())) + "h)" + description + lineEnd;
}

void runJumpMenu(Program& program) {
  // The favourite's address is the cursor byte's as J found it.
  const Address cursorAddress = program.view.cursorAddress();
  const TableSet& tables = program.tables;
  program.console.screen().clear();

  PagedMenu menu;
  menu.leading = {kManualAddressItem};
  for (int i = 1; i <= tables.favouriteCount; ++i) {
    menu.entries.push_back(tables.favourites[i].description);
    menu.entryEncodings.push_back(tables.favourites[i].encoding);
  }
  menu.trailing = {utf8ToCp437(kAddFavouriteItem)};
  const MenuChoice choice = choosePagedItem(program.console, menu);

  const int addIndex = tables.favouriteCount + 2;
  if (choice.index == 0) return;
  if (choice.index == addIndex) {
    addFavourite(program, cursorAddress);
  } else if (choice.index == 1) {
    jumpToTypedAddress(program, choice.rowBelow);
  } else {
    program.view.showAt(positionOf(tables.favourites[choice.index - 1].address));
  }
}

void jumpToTypedAddress(Program& program, int promptRow) {
  ViewState& view = program.view;
  program.console.screen().locate(promptRow, 1);
  // Esc on the empty line leaves J as it found things.
  const std::optional<std::string> typed = readLeavablePromptedLine(program.console, "Adresse: ");
  if (!typed) return;
  const std::string& line = *typed;
  if (endsWithHexMark(line) || startsWithHexPrefix(line)) {
    std::string_view digits(line);
    if (startsWithHexPrefix(line)) digits.remove_prefix(2);
    if (endsWithHexMark(line)) digits.remove_suffix(1);
    const std::uint64_t value = hexToNumber(digits);
    if (digits.empty() || !isHexText(digits)) reportReading(program, line, hexForm(value));
    // Hex beyond the end lands on the last byte; compared unsigned, so no value wraps.
    if (view.romLength < 0 || value > static_cast<std::uint64_t>(view.romLength)) {
      view.showAt(view.romLength);
    } else {
      view.showAt(positionOf(Address::fromUnsigned(value)));
    }
  } else {
    const Position value = roundToWhole(readNumber(line));
    if (!isPlainDecimal(line)) {
      reportReading(program, line,
                    value < 0 ? "-" + hexForm(0 - static_cast<std::uint64_t>(value))
                              : hexForm(static_cast<std::uint64_t>(value)));
    }
    view.showAt(roundToWhole(readNumber(line) + 1.0));
  }
}

void addFavourite(Program& program, Address address) {
  TableSet& tables = program.tables;
  Console& console = program.console;
  if (tables.favouriteCount >= kFavouriteCapacity) {
    console.screen().writeLine(utf8ToCp437(kListFullMessage));
    console.screen().writeLine(utf8ToCp437(kPressAnyKey));
    console.waitKey();
    return;
  }
  if (isWriteProtected(program.tableFileName)) {
    reportOnStatusRow(program, kTableReadOnlyMessage, true);
    return;
  }
  // The description goes into table file 1, in that file's encoding.
  const TranslationTable& firstTable = tables.ofFile(1);
  // A "(" line would make a TFS file a classic one the next time it is read.
  if (firstTable.isTfs()) {
    reportOnStatusRow(program, kTfsNoFavouritesMessage, true);
    return;
  }
  // Esc on the empty line adds nothing.
  const std::optional<std::string> typed = readLeavablePromptedLine(console, "Beschreibung: ");
  if (!typed) return;
  const std::string description = inTableEncoding(*typed, firstTable.encoding);

  // The whole line in one write at the end of the file; the list takes the
  // favourite only once the file holds it. A file that cannot take it is left as
  // it was, and the session goes on. The line goes in at the end through the
  // journal, so U can take it back.
  try {
    const std::string line = favouriteLine(address, description, usesCrLf(program.tableFileName));
    auto file = BinaryFile::open(program.tableFileName, OpenMode::ReadWrite, kAddFavouriteLocation);
    const WritePiece piece{file->length() + 1, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size())};
    journalFor(program).writeWhole(JournalCommand::Favourite, *file, file->path(), std::span(&piece, 1));
  } catch (const FatalError& error) {
    reportOnStatusRow(program, fileErrorText(error) + ": kein Favorit hinzugefügt.", true);
    return;
  }
  ++tables.favouriteCount;
  tables.favourites[tables.favouriteCount] = {address, description, firstTable.encoding};
  program.view.cursorToPageStart();
}

}  // namespace vexilor
