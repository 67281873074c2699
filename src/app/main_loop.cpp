#include "app/main_loop.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "console/cp437.h"
#include "dump/dump_command.h"
#include "insert/insert_command.h"
#include "journal/undo_command.h"
#include "jump/jump_command.h"
#include "search/find_command.h"
#include "search/replace_command.h"
#include "search/search_command.h"
#include "viewer/cursor.h"
#include "viewer/page_view.h"

namespace vexilor {
namespace {

constexpr std::chrono::milliseconds kExitScreenTime{1000};
constexpr std::uint8_t kCtrlR = 0x12;

// The key's character turned to upper case, or 0 for an extended or no key.
char upperLetter(const Key& key) {
  // Only ASCII letters are commands: no other character may pass for one.
  if (key.kind != Key::Kind::Character || key.code >= 0x80) return 0;
  char c = static_cast<char>(key.code);
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void selectionStep(Program& program) {
  ViewState& view = program.view;
  if (!view.selectionOpen) {
    view.selectionStart = view.cursorPosition();
    view.selectionOpen = true;
    return;
  }
  view.selectionEnd = view.cursorPosition();
  view.selectionOpen = false;
  program.console.screen().clear();
  replaceSelection(program, view.selectionStart, view.selectionEnd);
  redrawPage(program);
}

void movePage(Program& program, Position delta) {
  program.view.pagePosition += delta;
  redrawPage(program);
}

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
  const char letter = upperLetter(key);
  // A message answers the key before; the next draw clears it.
  program.statusMessage.clear();
  if (key.isCharacter(keys::kTab)) switchTables(program);
  if (key.isCharacter(keys::kSpace)) selectionStep(program);
  if (letter == 'D') runDumpCommand(program);
  if (letter == 'I') runInsertCommand(program);
  if (key.isExtended(keys::kPageUp)) movePage(program, -kPageBytes);
  if (key.isExtended(keys::kPageDown)) movePage(program, kPageBytes);
  if (key.isExtended(keys::kRight)) moveCursorRight(program);
  if (key.isExtended(keys::kUp)) moveCursorUp(program);
  if (key.isExtended(keys::kLeft)) moveCursorLeft(program);
  if (key.isExtended(keys::kDown)) moveCursorDown(program);
  if (letter == 'S') startSearch(program);
  if (letter == 'F') runFindCommand(program);
  if (letter == 'J') {
    runJumpMenu(program);
    redrawPage(program);
  }
  if (letter == 'R') {
    program.windowStart = program.view.pagePosition + 1;
    repeatSearch(program);
  }
  if (letter == 'U') undoLastChange(program);
  if (program.journal) {
    // The journal dropped its oldest entries at its cap, or wrote outside its folder.
    for (const std::string& message : program.journal->takeMessages()) {
      program.statusMessage = message;
      drawStatusLines(program);
    }
  }
  if (key.isCharacter(kCtrlR)) redoChange(program);
  if (letter == 'Q') showExitScreen(program);
}

void switchTables(Program& program) {
  exchangeTables(program.tables);
  std::swap(program.view.activeTableNumber, program.view.inactiveTableNumber);
  redrawPage(program);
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
