/*
 * Both option pairs go through one template, which is handed the two spellings with their slots, a
 * parser and the wording for mistakes. Given a position in the argument list, it either declines
 * the word, so the caller can try other options, or consumes it with its value and reports how far
 * it got. Mistakes still count as consumed, with the text left in the shared error string.
 */
#include "app/encoding_options.h"

#include <string_view>
#include <utility>

namespace vexilor {
namespace {

// One of a pair of options that each take a value (--name=VALUE or --name
// VALUE) into their slot, read by parse; what goes wrong goes to error.
template <typename T, typename Parse>
std::optional<std::size_t> takeValueOption(std::span<const std::string> arguments, std::size_t at,
                                           const std::pair<std::string_view, std::optional<T>*> (&options)[2],
                                           Parse parse, std::string_view needs, std::string_view none,
                                           std::string& error) {
  const std::string& word = arguments[at];
  std::optional<T>* target = nullptr;
  std::string_view option;
  for (auto [name, slot] : options) {
    // Only the bare name or the name followed by '=' counts: "--table-formats" matches neither
    // spelling and is left to the caller.
    if (word == name || (word.starts_with(name) && word.size() > name.size() && word[name.size()] == '=')) {
      target = slot;
      option = name;
    }
  }
  if (target == nullptr) return std::nullopt;
  // The caller passes the same error string for every option, so the first mistake is the one that
  // stays.
  auto fail = [&](const std::string& message) {
    if (error.empty()) error = message;
  };
  std::string value;
  // A word longer than its option has '=' there: "--table-format=tfs" has a 14-character name, so
  // the value starts at index 15. With nothing after the '=', the parser gets an empty value.
  if (word.size() > option.size()) {
    value = word.substr(option.size() + 1);
  } else if (at + 1 < arguments.size()) {
    value = arguments[++at];
  } else {
    fail(std::string(option) + " needs " + std::string(needs));
    return at;
  }
  // Checked only after the value is taken, so the returned index covers a repeated option's value
  // too and the caller won't read it as a file name.
  if (target->has_value()) {
    fail(std::string(option) + " is given twice");
    return at;
  }
  *target = parse(value);
  if (!target->has_value()) fail(std::string(option) + ": '" + value + "' is " + std::string(none));
  return at;
}

}  // namespace

std::optional<std::size_t> takeEncodingOption(std::span<const std::string> arguments, std::size_t at,
                                              TableEncodings& encodings, std::string& error) {
  const std::pair<std::string_view, std::optional<TextEncoding>*> options[2] = {
      {"--table-encoding", &encodings.first}, {"--table2-encoding", &encodings.second}};
  return takeValueOption(arguments, at, options, encodingFromOption, "an encoding: cp437, utf-8 or shift-jis",
                         "none of cp437, utf-8, shift-jis", error);
}

std::optional<std::size_t> takeFormatOption(std::span<const std::string> arguments, std::size_t at,
                                            TableFormats& formats, std::string& error) {
  const std::pair<std::string_view, std::optional<TableFormat>*> options[2] = {
      {"--table-format", &formats.first}, {"--table2-format", &formats.second}};
  return takeValueOption(arguments, at, options, formatFromOption, "a dialect: tfs or classic",
                         "neither tfs nor classic", error);
}

}  // namespace vexilor
