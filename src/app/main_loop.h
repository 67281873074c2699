#pragma once

#include "program/program.h"

namespace vexilor {

// The key loop: one command per key (app/key_table) until Q.
void runViewer(Program& program);
// Handles one key as the loop does (for tests that step the loop).
void handleViewerKey(Program& program, const Key& key);
// Tab: the tables change places; the loop draws the page.
void switchTables(Program& program);
void showExitScreen(Program& program);

}  // namespace vexilor
