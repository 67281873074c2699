#pragma once

#include "program/program.h"
#include "search/scan.h"

namespace vexilor {

// S: asks for a text and scans the ROM from the page position.
void startSearch(Program& program);
// R: scans for the last text from windowStart (set by the caller).
void repeatSearch(Program& program);
// Scans for searchText from windowStart, showing the position reached on row 2;
// a hit moves the page and the cursor to it. Draws the page in both cases.
void scanForText(Program& program);

}  // namespace vexilor
