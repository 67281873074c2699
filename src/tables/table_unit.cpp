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
  const std::vector<TfsTable>& tables = table_.tfs->tables;
  for (;;) {
    const TfsTable& t = tables[static_cast<std::size_t>(current_)];
    const int e = t.match(bytes);
    if (e < 0) {
      if (stack_.empty()) return TableUnit{};
      // No match in a switched-to table: back to the one before (or, for -1,
      // to the file's own at once), which reads the same bytes again.
      if (fallback_ == -1) {
        current_ = 0;
        stack_.clear();
      } else {
        popLevel();
      }
      continue;
    }
    const TfsEntry& entry = t.entries[static_cast<std::size_t>(e)];
    TableUnit unit;
    unit.entry = &entry;
    unit.table = current_;
    unit.entryIndex = e;
    unit.size = static_cast<int>(entry.key.size());
    unit.text = entry.text;
    unit.shown = entry.shown;
    switch (entry.kind) {
      case TfsKind::Text: unit.kind = UnitKind::Text; break;
      case TfsKind::LineBreak: unit.kind = UnitKind::LineBreak; break;
      case TfsKind::End: unit.kind = UnitKind::End; break;
      case TfsKind::Linked:
        unit.kind = UnitKind::Linked;
        unit.parameters = entry.count;
        unit.size += entry.count;
        break;
      case TfsKind::Switch: unit.kind = UnitKind::Switch; break;
    }
    // A counted switch ends after its matches.
    if (!stack_.empty() && fallback_ > 0 && --left_ == 0) popLevel();
    if (entry.kind == TfsKind::Switch && entry.targetTable >= 0 && stack_.size() < kDeepestSwitch) {
      stack_.push_back({current_, left_, fallback_});
      current_ = entry.targetTable;
      left_ = fallback_ = entry.count;
    }
    return unit;
  }
}

}  // namespace vexilor
