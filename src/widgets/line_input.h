#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace vexilor {

// The prompted line input: writes the prompt at the cursor, reads one line with
// echo and Backspace editing, moves to the next row and returns the reply in
// UTF-8 (the prompt is code page 437). A reply with a second item makes it write "Redo from start"
// and ask again.
std::string readPromptedLine(Console& console, std::string_view prompt);
// The same, but Esc ends the input at once and gives no reply (the user changed
// their mind).
std::optional<std::string> readCancellablePromptedLine(Console& console, std::string_view prompt);
// The same, but Esc gives no reply only on an empty line; on a line with text it
// clears the line, as at any prompt.
std::optional<std::string> readLeavablePromptedLine(Console& console, std::string_view prompt);

// Asks for a file name with prompt at row 1 until use(name) succeeds (the name is
// UTF-8, the file system's form). When use throws a
// FatalError, the screen is cleared, the error stands below the prompt in its
// own words with the file's name, and the question comes again. Esc gives up:
// returns false, and use has not succeeded.
bool askForFileName(Console& console, std::string_view prompt,
                    const std::function<void(const std::string& name)>& use);

// The reply rules on their own: leading blanks and tabs skipped, a quoted reply up
// to the next quote, otherwise up to the first comma without trailing blanks.
// Returns nothing when the line holds a second item.
std::optional<std::string> parseReply(std::string_view line);

}  // namespace vexilor
