/*
 * Writes a fatal error in white on black and blocks until a key comes.
 */
#include "console/fatal_screen.h"

namespace vexilor {

void showFatalScreen(Console& console, const FatalError& error) {
  Screen& screen = console.screen();
  screen.setColour(PcColour::White, PcColour::Black);
  // A partly written row is ended first, so the message starts at column 1.
  if (screen.cursorColumn() != 1) screen.lineEnd();
  screen.writeLine(error.message() + " in " + error.location());
  screen.writeLine("Hit any key to return to system");
  console.waitKey();
}

}  // namespace vexilor
