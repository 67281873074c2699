/*
 * Defines four viewer functions whose bodies are empty, so calls change nothing.
 */
#include "viewer/main_loop.h"

namespace vexilor {

void runViewer(Program&) {}
void handleViewerKey(Program&, const Key&) {}
void switchTables(Program&) {}
void showExitScreen(Program&) {}

}  // namespace vexilor
