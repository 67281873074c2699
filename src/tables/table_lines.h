#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/files.h"
#include "tables/table_encoding.h"

namespace vexilor {

// The kinds of line the table loader tells apart, in its order of dispatch.
enum class TableLineKind {
  ControlCode,
  Favourite,
  DumpPreset,
  InsertPreset,
  MarkFollows,
  HideUnknown,
  Empty,
  MarkOne,
  MarkTwo,
  LineBreak,
  EndCode,
  PointerTable,
  SingleEntry,
  MultiEntry,
  Stray,
};
inline constexpr int kTableLineKinds = 15;

// A table file as its lines are read: the encoding of its texts chosen, a UTF-8
// byte order mark dropped, and, in a file without a single CR, every LF read as
// CR LF.
struct TableFileText {
  std::vector<std::uint8_t> bytes;
  EncodingChoice encoding;
  bool lineEndsMended = false;
};
TableFileText readableTableFile(const std::vector<std::uint8_t>& fileBytes, std::optional<TextEncoding> forced);

// One line as the loader reads it, its fields the file's bytes. Where it begins
// may lie inside a line of the file when the line before was longer than its
// kind reads.
struct TableFileLine {
  TableLineKind kind = TableLineKind::Empty;
  Position start = 1;  // its first byte
  Position next = 1;   // where the loader's next line begins
  // Entries: the key as written (two or four bytes); "$": the five bytes after
  // it; "!", "@", "*", "/": the two bytes after the mark.
  std::string key;
  // "(": address; "[": start, end; "{": address; "&": start, offset.
  std::string numbers[2];
  std::string fileName;  // "{"
  std::string text;      // entry or stray text, or a favourite's or preset's description
  Position textAt = 0;   // where text begins (0: the line has none)
  Position fileNameAt = 0;
  // A field ended on the file's last byte because its stop never came; that
  // byte is never taken.
  bool lostLastByte = false;
};

// The loader's walk over a table file's lines, in the file's order. Fields stand
// at fixed places or run up to a stop byte; reads past the end give zero bytes.
class TableLineWalker {
 public:
  explicit TableLineWalker(const std::vector<std::uint8_t>& bytes)
      : bytes_(bytes), length_(static_cast<Position>(bytes.size())) {}

  // The next line, or false at the end. Every line moves on, so a walk ends.
  bool next(TableFileLine& line);

 private:
  std::uint8_t at(Position position) const {
    return position >= 1 && position <= length_ ? bytes_[static_cast<std::size_t>(position - 1)] : 0;
  }
  std::string fixed(Position position, int count) const;
  std::string field(Position& position, std::uint8_t stop, TableFileLine& line) const;

  const std::vector<std::uint8_t>& bytes_;
  Position length_;
  Position position_ = 1;
};

// A number field: hex when its last character is H or h, decimal otherwise;
// plus is added before rounding.
std::int64_t tableNumber(std::string_view field, double plus = 0);

}  // namespace vexilor
