/*
 * Gives a scan a callback that drops position reports arriving too soon after the last one shown
 * and draws the rest.
 */
#include "commands/progress_display.h"

#include <chrono>

#include "tables/number_form.h"

namespace vexilor {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(250);

}  // namespace

void showScanPosition(Program& program, Position reached) {
  Screen& screen = program.console.screen();
  screen.locate(2, 1);
  screen.writeLine(printedForm(static_cast<double>(reached)));
  program.console.present();
}

ScanProgress searchProgress(Program& program) {
  // Timing starts when the callback is made, so a scan finished within 250 ms shows no number;
  // program is held by reference and must outlive the callback.
  return [&program, lastShown = std::chrono::steady_clock::now()](Position reached) mutable {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastShown < kProgressInterval) return;
    lastShown = now;
    showScanPosition(program, reached);
  };
}

}  // namespace vexilor
