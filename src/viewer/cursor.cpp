/*
 * The four cursor moves leave the program unchanged.
 */
#include "viewer/cursor.h"

namespace vexilor {

void moveCursorUp(Program&) {}
void moveCursorDown(Program&) {}
void moveCursorLeft(Program&) {}
void moveCursorRight(Program&) {}

}  // namespace vexilor
