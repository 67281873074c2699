/*
 * Reads typed replies from the console and turns them into text or file names. readEchoedLine
 * collects and echoes the keys, parseReply applies the quoting and comma rules, and promptedLine
 * repeats both until a line holds a single item. The public prompts differ just in what Esc does.
 * askForFileName adds a retry loop that shows the error of a failed attempt below the prompt.
 */
#include "widgets/line_input.h"

#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/fatal.h"
#include "console/files.h"
#include "console/text_codec.h"

namespace vexilor {
namespace {

// Counted in characters, not in UTF-8 bytes; further typed characters are ignored without echo.
constexpr std::size_t kLineCapacity = 255;
constexpr PcColour kFileErrorColour = PcColour::LightRed;
constexpr const char* kFileErrorHint = "Bitte einen anderen Namen eingeben (ESC: zurück).";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Control characters other than those the editing uses are not typed text.
bool isTypedCharacter(char32_t c) { return c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0); }

// What Esc does at a prompt.
enum class EscMode { Clears, Cancels, CancelsWhenEmpty };

// Reads one line with echo; Backspace takes back the last character, Esc the whole
// line, or ends the input with no line (Cancels; CancelsWhenEmpty on an empty line).
std::optional<std::string> readEchoedLine(Console& console, EscMode esc) {
  Screen& screen = console.screen();
  std::u32string line;
  std::vector<std::pair<int, int>> echoedAt;
  // Needs a non-empty line. line and echoedAt grow and shrink together, so the last position
  // always belongs to the last character.
  auto eraseLast = [&] {
    auto [row, column] = echoedAt.back();
    echoedAt.pop_back();
    line.pop_back();
    screen.locate(row, column);
    screen.write(' ');
    screen.locate(row, column);
  };
  for (;;) {
    Key key = console.waitKey();
    if (key.kind != Key::Kind::Character) continue;
    if (key.code == keys::kEnter) break;
    if (key.code == keys::kBackspace) {
      if (!line.empty()) eraseLast();
    } else if (key.code == keys::kEscape) {
      // Taken before the loop empties the line, or CancelsWhenEmpty would end the input on every
      // Esc.
      const bool wasEmpty = line.empty();
      while (!line.empty()) eraseLast();
      if (esc == EscMode::Cancels || (esc == EscMode::CancelsWhenEmpty && wasEmpty)) {
        screen.lineEnd();
        return std::nullopt;
      }
    } else if (isTypedCharacter(key.code) && line.size() < kLineCapacity) {
      // The character goes where the teletype puts it, past a late wrap and
      // before a wide character that would straddle the row's end too.
      screen.write(key.code);
      int row = screen.cursorRow();
      int column = screen.cursorColumn();
      int width = columnsOf(std::u32string_view(&key.code, 1));
      // Works back from the cursor after the echo. Column 1 means the character filled the end of
      // the row above: a narrow one began in column 80, a wide one in 79. Otherwise it began its
      // own width to the left, so a narrow one that leaves the cursor at 6 stands in 5.
      echoedAt.emplace_back(column == 1 ? row - 1 : row, column == 1 ? Screen::kColumns - width + 1 : column - width);
      line += key.code;
    }
  }
  screen.lineEnd();
  return toUtf8(line);
}

}  // namespace

std::optional<std::string> parseReply(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  std::string_view rest = line.substr(i);
  if (!rest.empty() && rest.front() == '"') {
    std::size_t close = rest.find('"', 1);
    // A quote that is never closed takes the rest of the line, trailing blanks included.
    if (close == std::string_view::npos) return std::string(rest.substr(1));
    // Commas count only after the closing quote: "a,b" in quotes is one item. Other text after
    // that quote is dropped.
    if (rest.find(',', close + 1) != std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(1, close - 1));
  }
  if (rest.find(',') != std::string_view::npos) return std::nullopt;
  // Only spaces are trimmed here; a trailing tab stays in the reply.
  std::size_t end = rest.size();
  while (end > 0 && rest[end - 1] == ' ') --end;
  return std::string(rest.substr(0, end));
}

namespace {

std::optional<std::string> promptedLine(Console& console, std::string_view prompt, EscMode esc) {
  for (;;) {
    console.screen().write(prompt);
    std::optional<std::string> line = readEchoedLine(console, esc);
    if (!line) return std::nullopt;
    if (auto reply = parseReply(*line)) return *reply;
    console.screen().writeLine("Redo from start");
  }
}

}  // namespace

std::string readPromptedLine(Console& console, std::string_view prompt) {
  // The dereference relies on EscMode::Clears, the one mode in which readEchoedLine always returns
  // a line.
  return *promptedLine(console, prompt, EscMode::Clears);
}

std::optional<std::string> readCancellablePromptedLine(Console& console, std::string_view prompt) {
  return promptedLine(console, prompt, EscMode::Cancels);
}

std::optional<std::string> readLeavablePromptedLine(Console& console, std::string_view prompt) {
  return promptedLine(console, prompt, EscMode::CancelsWhenEmpty);
}

bool askForFileName(Console& console, std::string_view prompt,
                    const std::function<void(const std::string& name)>& use) {
  Screen& screen = console.screen();
  const PcColour foreground = screen.foreground();
  const PcColour background = screen.background();
  std::string lastError;
  for (;;) {
    // Empty on the first pass, so the screen the caller drew stays until an attempt has failed.
    if (!lastError.empty()) {
      screen.clear();
      screen.locate(3, 1);
      screen.setColour(kFileErrorColour, background);
      screen.writeLine(utf8ToCp437(lastError));
      // Back to the caller's colours, so that the hint and the next prompt don't come out in the
      // error colour.
      screen.setColour(foreground, background);
      screen.writeLine(utf8ToCp437(kFileErrorHint));
    }
    screen.locate(1, 1);
    std::optional<std::string> typed = readCancellablePromptedLine(console, prompt);
    if (!typed) return false;
    try {
      use(*typed);
      return true;
    } catch (const FatalError& error) {
      // Kept for the next pass, which clears the screen first. Exceptions other than FatalError
      // leave the function.
      lastError = fileErrorText(error);
    }
  }
}

}  // namespace vexilor
