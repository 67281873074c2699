/*
 * Translates between script text and ROM bytes by one table file, in both directions. The
 * constructor puts the table's texts into a tree with one node per character, and match walks it
 * to find the longest text at the front of a string and the bytes it stands for. unitAt and
 * stringLength go the other way and read the table itself, not the tree. Tables come in two forms:
 * where tfs_ is set, its entries decide everything, otherwise single bytes, byte pairs, an end
 * code and a line break do.
 */
#include "script/script_table.h"

#include <algorithm>

#include "dump/dump_decoder.h"
#include "tables/hex_text.h"
#include "tables/table_unit.h"

namespace vexilor {
namespace {

// The character takes the low eight bits and the parent node those above, so no two edges share a
// key: node 3 with 'A' gives 0x341.
std::uint64_t childKey(std::size_t node, std::uint8_t c) { return static_cast<std::uint64_t>(node) << 8 | c; }

// "<$XX>" or "($XX)" at the front of text, either case.
std::optional<std::uint8_t> hexTag(std::string_view text) {
  if (text.size() < 5) return std::nullopt;
  // The brackets must be of one kind: <$1F) is no tag.
  const bool angle = text[0] == '<' && text[4] == '>';
  const bool round = text[0] == '(' && text[4] == ')';
  if ((!angle && !round) || text[1] != '$' || !isHexText(text.substr(2, 2))) return std::nullopt;
  return static_cast<std::uint8_t>(hexToNumber(text.substr(2, 2)));
}

std::string tagsOf(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t b : bytes) text += hexTagOf(b);
  return text;
}

}  // namespace

std::unique_ptr<ScriptTable> ScriptTable::load(const std::string& path, std::optional<TableFormat> format) {
  TableSet tables;
  loadTables(tables, path, "", {}, {format, std::nullopt});
  return std::make_unique<ScriptTable>(std::move(tables));
}

