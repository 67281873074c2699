#include "commands/replace_command.h"

#include <algorithm>
#include <string>

#include "console/cp437.h"
#include "widgets/text_entry.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

void refuse(Program& program, const std::string& reason) {
  Screen& screen = program.console.screen();
  screen.clear();
  screen.locate(1, 1);
  screen.writeLine(utf8ToCp437(reason));
  screen.writeLine(utf8ToCp437("Nichts wurde geändert. Bitte eine Taste drücken!"));
  program.console.waitKey();
}

}  // namespace

void replaceSelection(Program& program, Position firstMark, Position secondMark) {
  const Position lower = std::min(firstMark, secondMark);
  const Position higher = std::max(firstMark, secondMark);
  const std::int64_t length = higher - lower + 1;
  ViewState& view = program.view;
  view.selectionStart = 0;
  view.selectionEnd = 0;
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
