#pragma once

#include "console/files.h"
#include "program/program.h"

namespace vexilor {

// D: a manual dump (two presses) or a dump preset.
void runDumpCommand(Program& program);

// Asks for the output file's name and writes the ROM positions start..end
// (1-based, inclusive) there as decoded text, replacing any file of that name.
void writeDump(Program& program, Position start, Position end);

}  // namespace vexilor
