/*
 * Runs the text search of the viewer and shows its result. startSearch fills searchText and
 * windowStart, repeatSearch reuses them as they stand, and both end in scanForText, which calls
 * findText and then either moves the page or reports a miss.
 */
#include "search/search_command.h"

#include <chrono>

#include "console/cp437.h"
#include "console/number_form.h"
#include "search/scan.h"
#include "textentry/text_entry.h"
#include "viewer/page_view.h"

namespace vexilor {
namespace {

constexpr int kSearchSlotLimit = 30;
constexpr const char* kNotFoundMessage = "Nicht gefunden";
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

void showProgress(Program& program, Position reached) {
  Screen& screen = program.console.screen();
  screen.locate(2, 1);
  screen.writeLine(printedForm(static_cast<double>(reached)));
  program.console.present();
}

}  // namespace

ScanProgress searchProgress(Program& program) {
  // lastShown lives in the closure and starts at the current time, so the first quarter second of
  // a scan draws nothing here; scanForText has drawn the starting position by then.
  return [&program, lastShown = std::chrono::steady_clock::now()](Position reached) mutable {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastShown < kProgressInterval) return;
    lastShown = now;
    showProgress(program, reached);
  };
}

void startSearch(Program& program) {
  program.searchText.clear();
  program.windowStart = program.view.pagePosition;
  program.searchText = runTextEntry(program, TextEntryOptions{kSearchSlotLimit, true, true});
  Screen& screen = program.console.screen();
  screen.clear();
  screen.locate(1, 1);
  screen.writeLine(utf8ToCp437("Die Suche läuft... Bitte warten!"));
  scanForText(program);
}

void repeatSearch(Program& program) { scanForText(program); }

void scanForText(Program& program) {
  ViewState& view = program.view;
  bool found = false;
  // A start on the last byte or beyond skips the scan and counts as not found.
  if (program.windowStart <= view.romLength - 1) {
    showProgress(program, program.windowStart);
    auto hit = findText(*program.romFile, program.searchText, program.windowStart, program.search16Bit,
                        view.romLength, searchProgress(program));
    if (hit) {
      found = true;
      view.pagePosition = *hit;
      // A hit stands at the page's first byte, so the cursor goes to the top left.
      view.cursorRow = 1;
      view.cursorColumn = 1;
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
