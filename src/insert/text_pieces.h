#pragma once

// The pieces of an inserted text that are no table's texts, and the texts it
// spells a TFS entry with: shared by the encoder and the search through switches.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tables/hex_text.h"
#include "tables/tfs_table.h"

namespace vexilor {

inline constexpr std::string_view kEndTag = "<END>";
inline constexpr std::size_t kHexTagLength = 5;

// "<END>" and the line end after it, or its CR where the stretch ends (a file's last LF is left out).
inline std::size_t endTagLength(std::string_view rest) {
  const std::string_view after = rest.substr(kEndTag.size());
  std::size_t skipped = kEndTag.size();
  if (after.starts_with("\r\n")) skipped += 2;
  else if (after == "\r" || after.starts_with("\n")) skipped += 1;
  return skipped;
}

// "<$XX>" at the front of text (hex digits in either case): its byte.
inline std::optional<std::uint8_t> hexTagByteAt(std::string_view text) {
  if (text.size() < kHexTagLength || text[0] != '<' || text[1] != '$' || text[4] != '>' ||
      !isHexText(text.substr(2, 2)))
    return std::nullopt;
  return static_cast<std::uint8_t>(hexToNumber(text.substr(2, 2)));
}

// f(text) for each text an inserted text may spell a TFS entry with: as the
// dump writes it (a "\n" as CR LF, a line-break token's text with the line end
// after it, "<END>" and its line end for a "/HEX" end, a line end for a "*HEX"
// break) and without its line ends, which inserting ignores.
template <typename F>
void forEachTfsSpelling(const TfsEntry& e, F&& f) {
  if (!e.hasText) {
    if (e.kind == TfsKind::End) {
      f(std::string(kEndTag) + "\r\n");
      f(std::string(kEndTag));
    } else {
      f(std::string("\r\n"));
      f(std::string("\r"));
    }
    return;
  }
  const std::string withCrLf = tfsTextWithCrLf(e.text);
  const std::string bare = tfsTextWithoutLineEnds(e.text);
  f(withCrLf);
  f(bare);
  if (e.kind == TfsKind::LineBreak) {
    f(withCrLf + "\r\n");
    f(bare + "\r\n");
  }
}

// The trie's steps, node and byte to node: open addressing in a power-of-two
// table, at most half full, so that a step is one multiply and a probe or two.
class TrieSteps {
 public:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::uint32_t find(std::uint64_t key) const {
    if (keys_.empty()) return kNone;
    for (std::size_t i = slot(key);; i = (i + 1) & mask_) {
      if (keys_[i] == key) return values_[i];
      if (keys_[i] == kEmpty) return kNone;
    }
  }
  // The node stored for key, and whether it was stored now (as value).
  std::pair<std::uint32_t, bool> emplace(std::uint64_t key, std::uint32_t value) {
    if (2 * (count_ + 1) > keys_.size()) grow();
    for (std::size_t i = slot(key);; i = (i + 1) & mask_) {
      if (keys_[i] == key) return {values_[i], false};
      if (keys_[i] == kEmpty) {
        keys_[i] = key;
        values_[i] = value;
        ++count_;
        return {value, true};
      }
    }
  }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::size_t slot(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_) & mask_;
  }
  void grow() {
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<std::uint32_t> values = std::move(values_);
    const std::size_t size = std::max<std::size_t>(64, 2 * keys.size());
    keys_.assign(size, kEmpty);
    values_.assign(size, 0);
    mask_ = size - 1;
    shift_ = 64 - std::countr_zero(size);
    count_ = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] != kEmpty) emplace(keys[i], values[i]);
  }
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> values_;
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::size_t count_ = 0;
};

}  // namespace vexilor
