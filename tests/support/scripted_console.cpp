#include "support/scripted_console.h"

#include "console/cp437.h"

namespace vexilor::testing {

void ScriptedConsole::type(std::string_view utf8Text) {
  for (char c : utf8ToCp437(utf8Text)) press(Key::character(static_cast<std::uint8_t>(c)));
}

void ScriptedConsole::typeLine(std::string_view utf8Text) {
  type(utf8Text);
  press(keys::enter());
}

Key ScriptedConsole::pollKey() {
  if (keys_.empty() || !keys_.front().waiting) return Key::none();
  Key k = keys_.front().key;
  keys_.pop_front();
  return k;
}

Key ScriptedConsole::waitKey() {
  if (keys_.empty()) throw ScriptExhausted();
  Key k = keys_.front().key;
  keys_.pop_front();
  return k;
}

Key ScriptedConsole::waitKeyFor(std::chrono::milliseconds) {
  ++timedWaits_;
  if (keys_.empty()) return Key::none();
  Key k = keys_.front().key;
  keys_.pop_front();
  return k;
}

}  // namespace vexilor::testing
