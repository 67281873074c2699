#pragma once

#include <string>
#include <string_view>

namespace vexilor {

// The bidirectional controls (U+202A-U+202E, U+2066-U+2069): a terminal that
// obeys them draws the rest of the row reversed.
bool isBidiControl(char32_t c);

// A character of a table text as a report shows it: a bidirectional control as
// U+FFFD (as an invalid sequence shows), anything else as it is.
char32_t withoutBidi(char32_t c);
// The same for UTF-8 text.
std::string withoutBidi(std::string_view utf8);

// A character of a decoded text in a one-line context of a report: C0, DEL
// and C1 controls as a dot, a bidirectional control as U+FFFD.
char32_t contextCharacter(char32_t c);

// A file name, a preset's text or a journal path as a message shows it: C0
// controls, DEL and bytes that are no UTF-8 as \xNN, C1 and bidirectional
// controls as \uNNNN; everything else as it stands. No terminal sequence can
// come out of it.
std::string shownName(std::string_view utf8);

// shownName for each line of a text of several lines; the line ends stay.
std::string shownLines(std::string_view utf8);

// The same for a name in code page 437 (the editor's own texts): its control
// bytes as \xNN, its letters as they are.
std::string shownCp437Name(std::string_view cp437);

}  // namespace vexilor
