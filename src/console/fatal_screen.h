#pragma once

#include "console/console.h"
#include "console/fatal.h"

namespace vexilor {

// Shows the fatal screen: the message and its location, then
// "Hit any key to return to system" on a row of its own, and waits for a key.
void showFatalScreen(Console& console, const FatalError& error);

}  // namespace vexilor
