#pragma once

#include "viewer/program.h"

namespace vexilor {

// J: jump to a typed address or a favourite, or add a favourite. The caller
// redraws the page.
void runJumpMenu(Program& program);

}  // namespace vexilor
