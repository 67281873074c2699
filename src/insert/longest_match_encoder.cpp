#include "insert/longest_match_encoder.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/fatal.h"
#include "console/text_codec.h"
#include "tables/line_end_source.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

constexpr std::uint8_t kUnknownByte = 0x20;
constexpr std::string_view kEndTag = "<END>";

bool isHexDigit(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Every table text with the bytes that stand for it, as a trie over the text's
// bytes; a node keeps the lowest bytes of its text.
class TextTrie {
 public:
  explicit TextTrie(const TableSet& tables) {
    nodes_.emplace_back();
    const TranslationTable& table = tables.active();
    for (int b = 0; b < 256; ++b) {
      const int slot = TranslationTable::slotOf(static_cast<std::uint8_t>(b));
      if (table.singleHex[slot].empty() || table.singleText[slot].empty()) continue;
      add(table.singleText[slot], {static_cast<std::uint8_t>(b)});
    }
    for (int j = 1; j <= tables.multiScanCount(); ++j) {
      const MultiByteEntry& entry = tables.multiEntries[j];
      if (entry.text.empty() || entry.hex.size() != 4 ||
          !std::all_of(entry.hex.begin(), entry.hex.end(), [](char c) { return isHexDigit(static_cast<std::uint8_t>(c)); }))
        continue;
      add(entry.text, {static_cast<std::uint8_t>(hexToNumber(entry.hex.substr(0, 2))),
                       static_cast<std::uint8_t>(hexToNumber(entry.hex.substr(2, 2)))});
    }
  }

  // The longest text at the front of text: its length and its bytes, or 0.
  std::size_t longest(std::string_view text, const std::vector<std::uint8_t>*& bytes) const {
    std::size_t node = 0;
    std::size_t best = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
      auto child = children_.find(key(node, static_cast<std::uint8_t>(text[k])));
      if (child == children_.end()) break;
      node = child->second;
      if (!nodes_[node].empty()) {
        best = k + 1;
        bytes = &nodes_[node];
      }
    }
    return best;
  }

 private:
  static std::uint64_t key(std::size_t node, std::uint8_t c) { return static_cast<std::uint64_t>(node) << 8 | c; }

  void add(const std::string& text, std::vector<std::uint8_t> bytes) {
    std::size_t node = 0;
    for (char c : text) {
      auto [child, fresh] = children_.emplace(key(node, static_cast<std::uint8_t>(c)), nodes_.size());
      if (fresh) nodes_.emplace_back();
      node = child->second;
    }
    std::vector<std::uint8_t>& held = nodes_[node];
    if (held.empty() || bytes < held) held = std::move(bytes);
  }

  std::vector<std::vector<std::uint8_t>> nodes_;  // the bytes of the text ending here, or none
  std::unordered_map<std::uint64_t, std::size_t> children_;
};

}  // namespace

// One encoding at a time; the trie serves them all.
class LongestMatchEncoder::Encoder {
 public:
  explicit Encoder(const TableSet& tables)
      : tables_(tables), trie_(tables), withPointers_(tables.pointerTableStart != 0) {}

