#pragma once

#include "console/files.h"
#include "program/program.h"

namespace vexilor {

// D: a manual dump (two presses) or a dump preset.
void runDumpCommand(Program& program);

// Asks for the output file's name and writes the ROM positions start..end
// (1-based, inclusive) there as decoded text, replacing any file of that name
// once the whole text is written. A file error asks for another name; Esc gives
// up and returns false with nothing written. Done, row 25 names the file and the
// bytes written.
bool writeDump(Program& program, Position start, Position end);

}  // namespace vexilor
