#pragma once

#include "program/program.h"

namespace vexilor {

// The key loop: one command per key until Q.
void runViewer(Program& program);
// Handles one key as the loop does (for tests that step the loop).
void handleViewerKey(Program& program, const Key& key);
void switchTables(Program& program);
void showExitScreen(Program& program);

}  // namespace vexilor
