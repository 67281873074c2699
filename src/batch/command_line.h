#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/position.h"
#include "tables/number_form.h"

namespace vexilor {

// A mistake on the command line: the subcommand prints it with its usage and
// ends with status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One option a subcommand takes: its name and whether a value follows it.
struct OptionRule {
  std::string_view name;  // "--range" or "-o"
  bool takesValue = false;
};

// The words of one subcommand, split into options and positional words.
// "--name value", "--name=value" and "-o value" give values; "--" ends the
// options. An option given twice or one the subcommand does not know is a
// UsageError.
class ParsedArguments {
 public:
  ParsedArguments(std::span<const std::string> words, std::span<const OptionRule> options);

  bool has(std::string_view name) const { return given_.count(std::string(name)) != 0; }
  std::optional<std::string> value(std::string_view name) const;
  const std::vector<std::string>& positional() const { return positional_; }
  // Throws unless exactly count positional words were given; names are their
  // names in the usage line, for the message.
  void expectPositional(std::initializer_list<std::string_view> names) const;

 private:
  std::map<std::string, std::string, std::less<>> given_;
  std::vector<std::string> positional_;
};

// A 0-based address or a size: hex with a final h (400h) or a 0x prefix (0x400),
// else decimal. Nothing else is accepted, not even blanks or a sign.
std::optional<std::int64_t> parseAddress(std::string_view text);
// START-END of two addresses, the end inclusive.
struct AddressRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
};
std::optional<AddressRange> parseRange(std::string_view text);
// A decimal count from 1 on (--preset N, --hit N).
std::optional<int> parseCount(std::string_view text);

// The option's value as an address, or a UsageError naming the option.
std::int64_t addressOption(const ParsedArguments& args, std::string_view name);
int countOption(const ParsedArguments& args, std::string_view name);
// --width 16|24|32, the bits of a pointer (16 when not given).
int pointerWidthOption(const ParsedArguments& args);

}  // namespace vexilor
