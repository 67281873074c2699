/*
 * Splits a script into lines and takes its command lines apart into names and typed arguments.
 * Both constructors feed one view, script_, with at_ marking the first unread byte: a script in
 * memory is there from the start, while a source is read through fill whenever next finds no line
 * end in what it holds. next sorts each line by its first non-blank characters and hands commands
 * to readCommand, which cuts the argument list and lets readArgument type each piece. Errors carry
 * the line and column of the spot that failed.
 */
#include "script/script_reader.h"

#include <cctype>

namespace vexilor {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::int64_t columnOf(std::size_t offset) { return static_cast<std::int64_t>(offset) + 1; }

// Types one piece of an argument list, where offset is the position of raw in its line, so that
// columns count from the line's start. Blanks around the piece are dropped, those inside quotes
// kept. A blank piece comes back as Empty and readCommand decides whether that is a mistake.
ScriptArgument readArgument(std::string_view raw, std::size_t offset, std::int64_t line) {
  ScriptArgument argument;
  std::size_t first = 0;
  while (first < raw.size() && isBlank(raw[first])) ++first;
  std::size_t last = raw.size();
  while (last > first && isBlank(raw[last - 1])) --last;
  const std::string_view text = raw.substr(first, last - first);
  argument.column = columnOf(offset + first);
  if (text.empty()) return argument;
  if (text.front() == '"') {
    // The size check catches a lone quote, which is both front and back of its text.
    if (text.size() < 2 || text.back() != '"')
      throw ScriptError(line, argument.column, "a string argument needs its closing '\"'");
    argument.kind = ScriptArgument::Kind::String;
    argument.text = std::string(text.substr(1, text.size() - 2));
    return argument;
  }
  // Numbers and names cannot be confused: a number starts with a digit, '$' or '-', a name with a
  // letter or '_'. FF without a dollar is therefore a name.
  if (auto number = parseScriptNumber(text)) {
    argument.kind = ScriptArgument::Kind::Number;
    argument.number = *number;
    argument.text = std::string(text);
    return argument;
  }
  if (isNameStart(text.front())) {
    for (std::size_t k = 0; k < text.size(); ++k)
      if (!isNameChar(text[k]))
        throw ScriptError(line, argument.column + static_cast<std::int64_t>(k),
                          "'" + std::string(text) + "' is no number, string or variable name");
    argument.kind = ScriptArgument::Kind::Name;
    argument.text = std::string(text);
    return argument;
  }
  throw ScriptError(line, argument.column,
                    "'" + std::string(text) + "' is no number ($1F, $-8000 or 31), string (\"...\") or variable name");
}

ScriptCommand readCommand(std::string_view line, std::size_t hash, std::int64_t number) {
  ScriptCommand command;
  command.line = number;
  command.column = columnOf(hash);
  std::size_t at = hash + 1;
  while (at < line.size() && std::isalnum(static_cast<unsigned char>(line[at])) != 0) command.name += line[at++];
  if (command.name.empty()) throw ScriptError(number, columnOf(hash), "a '#' line needs a command name after '#'");
  while (at < line.size() && isBlank(line[at])) ++at;
  // Blanks may stand between the name and its parenthesis, but the parenthesis is required even
  // for a command without arguments.
  if (at >= line.size() || line[at] != '(')
    throw ScriptError(number, columnOf(at), "#" + command.name + " needs its arguments in ( )");
  ++at;
  std::size_t start = at;
  bool quoted = false;
  bool closed = false;
  for (; at < line.size(); ++at) {
    const char c = line[at];
    // Commas and parentheses between quotes belong to the string. There is no escape for a quote:
    // each one opens or closes.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == ',' || c == ')') {
      command.arguments.push_back(readArgument(line.substr(start, at - start), start, number));
      start = at + 1;
      if (c == ')') {
        closed = true;
        break;
      }
    }
  }
  if (!closed)
    throw ScriptError(number, columnOf(quoted ? line.size() : at),
                      quoted ? "a string argument needs its closing '\"'" : "#" + command.name + " needs its closing ')'");
  // Empty parentheses yield one Empty piece, which here means no arguments. Any Empty left after
  // this comes from a stray comma, as in (1,,2), and is refused below.
  if (command.arguments.size() == 1 && command.arguments[0].kind == ScriptArgument::Kind::Empty)
    command.arguments.clear();
  for (const ScriptArgument& argument : command.arguments)
    if (argument.kind == ScriptArgument::Kind::Empty)
      throw ScriptError(number, argument.column, "#" + command.name + " has an empty argument");
  // The loop left at on the closing parenthesis, so the rest of the line starts one after it.
  std::size_t rest = at + 1;
  while (rest < line.size() && isBlank(line[rest])) ++rest;
  if (rest < line.size() && line.substr(rest).substr(0, 2) != "//")
    throw ScriptError(number, columnOf(rest), "only a // comment may follow a command on its line");
  return command;
}

}  // namespace

