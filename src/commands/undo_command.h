#pragma once

#include "program/program.h"

namespace vexilor {

// U: undoes the journal's last finished entry (the ROM's bytes and length, or a
// favourite's line and its place in J's menu); Ctrl-R redoes the first undone
// one. Row 25 says what was done or why not once the caller draws the page.
void undoLastChange(Program& program);
void redoChange(Program& program);

}  // namespace vexilor
