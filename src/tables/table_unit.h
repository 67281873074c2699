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

// The unit at the start of bytes through a classic table: a byte pair of the
// shared two-byte list first (it needs its second byte), else the single byte.
inline TableUnit classicTableUnit(const TableSet& tables, const TranslationTable& table,
                                  std::span<const std::uint8_t> bytes) {
  const std::uint8_t byte = bytes[0];
  if (bytes.size() >= 2) {
    if (const int entry = tables.multiEntryForPair(byte, bytes[1]); entry != 0) {
      const MultiByteEntry& pair = tables.multiEntries[entry];
      TableUnit unit{2, UnitKind::Text, pair.text, pair.text};
      unit.pair = &pair;
      return unit;
    }
  }
  // One return for each kind, so that a caller that tests the kind again
  // after inlining needs no second branch.
  const int slot = TranslationTable::slotOf(byte);
  if (slot == table.lineBreakSlot1 || slot == table.lineBreakSlot2) {
    const std::string_view text = table.singleText[slot];
    return TableUnit{1, UnitKind::LineBreak, text, text};
  }
  if (slot == table.endSlot1 || slot == table.endSlot2) {
    const std::string_view text = table.singleText[slot];
    return TableUnit{1, UnitKind::End, text, text};
  }
  if (table.singleHex[slot].empty()) return TableUnit{1, UnitKind::Unknown, {}, {}};
  const std::string_view text = table.singleText[slot];
  return TableUnit{1, UnitKind::Text, text, text};
}

// The unit of entry e of a TFS table, its key keyLength bytes long (the packed
// length, or the one the index told sooner).
inline TableUnit packedTableUnit(const TfsEntry* entries, const char* pool, int table, int e,
                                 const TfsTable::Unit& packed, int keyLength) {
  TableUnit unit;
  unit.entry = entries + e;
  unit.table = table;
  unit.entryIndex = e;
  unit.size = keyLength;
  unit.text = std::string_view(pool + packed.text, packed.textLength);
  unit.shown = std::string_view(pool + packed.shown, packed.shownLength);
  // One return for each kind, as in classicTableUnit.
  if (packed.kind == TfsKind::Text) {
    unit.kind = UnitKind::Text;
    return unit;
  }
  if (packed.kind == TfsKind::LineBreak) {
    unit.kind = UnitKind::LineBreak;
    return unit;
  }
  if (packed.kind == TfsKind::End) {
    unit.kind = UnitKind::End;
    return unit;
  }
  if (packed.kind == TfsKind::Linked) {
    unit.kind = UnitKind::Linked;
    unit.parameters = packed.count;
    unit.size += packed.count;
    return unit;
  }
  unit.kind = UnitKind::Switch;
  return unit;
}

// The unit at the start of bytes through a TFS table's index of keys of one
// and two bytes, as TableUnitReader reads it while no switch is taken; a unit
// of size 0 where that index cannot tell (fewer than two bytes, a longer key
// starts there, a switch).
inline TableUnit shortKeyUnit(const TfsTable& t, std::span<const std::uint8_t> bytes) {
  TableUnit undecided;
  undecided.size = 0;
  if (bytes.size() < 2) return undecided;
  const std::int32_t found = t.shortKeys[static_cast<std::size_t>(bytes[0]) << 8 | bytes[1]];
  if (found == -1) return TableUnit{};
  if (found < 0) return undecided;
  const int e = found >> 1;
  const TfsTable::Unit& packed = t.units[static_cast<std::size_t>(e)];
  if (packed.kind == TfsKind::Switch) return undecided;
  return packedTableUnit(t.entries.data(), t.pool.data(), 0, e, packed, 1 + (found & 1));
}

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
  explicit TableUnitReader(const TableSet& tables) : TableUnitReader(tables, tables.active()) {}

  // Back to the file's own table, as at the start of a string.
  void restart() {
    stack_.clear();
    current_ = 0;
    left_ = fallback_ = 0;
    if (table_.tfs) setCurrent(0);
  }

  // The unit at the start of bytes; the bytes after it are only looked at
  // (a classic pair needs its second byte, a TFS key all of its bytes, else a
  // shorter key matches). bytes must not be empty.
  TableUnit next(std::span<const std::uint8_t> bytes) {
    if (!table_.tfs) return classicTableUnit(tables_, table_, bytes);
    // The common case inline: no switch taken, a key of one or two bytes.
    if (shortKeys_ != nullptr) {
      const TableUnit unit = shortKeyUnit(*currentTable_, bytes);
      if (unit.size != 0) return unit;
    }
    return tfsUnit(bytes);
  }

  // Of the table a TFS switch made current, or of the file's own.
  bool switched() const { return !stack_.empty(); }

  // Switches taken: the table to go back to, and how many matches were left there.
  struct Level {
    int table = 0;
    int left = 0;
    int fallback = 0;
    bool operator==(const Level&) const = default;
  };
  // All the reader keeps between units, for an encoder that searches over it.
  struct State {
    std::vector<Level> stack;
    int table = 0;
    int left = 0;
    int fallback = 0;
    bool operator==(const State&) const = default;
  };
  State state() const { return {stack_, current_, left_, fallback_}; }
  // The same into a state kept for it, whose room is used again.
  void saveState(State& into) const {
    into.stack = stack_;
    into.table = current_;
    into.left = left_;
    into.fallback = fallback_;
  }
  void resume(const State& s) {
    stack_ = s.stack;
    left_ = s.left;
    fallback_ = s.fallback;
    if (table_.tfs) setCurrent(s.table);
  }

 private:
  TableUnit tfsUnit(std::span<const std::uint8_t> bytes);
  // The unit of entry e of the current table; keyLength is the packed one, given apart when the index tells it sooner.
  TableUnit unitOf(int e, const TfsTable::Unit& packed, int keyLength) const {
    return packedTableUnit(entries_, pool_, current_, e, packed, keyLength);
  }
  const TableSet& tables_;
  const TranslationTable& table_;
  // Makes table t current; the inline path reads the file's table while no switch is taken.
  void setCurrent(int t) {
    current_ = t;
    currentTable_ = &table_.tfs->tables[static_cast<std::size_t>(t)];
    entries_ = currentTable_->entries.data();
    pool_ = currentTable_->pool.data();
    shortKeys_ = stack_.empty() && !currentTable_->shortKeys.empty() ? currentTable_->shortKeys.data() : nullptr;
  }
  void popLevel() {
    const int t = stack_.back().table;
    left_ = stack_.back().left;
    fallback_ = stack_.back().fallback;
    stack_.pop_back();
    setCurrent(t);
  }
  std::vector<Level> stack_;
  int current_ = 0;
  const TfsTable* currentTable_ = nullptr;
  // Of the current table, for the inline path: shortKeys_ only while no switch is taken.
  const TfsEntry* entries_ = nullptr;
  const char* pool_ = nullptr;
  const std::int32_t* shortKeys_ = nullptr;
  int left_ = 0;  // matches left in the current table: > 0 counts, 0 while it matches, -1 likewise
  int fallback_ = 0;  // the count the current table was entered with
};

}  // namespace vexilor
