#include "app/main_loop.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "app/key_table.h"
#include "console/cp437.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

constexpr std::chrono::milliseconds kExitScreenTime{1000};

// Text that ends in column 80: blanks in front of it, as many as the row leaves.
std::string endingInLastColumn(const std::string& text) {
  if (text.size() >= static_cast<std::size_t>(Screen::kColumns)) return text;
  return std::string(Screen::kColumns - text.size(), ' ') + text;
}

}  // namespace

void runViewer(Program& program) {
  while (!program.exitRequested) handleViewerKey(program, program.console.waitKey());
}

void handleViewerKey(Program& program, const Key& key) {
  // A message answers the key before; the next draw clears it.
  program.statusMessage.clear();
  if (const KeyBinding* binding = bindingFor(key)) {
    if (binding->run(program) == AfterKey::RedrawPage) redrawPage(program);
  }
  if (program.journal && !program.exitRequested) {
    // The journal dropped its oldest entries at its cap, or wrote outside its folder.
    for (const std::string& message : program.journal->takeMessages()) {
      program.statusMessage = message;
      drawStatusLines(program);
    }
  }
}

void switchTables(Program& program) {
  exchangeTables(program.tables);
  std::swap(program.view.activeTableNumber, program.view.inactiveTableNumber);
}

void showExitScreen(Program& program) {
  Screen& screen = program.console.screen();
  screen.clear();
  const std::string blankLine(Screen::kColumns, ' ');

  screen.setColour(PcColour::White, PcColour::Black);
  screen.writeLine("                     Vexilor wurde erfolgreich beendet...                       ");
  screen.writeLine(blankLine);
  screen.setColour(PcColour::LightCyan, PcColour::Black);
  screen.writeLine(utf8ToCp437("                         Danke für deine Benutzung!                             "));
  screen.writeLine(blankLine);
  screen.setColour(PcColour::LightRed, PcColour::Black);
  screen.writeLine(std::string(Screen::kColumns, '-'));
  screen.setColour(PcColour::White, PcColour::Black);
  std::string byLine = "                                            Vexilor v1.0 by Wexa...  " + program.author.webAddress;
  // A web address longer than the 11 columns after the text takes blanks from the
  // front, so the line still ends in column 80 and the screen keeps its rows.
  if (byLine.size() > static_cast<std::size_t>(Screen::kColumns)) {
    byLine.erase(0, std::min<std::size_t>(44, byLine.size() - Screen::kColumns));
  }
  screen.writeLine(byLine);
  screen.writeLine(endingInLastColumn(program.author.mailAddress));

  program.console.waitKeyFor(kExitScreenTime);
  program.console.beep();
  program.romFile.reset();
  program.exitRequested = true;
}

}  // namespace vexilor
