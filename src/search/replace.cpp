/*
 * Defines replaceSelection with an empty body, which ignores its arguments.
 */
#include "search/replace.h"

namespace vexilor {

void replaceSelection(Program&, Position, Position) {}

}  // namespace vexilor
