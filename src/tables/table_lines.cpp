#include "tables/table_lines.h"

#include <algorithm>
#include <limits>
#include <span>

#include "tables/number_form.h"
#include "tables/hex_text.h"
#include "tables/line_end_source.h"

namespace vexilor {

TableFileText readableTableFile(const std::vector<std::uint8_t>& fileBytes, std::optional<TextEncoding> forced) {
  TableFileText file;
  file.encoding = chooseTableEncoding(fileBytes, forced);
  file.bytes = withCrLfLineEnds(
      std::vector<std::uint8_t>(fileBytes.begin() + static_cast<std::ptrdiff_t>(file.encoding.bomLength), fileBytes.end()),
      &file.lineEndsMended);
  return file;
}

std::string TableLineWalker::fixed(Position position, int count) const {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>(at(position + i));
  return text;
}

// The bytes from position up to stop, or up to the file's last byte, neither
// taken; position is left on the byte that ended the field. A field that would
// start beyond the end is empty and leaves position there, so the line's next
// field is empty too and the next line starts beyond the end: the walk ends
// with the partial line.
std::string TableLineWalker::field(Position& position, std::uint8_t stop, TableFileLine& line) const {
  if (position > length_) return {};
  const Position start = position;
  while (position != length_ && bytes_[static_cast<std::size_t>(position - 1)] != stop) ++position;
  if (position == length_ && at(position) != stop) line.lostLastByte = true;
  return {reinterpret_cast<const char*>(bytes_.data()) + (start - 1), static_cast<std::size_t>(position - start)};
}

bool TableLineWalker::next(TableFileLine& line) {
  const Position p = position_;
  if (p > length_) return false;
  line = TableFileLine{};
  line.start = p;
  Position q = p + 1;
  const std::uint8_t first = at(p);
  switch (first) {
    case '$':
      line.kind = TableLineKind::ControlCode;
      line.key = fixed(p + 1, 5);
      line.next = p + 7;
      break;
    case '(':
      line.kind = TableLineKind::Favourite;
      line.numbers[0] = field(q, ')', line);
      ++q;
      line.textAt = q;
      line.text = field(q, kCr, line);
      line.next = q + 2;
      break;
    case '[':
      line.kind = TableLineKind::DumpPreset;
      line.numbers[0] = field(q, '-', line);
      ++q;
      line.numbers[1] = field(q, ']', line);
      ++q;
      line.textAt = q;
      line.text = field(q, kCr, line);
      line.next = q + 2;
      break;
    case '{':
      line.kind = TableLineKind::InsertPreset;
      line.numbers[0] = field(q, '-', line);
      ++q;
      line.fileNameAt = q;
      line.fileName = field(q, '}', line);
      ++q;
      line.textAt = q;
      line.text = field(q, kCr, line);
      line.next = q + 2;
      break;
    case '>':
      line.kind = TableLineKind::MarkFollows;
      line.next = p + 3;
      break;
    case '#':
      line.kind = TableLineKind::HideUnknown;
      line.next = p + 3;
      break;
    case kCr:
      line.kind = TableLineKind::Empty;
      line.next = p + 2;
      break;
    case '!':
    case '@':
    case '*':
    case '/':
      line.kind = first == '!'   ? TableLineKind::MarkOne
                  : first == '@' ? TableLineKind::MarkTwo
                  : first == '*' ? TableLineKind::LineBreak
                                 : TableLineKind::EndCode;
      line.key = fixed(p + 1, 2);
      line.next = p + 5;
      break;
    case '&':
      line.kind = TableLineKind::PointerTable;
      line.numbers[0] = field(q, '-', line);
      ++q;
      line.numbers[1] = field(q, kCr, line);
      // The next line starts on the CR, which is then read as an empty line.
      // Without one the offset ended on the file's last byte, which must not be
      // read again as a line of its own.
      line.next = at(q) == kCr ? q : length_ + 1;
      break;
    default:
      if (at(p + 2) == '=') {
        line.kind = TableLineKind::SingleEntry;
        line.key = fixed(p, 2);
        q = p + 3;
      } else if (at(p + 4) == '=') {
        line.kind = TableLineKind::MultiEntry;
        line.key = fixed(p, 4);
        q = p + 5;
      } else {
        line.kind = TableLineKind::Stray;
        q = p;
      }
      line.textAt = q;
      line.text = field(q, kCr, line);
      line.next = q + 2;
      break;
  }
  position_ = line.next;
  return true;
}

std::int64_t tableNumber(std::string_view text, double plus) {
  if (!text.empty() && (text.back() == 'H' || text.back() == 'h')) {
    std::uint64_t hex = hexToNumber(text.substr(0, text.size() - 1));
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    auto whole = static_cast<std::int64_t>(std::min(hex, kMax));
    auto step = static_cast<std::int64_t>(plus);
    return whole > std::numeric_limits<std::int64_t>::max() - step ? whole : whole + step;
  }
  return roundToWhole(readNumber(text) + plus);
}

}  // namespace vexilor
