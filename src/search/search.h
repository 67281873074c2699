#pragma once

#include "viewer/program.h"

namespace vexilor {

// S: asks for a text and scans the ROM from the page position.
void startSearch(Program& program);
// R: scans for the last text from windowStart (set by the caller).
void repeatSearch(Program& program);

}  // namespace vexilor
