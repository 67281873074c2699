#pragma once

#include "program/program.h"

namespace vexilor {

// I: a manual insertion (two presses) or an insert preset.
void runInsertCommand(Program& program);

}  // namespace vexilor
