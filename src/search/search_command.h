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

// The position a scan has reached, on row 2, at most four times a second:
// drawing it more often would only slow the scan down.
ScanProgress searchProgress(Program& program);

}  // namespace vexilor
