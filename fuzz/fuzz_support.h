#pragma once

// Shared pieces of the fuzz targets: tables from raw bytes, the oracle that the
// lookup indices give what plain scans of the lists give, and a console that
// plays the fuzzer's bytes as keys.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "tables/hex_text.h"
#include "tables/table_set.h"

namespace vexilor::fuzz {

// A finding: says what broke and stops the run so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n", what);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

inline std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// An encoding chosen by two bits: told by the bytes, or one of the three forced.
inline std::optional<TextEncoding> encodingChoice(unsigned bits) {
  switch (bits & 3) {
    case 1: return TextEncoding::Cp437;
    case 2: return TextEncoding::Utf8;
    case 3: return TextEncoding::ShiftJis;
    default: return std::nullopt;
  }
}

// One or two table files loaded as loadTables does, then indexed. The set is
// large (the pair index alone is 128 KiB), so it lives on the heap.
inline std::unique_ptr<TableSet> loadFromBytes(const std::vector<std::uint8_t>& first,
                                               const std::vector<std::uint8_t>* second,
                                               const TableEncodings& encodings = {}) {
  auto tables = std::make_unique<TableSet>();
  tables->longestTextBound = 1;
  loadTableFile(*tables, first, encodings.first);
  exchangeTables(*tables);
  if (second) loadTableFile(*tables, *second, encodings.second);
  exchangeTables(*tables);
  buildIndices(*tables);
  return tables;
}

// The two hex characters that byteToHex writes for a value, as a key; -1 when
// the text is not exactly that form.
inline int canonicalByte(const std::string& text) {
  if (text.size() != 2) return -1;
  const int value = static_cast<int>(hexToNumber(text) & 0xFF);
  return byteToHex(static_cast<std::uint8_t>(value)) == text ? value : -1;
}

inline void checkSingleIndex(const TranslationTable& table, int scanCount) {
  // First slot per hex text, by a plain walk in slot order.
  std::map<std::string, int> firstSlot;
  for (int slot = 1; slot <= scanCount; ++slot) firstSlot.emplace(table.singleHex[slot], slot);
  std::array<std::int16_t, 256> expected{};
  for (const auto& [hex, slot] : firstSlot) {
    const int b = canonicalByte(hex);
    if (b >= 0) expected[static_cast<std::size_t>(b)] = static_cast<std::int16_t>(slot);
  }
  check(expected == table.index.slotByHex, "slotByHex differs from the slot scan");
  std::unordered_map<std::string, std::vector<std::int16_t>> byText;
  for (int slot = 1; slot <= kSingleSlotCount; ++slot)
    if (!table.singleText[slot].empty()) byText[table.singleText[slot]].push_back(static_cast<std::int16_t>(slot));
  check(byText == table.index.slotsByText, "slotsByText differs from the slot scan");
}

// The indices agree with linear scans, and nothing was stored past a list's end.
inline void checkTables(const TableSet& tables) {
  check(tables.singleScanCount == kSingleScanCount || tables.singleScanCount == 0, "singleScanCount");
  check(tables.favouriteCount >= 0 && tables.favouriteCount <= kFavouriteCapacity, "favouriteCount");
  check(tables.dumpPresetCount >= 0 && tables.dumpPresetCount <= kDumpPresetCapacity, "dumpPresetCount");
  check(tables.insertPresetCount >= 0 && tables.insertPresetCount <= kInsertPresetCapacity, "insertPresetCount");
  check(tables.multiCount >= 0, "multiCount below 0");
  check(tables.longestTextBound >= 1, "longestTextBound below 1");
  for (const TranslationTable* table : {&tables.active(), &tables.inactive()}) {
    for (int slot : {table->lineBreakSlot1, table->lineBreakSlot2, table->endSlot1, table->endSlot2})
      check(slot >= 0 && slot <= 256, "code slot outside 0..256");
    for (int slot = 257; slot <= kSingleSlotCount; ++slot)
      check(table->singleText[slot].empty() && table->singleHex[slot].empty(), "slot past 256 filled");
    checkSingleIndex(*table, kSingleScanCount);
  }

  // Pair index: the first position per hex text over 1..multiScanCount().
  std::map<std::string, int> firstPosition;
  std::unordered_map<std::string, std::vector<std::int16_t>> byText;
  for (int position = 1; position <= tables.multiScanCount(); ++position) {
    const MultiByteEntry& entry = tables.multiEntries[position];
    firstPosition.emplace(entry.hex, position);
    if (!entry.text.empty()) byText[entry.text].push_back(static_cast<std::int16_t>(position));
  }
  // Built beside the index and compared whole, so the check costs one pass.
  // (memset and memcmp: a plain loop over 65536 places would be traced element by element)
  const std::size_t pairs = tables.multiByPair.size();
  std::unique_ptr<std::int16_t[]> expected(new std::int16_t[pairs]);
  std::memset(expected.get(), 0, pairs * sizeof(std::int16_t));
  for (const auto& [hex, position] : firstPosition) {
    if (hex.size() != 4) continue;
    const int high = canonicalByte(hex.substr(0, 2));
    const int low = canonicalByte(hex.substr(2, 2));
    if (high >= 0 && low >= 0) expected[static_cast<std::size_t>(high * 256 + low)] = static_cast<std::int16_t>(position);
  }
  check(std::memcmp(expected.get(), tables.multiByPair.data(), pairs * sizeof(std::int16_t)) == 0,
        "multiByPair differs from the list scan");
  check(byText == tables.multiByText, "multiByText differs from the list scan");
}

// Plays bytes as keys: 0 followed by a byte is the extended key with that scan
// code, any other byte the character code page 437 shows for it. Once the bytes are used up it answers with
// `tail`, round and round, so every dialog comes to an end; a dialog that still
// asks after many rounds does not end at all, which is a finding.
class BytesConsole : public Console {
 public:
  BytesConsole(std::vector<std::uint8_t> keys, std::vector<Key> tail) : keys_(std::move(keys)), tail_(std::move(tail)) {}

  Key pollKey() override { return Key::none(); }
  Key waitKey() override {
    if (at_ < keys_.size()) {
      const std::uint8_t b = keys_[at_++];
      if (b == 0 && at_ < keys_.size()) return Key::extended(keys_[at_++]);
      // Bytes from 80 on are the letters and signs of code page 437, as a keyboard sends them.
      return Key::character(b < 0x80 ? char32_t{b} : cp437ToUnicode(b));
    }
    if (++tailKeys_ > kTailLimit) fail("a dialog kept asking for keys after its script ended");
    return tail_[(tailKeys_ - 1) % tail_.size()];
  }
  Key waitKeyFor(std::chrono::milliseconds) override { return Key::none(); }
  void beep() override {}
  // Keys handed out so far, the tail's included.
  std::size_t keysTaken() const { return at_ + tailKeys_; }

 private:
  static constexpr std::size_t kTailLimit = 10000;
  std::vector<std::uint8_t> keys_;
  std::vector<Key> tail_;
  std::size_t at_ = 0;
  std::size_t tailKeys_ = 0;
};

}  // namespace vexilor::fuzz
