#include "console/keyboard.h"

namespace vexilor {

std::string Key::codeText() const {
  switch (kind) {
    case Kind::None:
      return {};
    case Kind::Character:
      return std::string(1, static_cast<char>(code));
    case Kind::Extended:
      return std::string{'\0', static_cast<char>(code)};
  }
  return {};
}

}  // namespace vexilor
