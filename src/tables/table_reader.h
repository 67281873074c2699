#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "console/files.h"
#include "console/number_form.h"
#include "tables/hex_text.h"

namespace vexilor {

// The table file seen through 1-based positions; reads past the end give 0.
class TableReader {
 public:
  explicit TableReader(const std::vector<std::uint8_t>& bytes)
      : bytes_(bytes), length_(static_cast<Position>(bytes.size())) {}

  Position length() const { return length_; }

  std::uint8_t at(Position position) const {
    return position >= 1 && position <= length_ ? bytes_[static_cast<std::size_t>(position - 1)] : 0;
  }

  // count bytes from position on, zero bytes past the end included.
  std::string fixed(Position position, int count) const {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(at(position + i));
    return text;
  }

  // The bytes from position up to stop, or up to the file's last byte, neither
  // taken; position is left on the byte that ended the field. A field that would
  // start beyond the end is empty and leaves position there, so the line's next
  // field is empty too and the next line starts beyond the end: loading ends with
  // the partial line stored.
  std::string field(Position& position, std::uint8_t stop) const {
    if (position > length_) return {};
    Position start = position;
    while (position != length_ && bytes_[static_cast<std::size_t>(position - 1)] != stop) ++position;
    return {reinterpret_cast<const char*>(bytes_.data()) + (start - 1),
            static_cast<std::size_t>(position - start)};
  }

  // A number field: hex when its last character is H or h, decimal otherwise;
  // plus is added before rounding.
  std::int64_t number(Position& position, std::uint8_t stop, double plus = 0) const {
    std::string text = field(position, stop);
    if (!text.empty() && (text.back() == 'H' || text.back() == 'h')) {
      std::uint64_t hex = hexToNumber(std::string_view(text).substr(0, text.size() - 1));
      constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      auto whole = static_cast<std::int64_t>(std::min(hex, kMax));
      auto step = static_cast<std::int64_t>(plus);
      return whole > std::numeric_limits<std::int64_t>::max() - step ? whole : whole + step;
    }
    return roundToWhole(readNumber(text) + plus);
  }

  // True when a field that ended at position lost the file's last byte (the
  // stop character never came).
  bool lostLastByte(Position position, std::uint8_t stop) const {
    return position == length_ && at(position) != stop;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  Position length_;
};

}  // namespace vexilor