// what() includes the position, while bare_ keeps the message alone for callers that show the
// place in their own way.
ScriptError::ScriptError(std::int64_t line, std::int64_t column, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message),
      line_(line),
      column_(column),
      bare_(message) {}

// ended_ is set at once, so fill never calls the source, which is empty here. The script is
// viewed, not copied, and must outlive the reader.
ScriptReader::ScriptReader(std::string_view script) : script_(script), ended_(true) {
  if (script_.starts_with("\xEF\xBB\xBF")) at_ = 3;
  started_ = true;
}

ScriptReader::ScriptReader(Source source) : source_(std::move(source)) {}

// Keeps the unread rest at the front and reads a block after it.
bool ScriptReader::fill() {
  if (ended_) return false;
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  // Erasing and resizing move the characters, so the view of the line returned before is no longer
  // valid and script_ must be set again below.
  buffer_.erase(0, at_);
  at_ = 0;
  const std::size_t kept = buffer_.size();
  buffer_.resize(kept + kBlock);
  const std::size_t got = source_(std::span(buffer_.data() + kept, kBlock));
  buffer_.resize(kept + got);
  if (got == 0) ended_ = true;
  script_ = buffer_;
  // A source may return fewer than three bytes at first, so the byte order mark is looked for once
  // three are there.
  if (!started_ && script_.size() >= 3) {
    started_ = true;
    if (script_.starts_with("\xEF\xBB\xBF")) at_ = 3;
  }
  return got != 0;
}

std::optional<ScriptLine> ScriptReader::next() {
  std::size_t end = script_.find('\n', at_);
  while (end == std::string_view::npos && !ended_) {
    // Counted before fill changes at_ and the size: a line longer than one block is not searched
    // again from its beginning with every block.
    const std::size_t searched = script_.size() - at_;
    fill();
    end = script_.find('\n', at_ + searched);
  }
  if (!started_) {
    // Reached when fewer than three bytes have been read. Setting it keeps fill from taking a
    // later block for the start of the script.
    started_ = true;
    if (script_.substr(at_).starts_with("\xEF\xBB\xBF")) at_ += 3;
  }
  // A line end at the very end of the script opens no further line: "a\n" and "a" both give one
  // line.
  if (at_ >= script_.size()) return std::nullopt;
  std::string_view text = script_.substr(at_, end == std::string_view::npos ? std::string_view::npos : end - at_);
  // Moved on before the line is parsed, so after a ScriptError the next call goes on with the
  // following line.
  at_ = end == std::string_view::npos ? script_.size() : end + 1;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  ScriptLine line;
  line.number = ++line_;
  line.text = text;
  std::size_t first = 0;
  while (first < text.size() && isBlank(text[first])) ++first;
  if (first == text.size()) line.kind = ScriptLine::Kind::Blank;
  else if (text[first] == '#') {
    line.kind = ScriptLine::Kind::Command;
    line.command = readCommand(text, first, line.number);
  } else if (text.substr(first).starts_with("//"))
    line.kind = ScriptLine::Kind::Comment;
  else
    line.kind = ScriptLine::Kind::Text;
  return line;
}

std::optional<std::int64_t> parseScriptNumber(std::string_view text) {
  bool negative = false;
  bool hex = false;
  if (text.starts_with("-$")) {
    negative = hex = true;
    text.remove_prefix(2);
  } else if (text.starts_with("$-")) {
    negative = hex = true;
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    hex = true;
    text.remove_prefix(1);
  } else if (text.starts_with("-")) {
    negative = true;
    text.remove_prefix(1);
  }
  // Twelve hex or fifteen decimal digits stay far below the 64-bit limit, so the sum below cannot
  // overflow. A sign or dollar with nothing after it is no number.
  if (text.empty() || text.size() > (hex ? 12u : 15u)) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + digit;
  }
  return negative ? -value : value;
}

std::string scriptNumberText(std::int64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  std::string digits;
  // Runs at least once, so 0 becomes "$0". Digits come lowest first and go in at the front: 31
  // gives F, then 1, hence "$1F".
  do {
    digits.insert(digits.begin(), kDigits[magnitude % 16]);
    magnitude /= 16;
  } while (magnitude != 0);
  return (value < 0 ? "$-" : "$") + digits;
}

}  // namespace vexilor
