#pragma once

#include "program/program.h"

namespace vexilor {

// F: asks for a text typed as characters and moves the page to the next place
// at or after the cursor where the page's decoded text reads so; F again with
// the same text goes on to the next place. "Nicht gefunden" on row 25 when
// there is none. The caller draws the page.
void runFindCommand(Program& program);

}  // namespace vexilor
