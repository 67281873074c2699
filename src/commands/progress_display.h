#pragma once

#include "program/program.h"
#include "search/scan.h"

namespace vexilor {

// Shows the position a scan has reached on row 2 now.
void showScanPosition(Program& program, Position reached);
// The position a scan has reached, on row 2, at most four times a second:
// drawing it more often would only slow the scan down.
ScanProgress searchProgress(Program& program);

}  // namespace vexilor
