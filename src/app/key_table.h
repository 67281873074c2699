#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "program/program.h"

namespace vexilor {

// What the loop does once a key's command has returned.
enum class AfterKey : std::uint8_t { Nothing, RedrawPage };

// One row of the viewer's key table: the key, what it does, and its help.
struct KeyBinding {
  enum class Test : std::uint8_t {
    Character,  // exactly this character
    Letter,     // this upper-case letter, in either case
    Extended,   // the extended key with this scan code
  };
  Test test;
  std::uint8_t code;
  AfterKey (*run)(Program&);
  // The keys as the help names them; rows that share a name share one help line.
  std::string_view name;
  std::string_view help;

  bool matches(const Key& key) const;
};

// Every key of the viewer, in the order the help lists them. At most one row
// matches a key.
std::span<const KeyBinding> viewerKeys();
// The row for the key, or none.
const KeyBinding* bindingFor(const Key& key);
// The key list of --help (UTF-8): one entry per name, wrapped to 80 columns.
std::string keyHelpText();

}  // namespace vexilor
