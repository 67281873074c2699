/*
 * Hands out scripted keys from the front of one queue, so they arrive in the order they were
 * queued, whichever call takes them.
 */
#include "support/scripted_console.h"

#include "console/text_codec.h"

namespace vexilor::testing {

void ScriptedConsole::type(std::string_view utf8Text) {
  for (char32_t c : fromUtf8(utf8Text)) press(Key::character(c));
}

void ScriptedConsole::typeLine(std::string_view utf8Text) {
  type(utf8Text);
  press(keys::enter());
}

Key ScriptedConsole::pollKey() {
  // A key at the front that is not yet waiting hides any typed-ahead keys behind it.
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