ScriptTable::ScriptTable(TableSet tables) : tables_(std::move(tables)) {
  // match returns views of bytes, so the byte of a hex tag needs storage that outlives the call.
  // This array holds every value for that.
  for (int b = 0; b < 256; ++b) byteValues_[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  // Node 0 is the root. nodes_, ends_, hasBytes_ and hasChildren_ share one index and must grow
  // together, here and in add. As the root is nobody's child, 0 in root_ can mean that no text
  // starts with that character.
  nodes_.emplace_back();
  ends_.push_back(false);
  hasBytes_.push_back(false);
  hasChildren_.push_back(0);
  const TranslationTable& table = tables_.active();
  if (table.tfs) {
    addTfs(table.tfs->tables.front());
    return;
  }
  endCode_ = dumpEndCode(table);
  // The code is kept twice: as a number for the byte scans of stringLength and unitAt, and as
  // bytes for match to hand out.
  if (endCode_) endBytes_ = std::vector<std::uint8_t>{*endCode_};
  if (table.lineBreakSlot1 > 0 && isHexText(table.lineBreakHex1))
    lineBreak_ = static_cast<std::uint8_t>(hexToNumber(table.lineBreakHex1));
  if (lineBreak_) lineBytes_ = std::vector<std::uint8_t>{*lineBreak_};
  for (int b = 0; b < 256; ++b) {
    const int slot = TranslationTable::slotOf(static_cast<std::uint8_t>(b));
    if (table.singleHex[slot].empty() || table.singleText[slot].empty()) continue;
    add(table.singleText[slot], {static_cast<std::uint8_t>(b)});
  }
  for (int j = 1; j <= tables_.multiScanCount(); ++j) {
    const MultiByteEntry& entry = tables_.multiEntries[j];
    // Four hex digits are the two bytes of a pair; entries of another length are left out of the
    // tree.
    if (entry.text.empty() || entry.hex.size() != 4 || !isHexText(entry.hex)) continue;
    add(entry.text, {static_cast<std::uint8_t>(hexToNumber(entry.hex.substr(0, 2))),
                     static_cast<std::uint8_t>(hexToNumber(entry.hex.substr(2, 2)))});
  }
}

void ScriptTable::addTfs(const TfsTable& table) {
  tfs_ = &table;
  for (std::size_t e = 0; e < table.entries.size(); ++e) {
    const TfsEntry& entry = table.entries[e];
    const std::vector<std::uint8_t> key(entry.key.begin(), entry.key.end());
    // A key given twice: the entry the index reads.
    if (!key.empty() && table.match(key) != static_cast<int>(e)) continue;
    switch (entry.kind) {
      case TfsKind::Text:
      case TfsKind::Linked:
        // Only the key goes in for a linked entry. Its parameter bytes are no part of the text and
        // appear in a script as hex tags of their own.
        if (!entry.shown.empty()) add(entry.shown, key);
        break;
      case TfsKind::LineBreak:
        if (entry.hasText) {
          if (!entry.shown.empty()) add(entry.shown, key);
        } else if (!lineBytes_) {
          lineBytes_ = key;
        }
        break;
      case TfsKind::End:
        if (entry.hasText) {
          if (!entry.shown.empty()) add(entry.shown, key, true);
        } else if (!endBytes_) {
          endBytes_ = key;
        }
        break;
      case TfsKind::Switch: break;
    }
  }
}

// Adds one text to the tree, making the nodes it lacks. The text must not be empty, or its bytes
// would land on the root; each caller checks this.
void ScriptTable::add(std::string_view text, std::vector<std::uint8_t> bytes, bool ends) {
  std::size_t node = 0;
  for (char c : text) {
    // The new node's number is the current size of nodes_, the index it gets when it is appended
    // below. If the edge exists already, emplace leaves it alone and returns it.
    auto [child, fresh] = children_.emplace(childKey(node, static_cast<std::uint8_t>(c)), nodes_.size());
    if (fresh) {
      nodes_.emplace_back();
      ends_.push_back(false);
      hasBytes_.push_back(false);
      hasChildren_.push_back(0);
      hasChildren_[node] = 1;
      if (node == 0) root_[static_cast<std::uint8_t>(c)] = static_cast<std::uint32_t>(child->second);
    }
    node = child->second;
  }
  // Two entries with one text: the lowest bytes win.
  if (!hasBytes_[node] || bytes < nodes_[node]) {
    nodes_[node] = std::move(bytes);
    ends_[node] = ends;
  }
  hasBytes_[node] = true;
}

ScriptTable::Match ScriptTable::match(std::string_view text) const {
  Match best;
  // The first character goes through root_ instead of the map, which spares a lookup at each
  // position of a text.
  std::size_t node = text.empty() ? 0 : root_[static_cast<std::uint8_t>(text[0])];
  if (node != 0 && hasBytes_[node]) {
    best.length = 1;
    best.bytes = nodes_[node];
    best.ends = ends_[node];
  }
  // Goes on past a match in search of a longer one, and best keeps the last node that had bytes.
  // With "a" and "abc" in the table, "abd" passes a and b, stops at d and gives "a".
  for (std::size_t k = 1; node != 0 && hasChildren_[node] != 0 && k < text.size(); ++k) {
    auto child = children_.find(childKey(node, static_cast<std::uint8_t>(text[k])));
    if (child == children_.end()) break;
    node = child->second;
    if (hasBytes_[node]) {
      best.length = k + 1;
      best.bytes = nodes_[node];
      best.ends = ends_[node];
    }
  }
  // The script's own tokens beat table texts no longer than themselves, as in Atlas.
  if (text.empty() || (text[0] != '<' && text[0] != '(')) return best;
  const auto one = [this](std::uint8_t b) { return std::span<const std::uint8_t>(&byteValues_[b], 1); };
  // A table text of exactly five characters loses to the hex tag, a longer one wins.
  if (best.length <= 5)
    if (auto byte = hexTag(text)) return Match{5, one(*byte), false};
  // The end token is recognised even when the table has no end bytes: it then ends the string and
  // writes nothing. The line token needs line bytes to count as a token.
  if (text.starts_with(kScriptEndToken) && best.length <= kScriptEndToken.size())
    return Match{kScriptEndToken.size(), endBytes_ ? std::span<const std::uint8_t>(*endBytes_) : std::span<const std::uint8_t>(),
                 true};
  if (lineBytes_ && text.starts_with(kScriptLineToken) && best.length <= kScriptLineToken.size())
    return Match{kScriptLineToken.size(), *lineBytes_, false};
  return best;
}

bool ScriptTable::isEndToken(std::string_view text) const {
  // The match has to cover the whole text, so an end token with anything after it does not count.
  const Match m = match(text);
  return m.ends && m.length == text.size();
}

// The end code counts towards the length: if it is the third byte, the result is 3. Without one
// the string takes all the bytes given.
std::size_t ScriptTable::stringLength(std::span<const std::uint8_t> bytes) const {
  if (tfs_ == nullptr) {
    for (std::size_t k = 0; k < bytes.size(); ++k)
      if (endCode_ && bytes[k] == *endCode_) return k + 1;
    return bytes.size();
  }
  std::size_t at = 0;
  // Goes unit by unit, because a byte equal to an end key may be a parameter or part of a longer
  // key and must not end the string there.
  while (at < bytes.size()) {
    const Unit unit = tfsUnitAt(bytes, at);
    at += unit.size;
    if (unit.ends) break;
  }
  return std::min(at, bytes.size());
}

ScriptTable::Unit ScriptTable::tfsUnitAt(std::span<const std::uint8_t> bytes, std::size_t at) const {
  Unit unit;
  // at must lie inside bytes, since the first byte left is read even when no entry matches.
  const std::span<const std::uint8_t> rest = bytes.subspan(at);
  const int e = tfs_->match(rest);
  if (e < 0) {
    unit.text = hexTagOf(rest[0]);
    unit.tag = true;
    return unit;
  }
  const TfsEntry& entry = tfs_->entries[static_cast<std::size_t>(e)];
  const std::span<const std::uint8_t> key = rest.first(entry.key.size());
  unit.size = key.size();
  // Tells whether this key is the one the script's token writes. Only then may the token stand for
  // it; another key shown that way would come back as different bytes.
  const bool same = [&](const std::optional<std::vector<std::uint8_t>>& bytesOf) {
    return bytesOf && std::equal(key.begin(), key.end(), bytesOf->begin(), bytesOf->end());
  }(entry.kind == TfsKind::End ? endBytes_ : lineBytes_);
  switch (entry.kind) {
    case TfsKind::Text:
    case TfsKind::Linked:
      unit.text = entry.shown;
      // A text's own line end ends its line in the script too.
      unit.lineBreak = entry.text.ends_with('\n');
      break;
    case TfsKind::LineBreak:
      unit.text = entry.hasText ? entry.shown : same ? std::string(kScriptLineToken) : std::string();
      unit.lineBreak = true;
      break;
    case TfsKind::End:
      unit.text = entry.hasText ? entry.shown : same ? std::string(kScriptEndToken) : std::string();
      unit.ends = true;
      break;
    case TfsKind::Switch: break;
  }
  // Entries without a text to show, switches among them, appear as the hex tags of their key, so
  // no byte is lost from the script.
  if (unit.text.empty()) {
    unit.text = tagsOf(key);
    unit.tag = true;
  }
  if (entry.kind == TfsKind::Linked) {
    // Cut to the bytes that are left: an entry with two parameters and one byte after its key
    // shows one tag and takes one byte more than the key.
    const std::size_t parameters = std::min<std::size_t>(static_cast<std::size_t>(entry.count), rest.size() - key.size());
    unit.text += tagsOf(rest.subspan(key.size(), parameters));
    unit.size += parameters;
  }
  return unit;
}

ScriptTable::Unit ScriptTable::unitAt(std::span<const std::uint8_t> bytes, std::size_t at) const {
  if (tfs_ != nullptr) return tfsUnitAt(bytes, at);
  const TranslationTable& table = tables_.active();
  const std::uint8_t b = bytes[at];
  Unit unit;
  // The end code and the line break come before the table's own texts, so a byte with either role
  // is shown as its token even if it also has a text.
  if (endCode_ && b == *endCode_) {
    unit.text = std::string(kScriptEndToken);
    unit.ends = true;
    return unit;
  }
  const std::string hex = byteToHex(b);
  if (lineBreak_ && b == *lineBreak_) {
    unit.text = std::string(kScriptLineToken);
    unit.lineBreak = true;
    return unit;
  }
  // These have no token that would write them back, so they appear as tags. The second line break
  // code still ends the line. Parameters of a control code are not taken in here and are read as
  // units of their own.
  if (hex == table.lineBreakHex2 || dumpControlParameters(tables_, b) >= 0) {
    unit.text = hexTagOf(b);
    unit.tag = true;
    unit.lineBreak = hex == table.lineBreakHex2;
    return unit;
  }
  const int slot = table.index.slotByHex[b];
  if (slot != 0 && !table.singleText[slot].empty()) {
    unit.text = table.singleText[slot];
    return unit;
  }
  // A pair is tried only for a byte without a single entry, and only if a second byte is there.
  if (slot == 0 && at + 1 < bytes.size())
    if (const int entry = tables_.multiEntryForPair(b, bytes[at + 1]); entry != 0 && !tables_.multiEntries[entry].text.empty()) {
      unit.size = 2;
      unit.text = tables_.multiEntries[entry].text;
      return unit;
    }
  unit.text = hexTagOf(b);
  unit.tag = true;
  return unit;
}

}  // namespace vexilor
