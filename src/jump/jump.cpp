#include "jump/jump.h"

namespace vexilor {

void runJumpMenu(Program&) {}

}  // namespace vexilor
