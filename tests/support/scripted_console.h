#pragma once

#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/console.h"

namespace vexilor::testing {

// Thrown when a session waits for a key after its script has run out.
class ScriptExhausted : public std::runtime_error {
 public:
  ScriptExhausted() : std::runtime_error("the session waited for a key after its script ran out") {}
};

// A console over the in-memory screen with a scripted keyboard. Keys come only
// when the program waits for one; keys queued with typeAhead are already
// waiting, so a poll (or discardPendingKey) can take them.
class ScriptedConsole : public Console {
 public:
  ScriptedConsole() = default;
  explicit ScriptedConsole(std::initializer_list<Key> keys) { press(keys); }

  void press(const Key& key) { keys_.push_back({key, false}); }
  void press(std::initializer_list<Key> keys) {
    for (const Key& k : keys) press(k);
  }
  // Types each character of text (UTF-8 in the test source) as a character key.
  void type(std::string_view utf8Text);
  // Types the text and Enter.
  void typeLine(std::string_view utf8Text);
  void typeAhead(const Key& key) { keys_.push_back({key, true}); }

  Key pollKey() override;
  Key waitKey() override;
  Key waitKeyFor(std::chrono::milliseconds timeout) override;
  void beep() override { ++beeps_; }

  int beeps() const { return beeps_; }
  std::size_t keysLeft() const { return keys_.size(); }
  int waitsForTimeout() const { return timedWaits_; }

 private:
  struct Scripted {
    Key key;
    bool waiting;
  };
  std::deque<Scripted> keys_;
  int beeps_ = 0;
  int timedWaits_ = 0;
};

}  // namespace vexilor::testing
