#include "dump/dump_command.h"

namespace vexilor {

void runDumpCommand(Program&) {}

}  // namespace vexilor
