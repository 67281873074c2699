#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tables/table_set.h"

namespace vexilor {

// What a unit of bytes reads as.
enum class UnitKind : std::uint8_t {
  Text,       // an entry's text (a classic pair, a TFS key of any length)
  LineBreak,  // a line-break code
  End,        // an end code
  Linked,     // TFS: a label and its parameter bytes
  Switch,     // TFS: a table switch, which reads as nothing
  Unknown,    // a byte without an entry: "#" on the page, <$XX> in a dump
};

// One unit at a place: the one rule for what bytes show as, for the page, the
// batch commands and (soon) find by meaning and the text map.
struct TableUnit {
  int size = 1;            // bytes, a linked entry's parameters included
  UnitKind kind = UnitKind::Unknown;
  std::string_view text;   // the table text: TFS line ends as LF, a label without its parameters
  std::string_view shown;  // the text as the page shows it (TFS: without its line ends)
  int parameters = 0;      // Linked: how many of size are parameter bytes, at the end
  const TfsEntry* entry = nullptr;       // TFS: the entry, else none
  int table = 0;                         // TFS: the index of the entry's table in TfsTables::tables
  int entryIndex = -1;                   // TFS: the entry's index in that table
  const MultiByteEntry* pair = nullptr;  // classic: the pair's entry, whose file may be the other table's
  bool known() const { return kind != UnitKind::Unknown; }
};

// "<$XX>" of a byte, from a constant table.
std::string_view hexTagOf(std::uint8_t byte);

// Reads units one after another through a table, keeping what a TFS switch
// changes (which table reads the next units, and for how many). Classic
// tables have no such state: a byte pair of the shared two-byte list first,
// else the single byte.
class TableUnitReader {
 public:
  TableUnitReader(const TableSet& tables, const TranslationTable& table) : tables_(tables), table_(table) {
    restart();
  }
  explicit TableUnitReader(const TableSet& tables) : TableUnitReader(tables, tables.active) {}

  // Back to the file's own table, as at the start of a string.
  void restart() {
    stack_.clear();
    current_ = 0;
    left_ = fallback_ = 0;
  }

  // The unit at the start of bytes; the bytes after it are only looked at
  // (a classic pair needs its second byte, a TFS key all of its bytes, else a
  // shorter key matches). bytes must not be empty.
  TableUnit next(std::span<const std::uint8_t> bytes) {
    if (!table_.tfs) return classicUnit(bytes);
    return tfsUnit(bytes);
  }

  // Of the table a TFS switch made current, or of the file's own.
  bool switched() const { return !stack_.empty(); }

 private:
  TableUnit classicUnit(std::span<const std::uint8_t> bytes) const {
    const std::uint8_t byte = bytes[0];
    if (bytes.size() >= 2) {
      if (const int entry = tables_.multiEntryForPair(byte, bytes[1]); entry != 0) {
        const MultiByteEntry& pair = tables_.multiEntries[entry];
        return TableUnit{2, UnitKind::Text, pair.text, pair.text, 0, nullptr, 0, -1, &pair};
      }
    }
    const int slot = TranslationTable::slotOf(byte);
    const std::string_view text = table_.singleText[slot];
    if (slot == table_.lineBreakSlot1 || slot == table_.lineBreakSlot2)
      return TableUnit{1, UnitKind::LineBreak, text, text, 0, nullptr};
    if (slot == table_.endSlot1 || slot == table_.endSlot2) return TableUnit{1, UnitKind::End, text, text, 0, nullptr};
    if (table_.singleHex[slot].empty()) return TableUnit{};
    return TableUnit{1, UnitKind::Text, text, text, 0, nullptr};
  }

  TableUnit tfsUnit(std::span<const std::uint8_t> bytes);

  const TableSet& tables_;
  const TranslationTable& table_;
  // Switches taken: the table to go back to, and how many matches were left there.
  struct Level {
    int table = 0;
    int left = 0;
    int fallback = 0;
  };
  void popLevel() {
    current_ = stack_.back().table;
    left_ = stack_.back().left;
    fallback_ = stack_.back().fallback;
    stack_.pop_back();
  }
  std::vector<Level> stack_;
  int current_ = 0;
  int left_ = 0;  // matches left in the current table: > 0 counts, 0 while it matches, -1 likewise
  int fallback_ = 0;  // the count the current table was entered with
};

}  // namespace vexilor
