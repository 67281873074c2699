#include "viewer/page_view.h"

namespace vexilor {

void openRom(Program&) {}
void redrawPage(Program&) {}
void redrawRow(Program&, bool) {}
void drawStatusLines(Program&) {}
void discardPendingKey(Program& program) { program.console.pollKey(); }

}  // namespace vexilor
