#pragma once

#include <chrono>

#include "console/keyboard.h"
#include "console/screen.h"

namespace vexilor {

// The platform as the program sees it: the cell screen, the keyboard, a clock and
// the speaker. The real terminal and the scripted test console implement it.
class Console {
 public:
  virtual ~Console() = default;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  // Returns a key that is already waiting, or Key::none(); never blocks.
  virtual Key pollKey() = 0;
  // Blocks, without using the processor, until a key comes.
  virtual Key waitKey() = 0;
  // Like waitKey, but gives up after the timeout and returns Key::none().
  virtual Key waitKeyFor(std::chrono::milliseconds timeout) = 0;
  virtual void beep() = 0;
  // Shows the cell model now (the terminal also does this before every wait).
  virtual void present() {}

 private:
  Screen screen_;
};

}  // namespace vexilor
