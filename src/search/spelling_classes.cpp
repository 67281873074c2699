/*
 * Lists the active table's units as key and text, then condenses that list, for one search text,
 * into sets of first key bytes. A unit enters a set by its key's first byte alone, so a set can
 * also admit other units that share this byte. An empty list from tableUnits yields no sets at
 * all, so spellingUnitsHoldEveryReading has to be asked before the absence of a set is taken to
 * mean anything.
 */
#include "search/spelling_classes.h"

#include <algorithm>
#include <map>

#include "search/meaning_search.h"
#include "tables/table_unit.h"

namespace vexilor {

bool spellingUnitsHoldEveryReading(const TableSet& tables) {
  const TranslationTable& table = tables.active();
  if (!table.tfs) return true;
  const TfsTable& own = table.tfs->tables.front();
  return std::none_of(own.entries.begin(), own.entries.end(),
                      [](const TfsEntry& e) { return e.kind == TfsKind::Switch; });
}

std::vector<SpellingUnit> tableUnits(const TableSet& tables) {
  std::vector<SpellingUnit> units;
  const TranslationTable& table = tables.active();
  if (table.tfs) {
    if (!spellingUnitsHoldEveryReading(tables)) return units;
    const TfsTable& own = table.tfs->tables.front();
    bool linked = false;
    // Each key once, as the index reads it (the later line wins).
    for (std::size_t e = 0; e < own.entries.size(); ++e) {
      const TfsEntry& entry = own.entries[e];
      if (entry.key.empty()) continue;
      const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(entry.key.data()), entry.key.size());
      // An entry stays only if looking up its own key leads back to it; an overridden line would
      // add a text its key does not decode to.
      const int found = own.match(bytes);
      if (found != static_cast<int>(e) || own.entries[static_cast<std::size_t>(found)].key.size() != entry.key.size())
        continue;
      units.push_back(SpellingUnit{entry.key, entry.shown});
      linked = linked || (entry.kind == TfsKind::Linked && entry.count > 0);
    }
    // A parameter can be any byte value, so these come on top of entries with the same key: with
    // 41=A, byte 41 is listed both as A and as its tag.
    if (linked)
      for (int b = 0; b < 256; ++b)
        units.push_back(SpellingUnit{std::string(1, static_cast<char>(b)), std::string(hexTagOf(static_cast<std::uint8_t>(b)))});
    return units;
  }
  for (int b = 0; b < 256; ++b) {
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    const TableUnit unit = classicTableUnit(tables, table, std::span(&byte, 1));
    if (unit.known()) units.push_back(SpellingUnit{std::string(1, static_cast<char>(b)), std::string(unit.text)});
  }
  // The high half of key is the pair's first byte: 0x8140 gives 81 40.
  for (std::size_t key = 0; key < 65536; ++key) {
    const int entry = tables.multiByPair[key];
    if (entry == 0) continue;
    const char bytes[2] = {static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)};
    units.push_back(SpellingUnit{std::string(bytes, 2), tables.multiEntries[entry].text});
  }
  return units;
}

SpellingClasses buildSpellingClasses(const std::vector<SpellingUnit>& units, std::string_view text) {
  SpellingClasses out;
  const std::size_t m = text.size();
  if (m == 0) return out;
  for (const SpellingUnit& unit : units) {
    out.longestKey = std::max(out.longestKey, unit.key.size());
    if (unit.text.empty() && !unit.key.empty()) {
      out.hasEmpty = true;
      // Unsigned, so that bytes from 0x80 up give a valid index: 0x41 sets bit 1 of word 1.
      const auto b = static_cast<std::uint8_t>(unit.key[0]);
      out.emptyStarts[b >> 6] |= std::uint64_t{1} << (b & 63);
    }
  }
  // The same set is numbered once, so a scan tests it once per stretch.
  std::map<ByteClass, int> numbers;
  auto number = [&](const ByteClass& c) {
    if (c == ByteClass{}) return -1;
    auto [it, fresh] = numbers.emplace(c, static_cast<int>(out.classes.size()));
    if (fresh) out.classes.push_back(c);
    return it->second;
  };
  auto classOf = [&](auto holds) {
    ByteClass c{};
    for (const SpellingUnit& unit : units) {
      if (unit.key.empty() || !holds(unit)) continue;
      const auto b = static_cast<std::uint8_t>(unit.key[0]);
      c[b >> 6] |= std::uint64_t{1} << (b & 63);
    }
    return number(c);
  };
  // Whether a unit's text and the text from byte k on agree as far as the shorter goes.
  auto agrees = [&](std::string_view unitText, std::size_t k) {
    // k must not exceed m, or m - k wraps. With text ABCD and k = 2, both C and CDE agree, over
    // one and two bytes.
    const std::size_t n = std::min(unitText.size(), m - k);
    return unitText.substr(0, n) == text.substr(k, n);
  };
  out.entry.assign(m + 1, -1);
  for (std::size_t r = 1; r < m; ++r)
    out.entry[r] = classOf([&](const SpellingUnit& u) { return u.text.ends_with(text.substr(0, r)); });
  out.entry[m] = classOf([&](const SpellingUnit& u) { return u.text.find(text) != std::string_view::npos; });
  out.start.assign(m, -1);
  out.stay.assign(m, -1);
  for (std::size_t k = 1; k < m; ++k) {
    // An empty text would agree everywhere, since n is 0.
    out.start[k] = classOf([&](const SpellingUnit& u) { return !u.text.empty() && agrees(u.text, k); });
    // The size test makes a unit begun at j reach byte k: with ABCD and k = 2, BC passes from j =
    // 1 (2 > 1), B does not. For k = 1 there is no j, so stay[1] is -1.
    out.stay[k] = classOf([&](const SpellingUnit& u) {
      for (std::size_t j = 1; j < k; ++j)
        if (u.text.size() > k - j && agrees(u.text, j)) return true;
      return false;
    });
  }
  // These sets nest, longer[3] lying within longer[2], while empty goes by exact key length.
  out.longer.assign(out.longestKey + 1, -1);
  for (std::size_t n = 2; n <= out.longestKey; ++n)
    out.longer[n] = classOf([&](const SpellingUnit& u) { return u.key.size() >= n; });
  out.empty.assign(out.longestKey + 1, -1);
  for (std::size_t n = 1; n <= out.longestKey; ++n)
    out.empty[n] = classOf([&](const SpellingUnit& u) { return u.key.size() == n && u.text.empty(); });
  return out;
}

}  // namespace vexilor
