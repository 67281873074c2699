#pragma once

#include <memory>

#include "console/console.h"

namespace vexilor {

// True when standard input and output are both terminals.
bool standardStreamsAreTerminals();

// The real terminal: renders the cell model (only what changed, see
// TerminalPainter) and turns the terminal's keys into PC keys through ncursesw. Restores the terminal when it is
// destroyed, and on SIGINT, SIGTERM, SIGHUP and crash signals.
class TerminalConsole : public Console {
 public:
  // Starts curses mode; where the terminal cannot be used (unknown TERM, or one
  // that cannot place the cursor) it says so in one line on standard error and
  // exits with status 2.
  static std::unique_ptr<TerminalConsole> create();
  ~TerminalConsole() override;

  Key pollKey() override;
  Key waitKey() override;
  Key waitKeyFor(std::chrono::milliseconds timeout) override;
  void beep() override;
  void present() override;
  // Ends curses mode now (also done by the destructor).
  void restore();

 private:
  TerminalConsole();
  void presentScreen(bool evenForTheCursor);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexilor
