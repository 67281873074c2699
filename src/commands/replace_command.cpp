#include "commands/replace_command.h"

#include <algorithm>
#include <string>

#include "console/cp437.h"
#include "widgets/text_entry.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

constexpr const char* kEndCodeWarning = "Markierung enthält einen Textende-Code.";

void refuse(Program& program, const std::string& reason) {
  Screen& screen = program.console.screen();
  screen.clear();
  screen.locate(1, 1);
  screen.writeLine(utf8ToCp437(reason));
  screen.writeLine(utf8ToCp437("Nichts wurde geändert. Bitte eine Taste drücken!"));
  program.console.waitKey();
}

// Whether the typed bytes would overwrite one of the active table's end codes
// with another byte: the text after it would then run into the next string.
bool overwritesEndCode(Program& program, Position at, const std::vector<std::uint8_t>& bytes) {
  const TranslationTable& table = program.tables.active();
  if (table.endSlot1 <= 0 && table.endSlot2 <= 0) return false;
  std::vector<std::uint8_t> old(bytes.size());
  program.romFile->readAt(at, old);
  for (std::size_t i = 0; i < old.size(); ++i) {
    const int slot = TranslationTable::slotOf(old[i]);
    if ((slot == table.endSlot1 || slot == table.endSlot2) && bytes[i] != old[i]) return true;
  }
  return false;
}

// J writes, N (or Esc) keeps the ROM as it was.
bool confirmEndCodeOverwrite(Program& program) {
  Screen& screen = program.console.screen();
  screen.clear();
  screen.locate(1, 1);
  screen.writeLine(utf8ToCp437(kEndCodeWarning));
  screen.write(utf8ToCp437("Trotzdem schreiben? (J/N) "));
  for (;;) {
    const Key key = program.console.waitKey();
    if (key.isCharacter('J') || key.isCharacter('j')) return true;
    if (key.isCharacter('N') || key.isCharacter('n') || key.isCharacter(keys::kEscape)) return false;
  }
}

}  // namespace

void replaceSelection(Program& program, Position firstMark, Position secondMark) {
  const Position lower = std::min(firstMark, secondMark);
  const Position higher = std::max(firstMark, secondMark);
  const std::int64_t length = higher - lower + 1;
  ViewState& view = program.view;
  view.selection = {};
  // Nothing to type for: the stretch could not be written.
  if (program.romReadOnly) {
    reportOnStatusRow(program, kRomReadOnlyMessage, true);
    return;
  }

  // The editor could not hold the whole stretch, and cutting it would be a surprise.
  if (length > kLongestSelection) {
    refuse(program, "Die Auswahl ist zu lang (" + std::to_string(length) + " Bytes, höchstens " +
                        std::to_string(kLongestSelection) + ").");
    return;
  }
  // The ROM never grows: bytes past its end cannot be replaced.
  if (higher > view.romLength) {
    refuse(program, "Die Auswahl reicht über das Ende der ROM hinaus.");
    return;
  }

  std::vector<std::uint8_t> bytes =
      runTextEntry(program, TextEntryOptions{static_cast<int>(length) + 1, false, false});
  if (!bytes.empty() && overwritesEndCode(program, lower, bytes) && !confirmEndCodeOverwrite(program)) {
    reportOnStatusRow(program, "Nichts geschrieben: die Markierung enthält einen Textende-Code.");
    return;
  }
  if (!bytes.empty()) {
    const WritePiece piece{lower, bytes};
    try {
      journalFor(program).writeWhole(JournalCommand::Replacement, *program.romFile, program.romFileName,
                                     std::span(&piece, 1));
    } catch (const ChangedOutsideError&) {
      // Cut short by another program: writing would grow it back with zeros.
      reportOnStatusRow(program, kRomChangedMessage, true);
      return;
    }
  }

  Screen& screen = program.console.screen();
  screen.clear();
  screen.locate(1, 1);
  screen.write("Fertig!");
}

}  // namespace vexilor
