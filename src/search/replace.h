#pragma once

#include "viewer/program.h"

namespace vexilor {

// Overwrites the marked stretch with newly typed text, at the lower mark.
void replaceSelection(Program& program, Position firstMark, Position secondMark);

}  // namespace vexilor
