#include "script/script_table.h"

#include <algorithm>

#include "dump/dump_decoder.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

std::uint64_t childKey(std::size_t node, std::uint8_t c) { return static_cast<std::uint64_t>(node) << 8 | c; }

// "<$XX>" or "($XX)" at the front of text, either case.
std::optional<std::uint8_t> hexTag(std::string_view text) {
  if (text.size() < 5) return std::nullopt;
  const bool angle = text[0] == '<' && text[4] == '>';
  const bool round = text[0] == '(' && text[4] == ')';
  if ((!angle && !round) || text[1] != '$' || !isHexText(text.substr(2, 2))) return std::nullopt;
  return static_cast<std::uint8_t>(hexToNumber(text.substr(2, 2)));
}

}  // namespace

std::unique_ptr<ScriptTable> ScriptTable::load(const std::string& path) {
  TableSet tables;
  loadTables(tables, path, "");
  return std::make_unique<ScriptTable>(std::move(tables));
}

ScriptTable::ScriptTable(TableSet tables) : tables_(std::move(tables)) {
  for (int b = 0; b < 256; ++b) byteValues_[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  nodes_.emplace_back();
  hasBytes_.push_back(false);
  hasChildren_.push_back(0);
  const TranslationTable& table = tables_.active();
  endCode_ = dumpEndCode(table);
  if (table.lineBreakSlot1 > 0 && isHexText(table.lineBreakHex1))
    lineBreak_ = static_cast<std::uint8_t>(hexToNumber(table.lineBreakHex1));
  for (int b = 0; b < 256; ++b) {
    const int slot = TranslationTable::slotOf(static_cast<std::uint8_t>(b));
    if (table.singleHex[slot].empty() || table.singleText[slot].empty()) continue;
    add(table.singleText[slot], {static_cast<std::uint8_t>(b)});
  }
  for (int j = 1; j <= tables_.multiScanCount(); ++j) {
    const MultiByteEntry& entry = tables_.multiEntries[j];
    if (entry.text.empty() || entry.hex.size() != 4 || !isHexText(entry.hex)) continue;
    add(entry.text, {static_cast<std::uint8_t>(hexToNumber(entry.hex.substr(0, 2))),
                     static_cast<std::uint8_t>(hexToNumber(entry.hex.substr(2, 2)))});
  }
}

void ScriptTable::add(std::string_view text, std::vector<std::uint8_t> bytes) {
  std::size_t node = 0;
  for (char c : text) {
    auto [child, fresh] = children_.emplace(childKey(node, static_cast<std::uint8_t>(c)), nodes_.size());
    if (fresh) {
      nodes_.emplace_back();
      hasBytes_.push_back(false);
      hasChildren_.push_back(0);
      hasChildren_[node] = 1;
      if (node == 0) root_[static_cast<std::uint8_t>(c)] = static_cast<std::uint32_t>(child->second);
    }
    node = child->second;
  }
  // Two entries with one text: the lowest bytes win.
  if (!hasBytes_[node] || bytes < nodes_[node]) nodes_[node] = std::move(bytes);
  hasBytes_[node] = true;
}

ScriptTable::Match ScriptTable::match(std::string_view text) const {
  Match best;
  std::size_t node = text.empty() ? 0 : root_[static_cast<std::uint8_t>(text[0])];
  if (node != 0 && hasBytes_[node]) {
    best.length = 1;
    best.bytes = nodes_[node];
  }
  for (std::size_t k = 1; node != 0 && hasChildren_[node] != 0 && k < text.size(); ++k) {
    auto child = children_.find(childKey(node, static_cast<std::uint8_t>(text[k])));
    if (child == children_.end()) break;
    node = child->second;
    if (hasBytes_[node]) {
      best.length = k + 1;
      best.bytes = nodes_[node];
    }
  }
  // The script's own tokens beat table texts no longer than themselves, as in Atlas.
  if (text.empty() || (text[0] != '<' && text[0] != '(')) return best;
  const auto one = [this](std::uint8_t b) { return std::span<const std::uint8_t>(&byteValues_[b], 1); };
  if (best.length <= 5)
    if (auto byte = hexTag(text)) return Match{5, one(*byte), false};
  if (text.starts_with(kScriptEndToken) && best.length <= kScriptEndToken.size())
    return Match{kScriptEndToken.size(), endCode_ ? one(*endCode_) : std::span<const std::uint8_t>(), true};
  if (lineBreak_ && text.starts_with(kScriptLineToken) && best.length <= kScriptLineToken.size())
    return Match{kScriptLineToken.size(), one(*lineBreak_), false};
  return best;
}

ScriptTable::Unit ScriptTable::unitAt(std::span<const std::uint8_t> bytes, std::size_t at) const {
  const TranslationTable& table = tables_.active();
  const std::uint8_t b = bytes[at];
  Unit unit;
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
  if (hex == table.lineBreakHex2 || dumpControlParameters(tables_, b) >= 0) {
    unit.text = dumpHexTag(b);
    unit.tag = true;
    unit.lineBreak = hex == table.lineBreakHex2;
    return unit;
  }
  const int slot = table.index.slotByHex[b];
  if (slot != 0 && !table.singleText[slot].empty()) {
    unit.text = table.singleText[slot];
    return unit;
  }
  if (slot == 0 && at + 1 < bytes.size())
    if (const int entry = tables_.multiEntryForPair(b, bytes[at + 1]); entry != 0 && !tables_.multiEntries[entry].text.empty()) {
      unit.size = 2;
      unit.text = tables_.multiEntries[entry].text;
      return unit;
    }
  unit.text = dumpHexTag(b);
  unit.tag = true;
  return unit;
}

}  // namespace vexilor
