/*
 * Recognises the two table encoding options for parseArguments and fills the matching field of the
 * encodings. The name is taken from behind the "=" or from the next word, and the returned index
 * tells the caller which words are used up.
 */
#include "app/encoding_options.h"

#include <string_view>
#include <utility>

namespace vexilor {

std::optional<std::size_t> takeEncodingOption(std::span<const std::string> arguments, std::size_t at,
                                              TableEncodings& encodings, std::string& error) {
  const std::string& word = arguments[at];
  std::optional<TextEncoding>* target = nullptr;
  std::string_view option;
  for (auto [name, slot] : {std::pair{std::string_view("--table-encoding"), &encodings.first},
                            std::pair{std::string_view("--table2-encoding"), &encodings.second}}) {
    // The name must be the whole word or be followed by "=", so --table-encodingX matches neither
    // option.
    if (word == name || (word.starts_with(name) && word.size() > name.size() && word[name.size()] == '=')) {
      target = slot;
      option = name;
    }
  }
  if (target == nullptr) return std::nullopt;
  auto fail = [&](const std::string& message) {
    // The caller passes the same error for the whole command line, so the first mistake is the one
    // reported.
    if (error.empty()) error = message;
  };
  std::string value;
  if (word.size() > option.size()) {
    value = word.substr(option.size() + 1);
  } else if (at + 1 < arguments.size()) {
    // The next word is taken even if it starts with "-": "--table-encoding --clip" reports --clip
    // as a wrong encoding.
    value = arguments[++at];
  } else {
    fail(std::string(option) + " needs an encoding: cp437, utf-8 or shift-jis");
    return at;
  }
  if (target->has_value()) {
    fail(std::string(option) + " is given twice");
    return at;
  }
  *target = encodingFromOption(value);
  if (!target->has_value()) fail(std::string(option) + ": '" + value + "' is none of cp437, utf-8, shift-jis");
  return at;
}

}  // namespace vexilor
