#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vexilor {

// A mistake in a script: where it is (1-based line and column, counting every
// line of the file, comments too) and what is wrong. Nothing is written.
class ScriptError : public std::runtime_error {
 public:
  ScriptError(std::int64_t line, std::int64_t column, const std::string& message);
  std::int64_t line() const { return line_; }
  std::int64_t column() const { return column_; }
  const std::string& bare() const { return bare_; }

 private:
  std::int64_t line_;
  std::int64_t column_;
  std::string bare_;
};

struct ScriptArgument {
  enum class Kind { Empty, Number, String, Name };
  Kind kind = Kind::Empty;
  std::string text;         // a string without its quotes, a name as written
  std::int64_t number = 0;  // for a number
  std::int64_t column = 1;
};

struct ScriptCommand {
  std::string name;  // without '#', as written
  std::vector<ScriptArgument> arguments;
  std::int64_t line = 0;
  std::int64_t column = 1;
};

// One line of a script as Atlas reads it.
struct ScriptLine {
  enum class Kind { Blank, Comment, Command, Text };
  Kind kind = Kind::Blank;
  std::int64_t number = 0;  // 1-based
  std::string_view text;    // the whole line without its line end (a text line as it stands)
  ScriptCommand command;    // for a command line
};

// Reads a script's lines one after another: a UTF-8 byte order mark at the
// start is skipped, a line ends at LF (a CR before it is dropped), a line
// whose first non-blank is '#' is a command, one that starts with "//" a
// comment, a line of blanks nothing, anything else text, leading blanks
// included. A malformed command throws ScriptError.
// A line's text stays valid until the next call.
class ScriptReader {
 public:
  // Reads a script in memory.
  explicit ScriptReader(std::string_view script);
  // Reads a script from a source of bytes (the next ones into the buffer, the
  // count returned; 0 at the end), a block at a time.
  using Source = std::function<std::size_t(std::span<char>)>;
  explicit ScriptReader(Source source);
  std::optional<ScriptLine> next();

 private:
  bool fill();

  std::string_view script_;
  Source source_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool ended_ = false;
  bool started_ = false;
  std::int64_t line_ = 0;
};

// A number as Atlas writes one: decimal (-12), hex with a dollar ($1F, $-8000);
// -$8000 is taken too. None for anything else.
std::optional<std::int64_t> parseScriptNumber(std::string_view text);
// "$1F", "$-8000": a number as a script writes it.
std::string scriptNumberText(std::int64_t value);

}  // namespace vexilor
