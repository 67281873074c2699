#include "search/spelling_classes.h"

#include <algorithm>
#include <map>

#include "search/meaning_search.h"

namespace vexilor {

std::vector<TableUnit> tableUnits(const TableSet& tables) {
  std::vector<TableUnit> units;
  for (int b = 0; b < 256; ++b) {
    const PageUnit unit = pageUnit(tables, static_cast<std::uint8_t>(b), std::nullopt);
    if (unit.known) units.push_back(TableUnit{std::string(1, static_cast<char>(b)), unit.text});
  }
  for (std::size_t key = 0; key < 65536; ++key) {
    const int entry = tables.multiByPair[key];
    if (entry == 0) continue;
    const char bytes[2] = {static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)};
    units.push_back(TableUnit{std::string(bytes, 2), tables.multiEntries[entry].text});
  }
  return units;
}

SpellingClasses buildSpellingClasses(const std::vector<TableUnit>& units, std::string_view text) {
  SpellingClasses out;
  const std::size_t m = text.size();
  if (m == 0) return out;
  for (const TableUnit& unit : units) {
    out.longestKey = std::max(out.longestKey, unit.key.size());
    if (unit.text.empty() && !unit.key.empty()) {
      out.hasEmpty = true;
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
    for (const TableUnit& unit : units) {
      if (unit.key.empty() || !holds(unit)) continue;
      const auto b = static_cast<std::uint8_t>(unit.key[0]);
      c[b >> 6] |= std::uint64_t{1} << (b & 63);
    }
    return number(c);
  };
  // Whether a unit's text and the text from byte k on agree as far as the shorter goes.
  auto agrees = [&](std::string_view unitText, std::size_t k) {
    const std::size_t n = std::min(unitText.size(), m - k);
    return unitText.substr(0, n) == text.substr(k, n);
  };
  out.entry.assign(m + 1, -1);
  for (std::size_t r = 1; r < m; ++r)
    out.entry[r] = classOf([&](const TableUnit& u) { return u.text.ends_with(text.substr(0, r)); });
  out.entry[m] = classOf([&](const TableUnit& u) { return u.text.find(text) != std::string_view::npos; });
  out.start.assign(m, -1);
  out.stay.assign(m, -1);
  for (std::size_t k = 1; k < m; ++k) {
    out.start[k] = classOf([&](const TableUnit& u) { return !u.text.empty() && agrees(u.text, k); });
    out.stay[k] = classOf([&](const TableUnit& u) {
      for (std::size_t j = 1; j < k; ++j)
        if (u.text.size() > k - j && agrees(u.text, j)) return true;
      return false;
    });
  }
  out.longer.assign(out.longestKey + 1, -1);
  for (std::size_t n = 2; n <= out.longestKey; ++n)
    out.longer[n] = classOf([&](const TableUnit& u) { return u.key.size() >= n; });
  out.empty.assign(out.longestKey + 1, -1);
  for (std::size_t n = 1; n <= out.longestKey; ++n)
    out.empty[n] = classOf([&](const TableUnit& u) { return u.key.size() == n && u.text.empty(); });
  return out;
}

}  // namespace vexilor
