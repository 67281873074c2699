#pragma once

#include "program/program.h"

namespace vexilor {

// The longest stretch the editor can take: one byte place per slot but the last.
inline constexpr std::int64_t kLongestSelection = 499;

// Overwrites the marked stretch with newly typed text, at the lower mark. Only the
// typed bytes are written, in one write, and never past the higher mark. A stretch
// longer than kLongestSelection or reaching past the end of the ROM is refused
// with a message, and nothing is written.
void replaceSelection(Program& program, Position firstMark, Position secondMark);

}  // namespace vexilor
