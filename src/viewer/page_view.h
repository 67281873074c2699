#pragma once

#include "viewer/program.h"

namespace vexilor {

// Opens the ROM named by romFileName for reading and writing and draws the first
// page. A missing ROM is a fatal error; so is an empty one ("Bad record number").
void openRom(Program& program);
// Clamps the page position into the ROM, reads the page and draws it with the
// status lines.
void redrawPage(Program& program);
// Draws the row whose first byte is at readPosition where the screen cursor
// stands, then the status lines; readPosition grows by 16.
void redrawRow(Program& program, bool highlight);
void drawStatusLines(Program& program);
// Throws away one waiting key press, if any.
void discardPendingKey(Program& program);

}  // namespace vexilor
