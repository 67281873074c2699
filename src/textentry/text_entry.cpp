/*
 * Returns no bytes and leaves the program as it is.
 */
#include "textentry/text_entry.h"

namespace vexilor {

std::vector<std::uint8_t> runTextEntry(Program&, const TextEntryOptions&) { return {}; }

}  // namespace vexilor
