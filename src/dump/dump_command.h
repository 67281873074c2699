#pragma once

#include "viewer/program.h"

namespace vexilor {

// D: a manual dump (two presses) or a dump preset.
void runDumpCommand(Program& program);

}  // namespace vexilor