  InsertEncoding run(ByteStore& source, Position first, Position last, std::int64_t startOffset) {
    startOffset_ = startOffset;
    pointers_.clear();
    InsertEncoding result;
    EncodedInsertion& out = result.insertion;
    out.firstPosition = first;
    out.lastPosition = last;
    out.startOffset = startOffset_;
    out.endPosition = first;
    if (first > last) return result;
    if (withPointers_ && tables_.pointerOffset < 0) {
      refuse(result, InsertRefusalReason::NegativePointerOffset, first);
      return result;
    }
    std::string text(static_cast<std::size_t>(last - first + 1), '\0');
    source.readAt(first, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    const std::string_view all(text);
    const TranslationTable& table = tables_.active();
    // Without a line-break code a line end is formatting and writes nothing, as in the I command.
    const bool hasLineBreak = table.lineBreakSlot1 > 0;
    const auto lineBreak = static_cast<std::uint8_t>(hexToNumber(table.lineBreakHex1));
    const int endSlot = table.endSlot1;

    if (withPointers_) addPointer(result, first);
    std::size_t i = 0;
    while (i < all.size() && !result.refused()) {
      const std::string_view rest = all.substr(i);
      const auto c = static_cast<std::uint8_t>(rest[0]);
      if (c == kCr) {
        if (hasLineBreak) out.text.push_back(lineBreak);
        i += rest.size() > 1 && rest[1] == '\n' ? 2 : 1;
        continue;
      }
      if (c == kLf) {
        ++i;
        continue;
      }
      if (rest.size() >= 5 && rest[0] == '<' && rest[1] == '$' && isHexDigit(static_cast<std::uint8_t>(rest[2])) &&
          isHexDigit(static_cast<std::uint8_t>(rest[3])) && rest[4] == '>') {
        out.text.push_back(static_cast<std::uint8_t>(hexToNumber(rest.substr(2, 2))));
        i += 5;
        continue;
      }
      if (rest.starts_with(kEndTag)) {
        // No end code: the string just ends, as the dump ends a stretch without one.
        if (endSlot > 0) out.text.push_back(static_cast<std::uint8_t>(endSlot - 1));
        i += kEndTag.size();
        // The line end after it, or its CR where the stretch ends (a file's last LF is left out).
        if (all.substr(i).starts_with("\r\n")) i += 2;
        else if (all.substr(i) == "\r" || all.substr(i).starts_with("\n")) i += 1;
        if (withPointers_ && i < all.size()) addPointer(result, first + static_cast<Position>(i));
        continue;
      }
      const std::vector<std::uint8_t>* bytes = nullptr;
      if (const std::size_t matched = trie_.longest(rest, bytes); matched > 0) {
        out.text.insert(out.text.end(), bytes->begin(), bytes->end());
        i += matched;
        continue;
      }
      const DecodedCharacter character = decodeCharacter(rest, table.encoding);
      if (!character.valid) {
        refuseInvalidSequence(result, all, i, first, table.encoding);
        break;
      }
      out.text.push_back(kUnknownByte);
      i += std::max<std::size_t>(character.length, 1);
    }
    if (result.refused()) return result;
    out.endPosition = first + static_cast<Position>(i);
    if (withPointers_) {
      out.pointerTableStart = tables_.pointerTableStart;
      out.pointers = std::move(pointers_);
    }
    return result;
  }

 private:
  // A byte sequence of the text that is no character, at offset at: its line
  // (by LF) and column (in characters) as the I command reports them.
  void refuseInvalidSequence(InsertEncoding& result, std::string_view text, std::size_t at, Position first,
                             TextEncoding encoding) const {
    std::int64_t line = 1;
    std::int64_t column = 1;
    for (std::size_t k = 0; k < at;) {
      if (text[k] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
      k += std::max<std::size_t>(decodeCharacter(text.substr(k), encoding).length, 1);
    }
    const std::int64_t offset = startOffset_ + static_cast<std::int64_t>(result.insertion.text.size());
    result.refusal = invalidSequenceRefusal(encoding, first + static_cast<Position>(at), offset, line, column);
  }

  void refuse(InsertEncoding& result, InsertRefusalReason reason, Position position) const {
    const std::int64_t offset = startOffset_ + static_cast<std::int64_t>(result.insertion.text.size());
    result.refusal = InsertRefusal{reason, position, offset, insertRefusalMessage(reason)};
  }

  void addPointer(InsertEncoding& result, Position position) {
    const std::int64_t offset = startOffset_ + static_cast<std::int64_t>(result.insertion.text.size());
    if (const auto value = insertPointerValue(offset, startOffset_, tables_.pointerOffset))
      pointers_.push_back({offset, *value});
    else
      refuse(result, InsertRefusalReason::PointerTooFar, position);
  }

  const TableSet& tables_;
  TextTrie trie_;
  bool withPointers_;
  std::int64_t startOffset_ = 0;
  std::vector<InsertPointer> pointers_;
};

LongestMatchEncoder::LongestMatchEncoder(const TableSet& tables) : encoder_(std::make_unique<Encoder>(tables)) {}
LongestMatchEncoder::~LongestMatchEncoder() = default;

InsertEncoding LongestMatchEncoder::encode(ByteStore& source, Position first, Position last,
                                           std::int64_t startOffset) const {
  if (startOffset >= kFarthestPosition) throw FatalError(fatal::kBadRecordNumber, "insertText");
  return encoder_->run(source, first, last, startOffset);
}

InsertEncoding encodeLongestMatch(const TableSet& tables, ByteStore& source, Position first, Position last,
                                  std::int64_t startOffset) {
  return LongestMatchEncoder(tables).encode(source, first, last, startOffset);
}

InsertEncoding encodeTextFileAs(const TableSet& tables, ByteStore& file, std::int64_t startOffset, InsertMatch match) {
  if (match == InsertMatch::Characters) return encodeTextFile(tables, file, startOffset);
  if (holdsCarriageReturn(file)) return encodeLongestMatch(tables, file, 1, lastTextPosition(file), startOffset);
  LfAsCrLfSource source(file);
  return encodeLongestMatch(tables, source, 1, lastTextPosition(source), startOffset);
}

}  // namespace vexilor
