#include "insert/insert_command.h"

namespace vexilor {

void runInsertCommand(Program&) {}

}  // namespace vexilor
