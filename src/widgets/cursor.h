/*
 * Moves the byte cursor one step, scrolling the page at its edges.
 */
#pragma once

#include "program/program.h"

namespace vexilor {

void moveCursorUp(Program& program);
void moveCursorDown(Program& program);
void moveCursorLeft(Program& program);
void moveCursorRight(Program& program);

}  // namespace vexilor
