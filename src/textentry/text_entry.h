#pragma once

#include <cstdint>
#include <vector>

#include "viewer/program.h"

namespace vexilor {

struct TextEntryOptions {
  int slotLimit = 30;
  bool showGapSlots = true;
  bool allow16BitToggle = true;
};

// The typed-text editor: keys become bytes through the active table until Esc.
std::vector<std::uint8_t> runTextEntry(Program& program, const TextEntryOptions& options);

}  // namespace vexilor
