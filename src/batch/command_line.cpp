/*
 * Splits a subcommand's words into options and positional words and turns their text into numbers.
 * The constructor checks each option against the subcommand's rules but keeps its value as plain
 * text, converted only when a subcommand asks for it. The parse functions build on digitsValue and
 * answer bad text with nullopt; addressOption and countOption turn that into a UsageError naming
 * the option.
 */
#include "batch/command_line.h"

#include <algorithm>
#include <limits>

#include "tables/number_form.h"
#include "console/position.h"

namespace vexilor {
namespace {

// Addresses stay far below the end of the 64-bit range, so that adding a
// length to one can never overflow.

std::optional<std::int64_t> digitsValue(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    // Tested after each digit, so an overlong number is given up before the next multiplication
    // could overflow.
    if (value > kFarthestPosition) return std::nullopt;
  }
  return value;
}

const OptionRule* findOption(std::span<const OptionRule> options, std::string_view name) {
  for (const OptionRule& option : options)
    if (option.name == name) return &option;
  return nullptr;
}

}  // namespace

ParsedArguments::ParsedArguments(std::span<const std::string> words, std::span<const OptionRule> options) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A lone "-" is too short to be an option and stays positional.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      positional_.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = word;
    std::optional<std::string> attached;
    // Only names with two dashes are split at the equals sign; "-o=x" is looked up whole. The
    // first sign counts, so a value may hold others.
    if (auto equals = word.find('='); word.starts_with("--") && equals != std::string::npos) {
      name = word.substr(0, equals);
      attached = word.substr(equals + 1);
    }
    const OptionRule* option = findOption(options, name);
    if (option == nullptr) throw UsageError("unknown option " + name);
    if (given_.count(name) != 0) throw UsageError(name + " given twice");
    std::string value;
    if (option->takesValue) {
      if (attached) {
        value = *attached;
      } else if (i + 1 < words.size()) {
        // The next word is taken whatever it looks like, which lets "--offset -8000h" and
        // "--script -" work.
        value = words[++i];
      } else {
        throw UsageError(name + " needs a value");
      }
    } else if (attached) {
      throw UsageError(name + " takes no value");
    }
    given_.emplace(std::move(name), std::move(value));
  }
}

std::optional<std::string> ParsedArguments::value(std::string_view name) const {
  auto it = given_.find(name);
  if (it == given_.end()) return std::nullopt;
  return it->second;
}

void ParsedArguments::expectPositional(std::initializer_list<std::string_view> names) const {
  if (positional_.size() < names.size()) {
    // Words fill the names from the left, so the count given is the index of the first missing
    // name.
    auto missing = names.begin() + static_cast<std::ptrdiff_t>(positional_.size());
    throw UsageError("missing " + std::string(*missing));
  }
  if (positional_.size() > names.size()) throw UsageError("unexpected word " + positional_[names.size()]);
}

std::optional<std::int64_t> parseAddress(std::string_view text) {
  // A text takes one form only: "0x10h" fails because h is no hex digit, and a bare "0x" falls
  // through to decimal and fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return digitsValue(text.substr(2), 16);
  if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H'))
    return digitsValue(text.substr(0, text.size() - 1), 16);
  return digitsValue(text, 10);
}

std::optional<AddressRange> parseRange(std::string_view text) {
  // Addresses carry no sign, so the first dash is the separator: "100h-1FFh" gives 256 and 511.
  // The order of the two is left to the caller.
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto start = parseAddress(text.substr(0, dash));
  auto end = parseAddress(text.substr(dash + 1));
  if (!start || !end) return std::nullopt;
  return AddressRange{*start, *end};
}

std::optional<int> parseCount(std::string_view text) {
  auto value = digitsValue(text, 10);
  // The upper bound keeps the cast to int from losing digits.
  if (!value || *value < 1 || *value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*value);
}

std::int64_t addressOption(const ParsedArguments& args, std::string_view name) {
  const std::string text = args.value(name).value_or("");
  auto address = parseAddress(text);
  if (!address)
    throw UsageError(std::string(name) + ": '" + text + "' is not an address (hex as 400h or 0x400, or decimal)");
  return *address;
}

int countOption(const ParsedArguments& args, std::string_view name) {
  const std::string text = args.value(name).value_or("");
  auto count = parseCount(text);
  if (!count) throw UsageError(std::string(name) + ": '" + text + "' is not a number from 1 on");
  return *count;
}

int pointerWidthOption(const ParsedArguments& args) {
  const std::string text = args.value("--width").value_or("16");
  if (text != "16" && text != "24" && text != "32") throw UsageError("--width: '" + text + "' is not 16, 24 or 32");
  // Only the three accepted texts get here, so stoi cannot throw.
  return std::stoi(text);
}

}  // namespace vexilor
