/*
 * Turns a key into its code bytes, with codeText as the code page 437 case of codeIn.
 */
#include "console/keyboard.h"

namespace vexilor {

std::string Key::codeText() const {
  if (kind == Kind::Character) return codeIn(TextEncoding::Cp437).value_or("?");
  return codeIn(TextEncoding::Cp437).value_or("");
}

std::optional<std::string> Key::codeIn(TextEncoding encoding) const {
  switch (kind) {
    case Kind::None:
      return std::string();
    case Kind::Character:
      return encodeCharacter(code, encoding);
    case Kind::Extended:
      // Braces keep the leading zero byte, where a plain literal would end.
      return std::string{'\0', static_cast<char>(code)};
  }
  return std::nullopt;
}

}  // namespace vexilor
