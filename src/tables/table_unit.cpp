#include "tables/table_unit.h"

#include <string>

#include "tables/hex_text.h"

namespace vexilor {
namespace {

// Switches nested deeper than this are read as nothing: a table that switches
// to itself must not grow the stack without end.
constexpr std::size_t kDeepestSwitch = 64;

struct HexTags {
  std::array<std::array<char, 5>, 256> tags{};
  constexpr HexTags() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) tags[static_cast<std::size_t>(b)] = {'<', '$', kDigits[b >> 4], kDigits[b & 15], '>'};
  }
};
constexpr HexTags kHexTags;

}  // namespace

std::string_view hexTagOf(std::uint8_t byte) { return {kHexTags.tags[byte].data(), 5}; }

TableUnit TableUnitReader::tfsUnit(std::span<const std::uint8_t> bytes) {
  for (;;) {
    const TfsTable& t = *currentTable_;
    const int e = t.match(bytes);
    if (e < 0) {
      if (stack_.empty()) return TableUnit{};
      // No match in a switched-to table: back to the one before (or, for -1,
      // to the file's own at once), which reads the same bytes again.
      if (fallback_ == -1) {
        restart();
      } else {
        popLevel();
      }
      continue;
    }
    const TfsTable::Unit& packed = t.units[static_cast<std::size_t>(e)];
    const TableUnit unit = unitOf(e, packed, packed.keyLength);
    const TfsEntry& entry = *unit.entry;
    // A counted switch ends after its matches.
    if (!stack_.empty() && fallback_ > 0 && --left_ == 0) popLevel();
    if (packed.kind == TfsKind::Switch && entry.targetTable >= 0 && stack_.size() < kDeepestSwitch) {
      stack_.push_back({current_, left_, fallback_});
      setCurrent(entry.targetTable);
      left_ = fallback_ = entry.count;
    }
    return unit;
  }
}

}  // namespace vexilor
