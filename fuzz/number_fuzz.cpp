// Any text through the number-reading rule, the number forms and the reply rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "widgets/line_input.h"
#include "tables/number_form.h"
#include "tables/hex_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  double value = vexilor::readNumber(text);
  (void)vexilor::printedForm(value);
  (void)vexilor::roundToWhole(value);
  (void)vexilor::hexForm(vexilor::hexToNumber(text));
  (void)vexilor::parseReply(text);
  return 0;
}
