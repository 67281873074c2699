/*
 * Searches the ROM for a typed text and shows the outcome. Both commands end in scanForText, which
 * takes the text and windowStart from program.search: a fresh search sets both first, a repeat
 * uses them as they stand. A hit moves the view, a miss leaves a message and a beep.
 */
#include "commands/search_command.h"

#include "console/cp437.h"
#include "commands/progress_display.h"
#include "search/scan.h"
#include "widgets/text_entry.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

constexpr int kSearchSlotLimit = 30;
constexpr const char* kNotFoundMessage = "Nicht gefunden";

}  // namespace

void startSearch(Program& program) {
  program.search.searchText.clear();
  program.search.windowStart = program.view.pagePosition;
  program.search.searchText = runTextEntry(program, TextEntryOptions{kSearchSlotLimit, true, true});
  Screen& screen = program.console.screen();
  screen.clear();
  screen.locate(1, 1);
  // The notice goes out first because the scan runs inside this call, and the page is drawn again
  // only when it ends.
  screen.writeLine(utf8ToCp437("Die Suche läuft... Bitte warten!"));
  scanForText(program);
}

void repeatSearch(Program& program) { scanForText(program); }

void scanForText(Program& program) {
  ViewState& view = program.view;
  bool found = false;
  if (program.search.windowStart <= view.romLength - 1) {
    showScanPosition(program, program.search.windowStart);
    auto hit = findText(*program.romFile, program.search.searchText, program.search.windowStart, program.search.search16Bit,
                        view.romLength, searchProgress(program));
    if (hit) {
      found = true;
      view.showAt(*hit);
    }
  }
  // The page stays where it was; without a word the user would think nothing ran.
  if (!found) {
    reportOnStatusRow(program, kNotFoundMessage, true);
    program.console.beep();
  }
  redrawPage(program);
}

}  // namespace vexilor
