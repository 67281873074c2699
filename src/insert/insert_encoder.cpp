#include "insert/insert_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>

#include "console/aligned_buffer.h"
#include "console/fatal.h"
#include "insert/plain_run.h"
#include "insert/switch_search.h"
#include "insert/text_pieces.h"
#include "tables/line_end_source.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

constexpr std::uint8_t kTagStart = '<';
constexpr std::uint8_t kUnknownByte = 0x20;
constexpr std::uint8_t kLineCodePrefix = 0x18;
// The longest tag ("<L" and seven more) plus room for a pair.
constexpr std::size_t kLookahead = 16;
constexpr std::int64_t kPointerRange = 65536;
constexpr std::size_t kWriteBlock = std::size_t{1} << 20;
constexpr const char* kLocation = "insertText";
// The longest character of any table encoding (UTF-8).
constexpr std::size_t kLongestCharacter = 4;
// The destination's old pointer table is read this far to tell its pointers.
constexpr std::size_t kOldPointerBytes = std::size_t{1} << 17;
// Where the source is read again to tell lines and columns.
constexpr std::size_t kLocatorBlock = std::size_t{1} << 16;

int hexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of the leading hex digits of a two-character field.
std::uint8_t leadingHexValue(std::uint8_t first, std::uint8_t second) {
  const int high = hexDigit(first);
  if (high < 0) return 0;
  const int low = hexDigit(second);
  return static_cast<std::uint8_t>(low < 0 ? high : high * 16 + low);
}

std::uint8_t slotByte(const TranslationTable& table, int slot) {
  return static_cast<std::uint8_t>(hexToNumber(table.singleHex[slot]));
}

std::string_view viewOf(const std::uint8_t* bytes, std::size_t length) {
  return {reinterpret_cast<const char*>(bytes), length};
}

// The bytes of one character of more than one byte, as a key.
std::uint32_t wideKey(std::string_view bytes) {
  std::uint32_t key = 0;
  for (char c : bytes) key = key << 8 | static_cast<std::uint8_t>(c);
  return key;
}

// The lengths of the characters of text, or nothing when a byte sequence is no character.
std::optional<std::vector<std::size_t>> characterLengths(std::string_view text, TextEncoding encoding) {
  std::vector<std::size_t> lengths;
  while (!text.empty()) {
    const DecodedCharacter d = decodeCharacter(text, encoding);
    if (!d.valid) return std::nullopt;
    lengths.push_back(d.length);
    text.remove_prefix(d.length);
  }
  return lengths;
}

// The two bytes of a two-byte entry whose key is four hex digits, high byte first.
std::optional<std::uint16_t> pairBytes(const MultiByteEntry& entry) {
  if (entry.hex.size() != 4 || !isHexText(entry.hex)) return std::nullopt;
  return static_cast<std::uint16_t>(hexToNumber(entry.hex));
}

// Every such entry with a text in the active table's encoding: f(text, bytes).
template <typename F>
void forEachPairEntry(const TableSet& tables, F&& f) {
  const TextEncoding encoding = tables.active().encoding;
  for (int j = 1; j <= tables.multiScanCount(); ++j) {
    const MultiByteEntry& entry = tables.multiEntries[j];
    const auto bytes = pairBytes(entry);
    if (!bytes || entry.text.empty()) continue;
    const auto text = convertTableText(entry.text, entry.encoding, encoding);
    if (text && !text->empty()) f(*text, *bytes);
  }
}

// A character for a message: itself in UTF-8, a control character or a byte
// that is no character as its hex digits.
std::string shownInMessage(const std::string& bytes, TextEncoding encoding) {
  const DecodedCharacter d = decodeCharacter(bytes, encoding);
  const auto first = static_cast<std::uint8_t>(bytes.empty() ? 0 : bytes[0]);
  if (!d.valid || first < 0x20 || first == 0x7F) {
    std::string out;
    for (char c : bytes) out += byteToHex(static_cast<std::uint8_t>(c)) + "h";
    return out;
  }
  return toUtf8(std::u32string(1, d.character));
}

std::string unsoundSpellingMessage(const std::string& character, TextEncoding encoding, std::int64_t line,
                                   std::int64_t column) {
  const std::string what = character.empty() ? "Das Textende" : "Das Zeichen \"" + shownInMessage(character, encoding) + "\"";
  return "Zeile " + std::to_string(line) + ", Spalte " + std::to_string(column) + ": " + what +
         "\nlässt sich über die Tabellenwechsel nicht so schreiben,\ndass es wieder so gelesen wird.";
}

// Every table text with the bytes that stand for it, as a trie over the text's
// bytes; a node keeps the fewest and then lowest bytes of its text.
class TextTrie {
 public:
  // What a text stands for: its bytes (none for a TFS end without bytes), and
  // whether it ends a string (a TFS end token), so the next string gets a pointer.
  struct Node {
    std::vector<std::uint8_t> bytes;
    bool held = false;
    bool ends = false;
    std::uint32_t children = 0;  // texts one byte longer that go on from here
  };

  explicit TextTrie(const TableSet& tables) {
    nodes_.emplace_back();
    const TranslationTable& table = tables.active();
    if (table.tfs) {
      addTfs(*table.tfs);
      return;
    }
    for (int b = 0; b < 256; ++b) {
      const int slot = TranslationTable::slotOf(static_cast<std::uint8_t>(b));
      if (table.singleHex[slot].empty() || table.singleText[slot].empty()) continue;
      add(table.singleText[slot], {static_cast<std::uint8_t>(b)});
    }
    forEachPairEntry(tables, [&](const std::string& text, std::uint16_t bytes) {
      add(text, {static_cast<std::uint8_t>(bytes >> 8), static_cast<std::uint8_t>(bytes & 0xFF)});
    });
  }

  // The longest text at the front of text: its length and what it stands for, or 0.
  std::size_t longest(std::string_view text, const Node*& found) const {
    std::size_t best = 0;
    matches(text, [&](std::size_t length, const Node& node) {
      best = length;
      found = &node;
    });
    return best;
  }

  // Every text at the front of text, shortest first: f(length, node).
  template <typename F>
  void matches(std::string_view text, F&& f) const {
    std::size_t node = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
      const std::uint32_t child = children_.find(key(node, static_cast<std::uint8_t>(text[k])));
      if (child == TrieSteps::kNone) break;
      node = child;
      if (nodes_[node].held) f(k + 1, nodes_[node]);
    }
  }

  std::size_t longestText() const { return longestText_; }

  // The node of text, held or not, or none when no text starts with it.
  const Node* find(std::string_view text) const {
    std::size_t node = 0;
    for (char c : text) {
      const std::uint32_t child = children_.find(key(node, static_cast<std::uint8_t>(c)));
      if (child == TrieSteps::kNone) return nullptr;
      node = child;
    }
    return &nodes_[node];
  }

 private:
  static std::uint64_t key(std::size_t node, std::uint8_t c) { return static_cast<std::uint64_t>(node) << 8 | c; }

  void add(const std::string& text, std::vector<std::uint8_t> bytes, bool ends = false) {
    if (text.empty()) return;
    std::size_t node = 0;
    for (char c : text) {
      const auto [child, fresh] =
          children_.emplace(key(node, static_cast<std::uint8_t>(c)), static_cast<std::uint32_t>(nodes_.size()));
      if (fresh) {
        ++nodes_[node].children;
        nodes_.emplace_back();
      }
      node = child;
    }
    longestText_ = std::max(longestText_, text.size());
    Node& held = nodes_[node];
    // Of two spellings of one text the fewer bytes, then the lower ones.
    const bool better = !held.held || bytes.size() < held.bytes.size() ||
                        (bytes.size() == held.bytes.size() && bytes < held.bytes);
    if (better) {
      held.bytes = std::move(bytes);
      held.held = true;
      held.ends = ends;
    }
  }

  // A TFS file's own table: each key by the texts an inserted text spells it
  // with. A key given twice: the later line's.
  void addTfs(const TfsTables& file) {
    const TfsTable& table = file.tables.front();
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
      const TfsEntry& e = table.entries[i];
      if (e.kind == TfsKind::Switch) continue;
      const std::span<const std::uint8_t> keyBytes(reinterpret_cast<const std::uint8_t*>(e.key.data()), e.key.size());
      if (!e.key.empty() && table.match(keyBytes) != static_cast<int>(i)) continue;
      const std::vector<std::uint8_t> bytes(keyBytes.begin(), keyBytes.end());
      const bool ends = e.kind == TfsKind::End;
      forEachTfsSpelling(e, [&](const std::string& text) { add(text, bytes, ends); });
    }
  }

  std::vector<Node> nodes_;
  TrieSteps children_;
  std::size_t longestText_ = 0;
};

// The byte of every single character and pair, from the lookup index: the lowest
// slot wins, as a scan in slot order would find it.
struct EncodeMaps {
  TextEncoding encoding = TextEncoding::Cp437;
  // Characters may take more than one byte (UTF-8, Shift-JIS).
  bool multiByte = false;
  bool anyOneCharacterText = false;
  // Without a line-break code a line end is formatting and writes nothing.
  bool hasLineBreak = false;
  std::uint8_t lineBreak = 0;
  // The byte of a one-byte character, or -1 when no slot has it.
  std::array<std::int16_t, 256> single{};
  // A one-byte character no slot has: the two bytes of the two-byte entry
  // whose text it is (high byte first), or -1.
  std::array<std::int32_t, 256> singlePair{};
  // The byte of a character that needs no look at what follows, else kSpecial:
  // one load per character on the fast path.
  static constexpr std::uint16_t kSpecial = 0x100;
  std::array<std::uint16_t, 256> plain{};
  // The same for the loop over runs of plain bytes.
  PlainRunTables run{};
  bool vector = false;
  std::vector<std::int16_t> pair = std::vector<std::int16_t>(65536, -1);  // byte, or -1
  // One character of several bytes, and pairs of characters with such a one.
  std::unordered_map<std::uint32_t, std::uint8_t> wide;
  std::unordered_map<std::uint32_t, std::uint16_t> wideEntryPair;
  std::unordered_map<std::string, std::uint8_t> widePairs;

  explicit EncodeMaps(const TableSet& tables)
      : encoding(tables.active().encoding), multiByte(encoding != TextEncoding::Cp437) {
    const TranslationTable& table = tables.active();
    single.fill(-1);
    singlePair.fill(-1);
    const int pairBound = std::clamp(tables.singleScanCount, 0, kSingleSlotCount);
    for (const auto& [text, slots] : table.index.slotsByText) {
      if (slots.empty()) continue;
      const int lowest = slots.front();
      const auto lengths = characterLengths(text, encoding);
      if (!lengths) continue;
      if (lengths->size() == 1 && lowest <= kInsertSingleSlotBound) {
        anyOneCharacterText = true;
        if (text.size() == 1) {
          single[static_cast<std::uint8_t>(text[0])] = slotByte(table, lowest);
        } else {
          wide[wideKey(text)] = slotByte(table, lowest);
        }
      } else if (lengths->size() == 2 && lowest <= pairBound) {
        if (text.size() == 2) {
          const auto key = static_cast<std::size_t>(static_cast<std::uint8_t>(text[0])) * 256 +
                           static_cast<std::uint8_t>(text[1]);
          pair[key] = slotByte(table, lowest);
        } else {
          widePairs[text] = slotByte(table, lowest);
        }
      }
    }
    // A character that no single-byte slot has may be spelt by a two-byte
    // entry (kana and kanji in Shift-JIS tables): the lowest such bytes.
    forEachPairEntry(tables, [&](const std::string& text, std::uint16_t bytes) {
      if (text.size() > kLongestCharacter) return;
      const DecodedCharacter d = decodeCharacter(text, encoding);
      if (!d.valid || d.length != text.size()) return;
      if (text.size() == 1) {
        const auto c = static_cast<std::uint8_t>(text[0]);
        if (single[c] < 0 && (singlePair[c] < 0 || bytes < singlePair[c])) singlePair[c] = bytes;
      } else if (!wide.contains(wideKey(text))) {
        auto [it, fresh] = wideEntryPair.emplace(wideKey(text), bytes);
        if (!fresh && bytes < it->second) it->second = bytes;
      }
    });
    hasLineBreak = table.lineBreakSlot1 > 0;
    lineBreak = static_cast<std::uint8_t>(hexToNumber(table.lineBreakHex1));
    for (std::size_t c = 0; c < 256; ++c) {
      plain[c] = single[c] < 0 ? kSpecial : static_cast<std::uint16_t>(single[c]);
      // A byte that is no character by itself starts a longer one, or an invalid sequence.
      const char byte = static_cast<char>(c);
      const DecodedCharacter d = decodeCharacter(std::string_view(&byte, 1), encoding);
      if (multiByte && !(d.valid && d.length == 1)) plain[c] = kSpecial;
    }
    plain[kLf] = kSpecial;
    plain[kTagStart] = kSpecial;
    // With a line-break code but no one-character text no slot is looked at, so
    // CR is just unknown (a table's "*" line always gives one such text).
    plain[kCr] = kSpecial;
    for (int c = 0; c < 256; ++c) {
      run.map[c] = static_cast<std::uint8_t>(plain[static_cast<std::size_t>(c)]);
      run.special[c] = plain[static_cast<std::size_t>(c)] == kSpecial ? 0xFF : 0;
      run.hexDigit[c] = static_cast<std::int8_t>(vexilor::hexDigit(static_cast<std::uint8_t>(c)));
    }
    run.inPlace = !multiByte;
    run.crWrites = hasLineBreak && anyOneCharacterText;
    run.crInPlace = run.inPlace && (!hasLineBreak || anyOneCharacterText);
    run.lineBreak = lineBreak;
    vector = plainRunVectorAvailable();
  }
};

// What the longest and the shortest match need for their loop over runs of
// plain bytes. There a byte is plain when its one-byte text is the only text
// that starts with it (so the place has that one choice, whichever way the
// text is matched), writes one byte and ends no string. CR, LF and "<" never
// are: the dump's pieces come before the table's texts, and through a TFS
// table line ends are texts of their own.
struct MatchRunMaps {
  std::array<std::uint16_t, 256> plain{};
  PlainRunTables run{};
  // The longest match only: the places its texts decide by two bytes, line
  // ends among them (match.run then takes hex tags only).
  std::vector<std::uint16_t> pairs;
  MatchRunTables match{};
};

// What the longest match does at a place that begins with first and second:
// a MatchRunTables::pairs entry; 3 bytes taken where a text goes on past the
// two bytes, 0 where the place is left to the step of its own ("<", a
// string's end, a character without a text, a spelling of more bytes than
// it takes).
std::vector<std::uint16_t> longestPairs(const TextTrie& trie, const EncodeMaps& maps, bool tfs) {
  const auto entry = [](std::size_t taken, bool writes, std::uint8_t byte) {
    return static_cast<std::uint16_t>(byte | taken << 8 | static_cast<std::size_t>(writes) << 10);
  };
  const auto textEntry = [&](const TextTrie::Node& node, std::size_t taken) -> std::uint16_t {
    if (node.ends || node.bytes.size() > 1) return 0;
    return entry(taken, node.bytes.size() == 1, node.bytes.empty() ? 0 : node.bytes[0]);
  };
  std::vector<std::uint16_t> pairs(65536, 0);
  for (int first = 0; first < 256; ++first) {
    std::uint16_t* row = pairs.data() + static_cast<std::size_t>(first) * 256;
    if (first == kTagStart) continue;
    const bool cr = first == kCr;
    const bool lf = first == kLf;
    if (!tfs && (cr || lf)) {
      // The dump's line ends come before the texts: CR (LF) the line break, a lone LF nothing.
      for (int second = 0; second < 256; ++second)
        row[second] = lf ? entry(1, false, 0) : entry(second == kLf ? 2 : 1, maps.hasLineBreak, maps.lineBreak);
      continue;
    }
    const char firstByte = static_cast<char>(first);
    const TextTrie::Node* one = trie.find(std::string_view(&firstByte, 1));
    // No text there: through a TFS table a line end is dropped; anything else is looked at.
    std::uint16_t alone = 0;
    if (one && one->held) alone = textEntry(*one, 1);
    else if (tfs && (cr || lf)) alone = entry(1, false, 0);
    for (int second = 0; second < 256; ++second) {
      const TextTrie::Node* two = nullptr;
      if (one && one->children > 0) {
        const char both[2] = {firstByte, static_cast<char>(second)};
        two = trie.find(std::string_view(both, 2));
      }
      if (two) row[second] = two->children > 0 ? entry(3, false, 0) : textEntry(*two, 2);
      else if (tfs && cr && second == kLf && !(one && one->held)) row[second] = entry(2, false, 0);
      else row[second] = alone;
    }
  }
  return pairs;
}

// The longest text at u, before end, when the loop may write it: its bytes
// at out and the source bytes it takes, or 0.
std::size_t longestDeeper(const void* context, const std::uint8_t* u, const std::uint8_t* end, std::uint8_t*& out) {
  const auto& trie = *static_cast<const TextTrie*>(context);
  const TextTrie::Node* node = nullptr;
  const std::size_t length = trie.longest(viewOf(u, static_cast<std::size_t>(end - u)), node);
  if (length == 0 || node->ends || node->bytes.size() > length) return 0;
  for (const std::uint8_t b : node->bytes) *out++ = b;
  return length;
}

MatchRunMaps matchRunMaps(const TextTrie& trie, const EncodeMaps& maps, bool tfs, InsertMatch match) {
  MatchRunMaps m;
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    const TextTrie::Node* node = trie.find(std::string_view(&byte, 1));
    const bool plain = c != kCr && c != kLf && c != kTagStart && node && node->held && node->children == 0 &&
                       !node->ends && node->bytes.size() == 1;
    m.plain[static_cast<std::size_t>(c)] = plain ? node->bytes[0] : EncodeMaps::kSpecial;
    m.run.map[c] = plain ? node->bytes[0] : 0;
    m.run.special[c] = plain ? 0 : 0xFF;
    m.run.hexDigit[c] = static_cast<std::int8_t>(hexDigit(static_cast<std::uint8_t>(c)));
  }
  m.run.strict = true;
  m.run.inPlace = true;  // "<$XX>" comes first in both dialects, read byte by byte
  if (match == InsertMatch::Longest) {
    m.pairs = longestPairs(trie, maps, tfs);
    m.match.run = m.run;
    m.match.run.lfInPlace = false;
    m.match.pairs = m.pairs.data();
    m.match.deeper = longestDeeper;
    m.match.context = &trie;
  }
  if (!tfs) {
    // A line end is the first line-break code, or nothing without one.
    m.run.crInPlace = true;
    m.run.crWrites = maps.hasLineBreak;
    m.run.lineBreak = maps.lineBreak;
    return m;
  }
  // Through a TFS table a line end no text starts with is dropped; CR LF may
  // be the text of a line break. Either is the one choice at its place only
  // when no text starts with LF, and no CR alone spells it in fewer bytes.
  m.run.lfInPlace = trie.find("\n") == nullptr;
  const TextTrie::Node* cr = trie.find("\r");
  const TextTrie::Node* crLf = trie.find("\r\n");
  if (!m.run.lfInPlace) return m;
  if (!cr) {
    m.run.crInPlace = true;
  } else if (crLf && crLf->held && crLf->children == 0 && !crLf->ends && crLf->bytes.size() <= 1 &&
             (!cr->held || cr->bytes.size() >= crLf->bytes.size())) {
    m.run.crInPlace = true;
    m.run.crWrites = crLf->bytes.size() == 1;
    m.run.lineBreak = m.run.crWrites ? crLf->bytes[0] : 0;
  }
  return m;
}

}  // namespace

// Through a TFS table the I command's way is the longest match too: its
// texts and tokens have no slots of one character.
InsertMatch effectiveMatch(const TableSet& tables, InsertMatch match) {
  return match == InsertMatch::Characters && tables.active().isTfs() ? InsertMatch::Longest : match;
}

struct InsertPreparation::Data {
  Data(const TableSet& tables, InsertMatch wanted) : maps(tables), match(effectiveMatch(tables, wanted)) {
    if (match != InsertMatch::Characters) trie.emplace(tables);
    if (match != InsertMatch::Characters && hasReachableSwitches(tables)) switches.emplace(tables);
    if (trie && !switches) matchRun.emplace(matchRunMaps(*trie, maps, tables.active().isTfs(), match));
  }
  EncodeMaps maps;
  InsertMatch match;
  std::optional<TextTrie> trie;
  // A TFS file whose own table switches: every mode searches over the reader's states.
  std::optional<SwitchUnits> switches;
  std::optional<MatchRunMaps> matchRun;
};

InsertPreparation::InsertPreparation(const TableSet& tables, InsertMatch match)
    : data_(std::make_unique<Data>(tables, match)) {}
InsertPreparation::~InsertPreparation() = default;

namespace {

// The source through a window of large reads; every access leaves the position
// asked for and at least lookahead bytes after it readable.
class SourceWindow {
 public:
  SourceWindow(ByteStore& store, Position last, std::size_t block, std::size_t lookahead = kLookahead)
      : store_(store), last_(last), block_(std::max<std::size_t>(block, 1)), lookahead_(lookahead) {}

  // Bytes from position on; available receives how many the window holds.
  const std::uint8_t* at(Position position, std::size_t& available) {
    if (position < start_ ||
        position + static_cast<Position>(lookahead_) >= start_ + static_cast<Position>(size_)) {
      fill(position);
    }
    available = static_cast<std::size_t>(start_ + static_cast<Position>(size_) - position);
    return buffer_.data() + (position - start_);
  }

 private:
  void fill(Position position) {
    // From the page that holds position when the block has room for it, so the
    // file is read at page offsets; no further than the stretch needs, so a
    // short stretch of a big ROM stays cheap.
    start_ = block_ >= 2 * kMemoryPageBytes ? pageStartOf(position) : position;
    const Position wanted = std::max<Position>(
        position - start_ + 1, std::min<Position>(last_ - start_ + 1, static_cast<Position>(block_)));
    size_ = static_cast<std::size_t>(wanted) + lookahead_;
    buffer_.reserve(size_);
    store_.readAt(start_, buffer_.first(size_));
  }

  ByteStore& store_;
  Position last_;
  std::size_t block_;
  std::size_t lookahead_;
  AlignedBuffer buffer_;
  Position start_ = 0;
  std::size_t size_ = 0;
};

// Lines and columns of source positions asked for in rising order: the source
// is read once more, from where the last answer stood.
class Locator {
 public:
  Locator(ByteStore& store, Position first, Position last, TextEncoding encoding)
      : window_(store, last, kLocatorBlock), at_(first), encoding_(encoding) {}

  void locate(Position position, std::int64_t& line, std::int64_t& column) {
    while (at_ < position) {
      std::size_t available = 0;
      const std::uint8_t* bytes = window_.at(at_, available);
      if (bytes[0] == kLf) {
        ++line_;
        column_ = 1;
      } else {
        ++column_;
      }
      at_ += static_cast<Position>(decodeCharacter(viewOf(bytes, kLongestCharacter), encoding_).length);
    }
    line = line_;
    column = column_;
  }

 private:
  SourceWindow window_;
  Position at_;
  TextEncoding encoding_;
  std::int64_t line_ = 1;
  std::int64_t column_ = 1;
};

// One choice of the shortest match at a place: the positions it takes and the bytes it writes.
struct ShortestOption {
  std::uint32_t length = 0;
  std::int64_t cost = 0;
};
// Places of the shortest match between two forced cuts at most.
constexpr std::size_t kShortestRun = std::size_t{1} << 16;

// One encoding: what both ways of matching share (the text's bytes, their
// hand-over and limit, pointers, refusals, missing characters, the pointer
// table's growth); only the step that matches a place differs.
class Encoder {
 public:
  Encoder(const TableSet& tables, const InsertPreparation::Data& prepared, ByteStore& source, Position first,
          Position last, std::int64_t startOffset, const InsertBuffers& buffers)
      : tables_(tables),
        maps_(prepared.maps),
        trie_(prepared.trie ? &*prepared.trie : nullptr),
        switches_(prepared.switches ? &*prepared.switches : nullptr),
        match_(prepared.match),
        tfs_(tables.active().isTfs()),
        source_(source),
        window_(source, last, buffers.readBlock, lookaheadFor(trie_, switches_)),
        sourceLength_(source.length()),
        first_(first),
        last_(last),
        startOffset_(startOffset),
        withPointers_(tables.pointerTableStart != 0),
        buffers_(buffers),
        fastPath_(buffers.fastPath && std::endian::native == std::endian::little),
        vectorPath_(fastPath_ && buffers.vectorPath && maps_.vector),
        matchRun_(fastPath_ && prepared.matchRun ? &*prepared.matchRun : nullptr),
        sink_(buffers.textSink),
        block_(std::max<std::size_t>(buffers.readBlock, 1)) {}

  InsertEncoding run() {
    EncodedInsertion& out = result_.insertion;
    out.firstPosition = first_;
    out.lastPosition = last_;
    out.startOffset = startOffset_;
    out.endPosition = first_;
    out.textEncoding = maps_.encoding;
    // The I command's way takes a stretch of one position as empty; the longest match encodes it.
    if (trie_ ? first_ > last_ : first_ >= last_) return std::move(result_);

    if (withPointers_ && tables_.pointerOffset < 0) {
      refuse(InsertRefusalReason::NegativePointerOffset, first_);
      return std::move(result_);
    }
    readOldPointerTable();
    // A unit seldom writes more bytes than it reads, so the stretch's length is
    // the first guess for the text; a sink takes it a block at a time.
    const auto stretch = static_cast<std::size_t>(last_ - first_ + 1);
    const std::size_t bound = sink_ ? std::min(stretch, 2 * block_ + kLookahead) : stretch;
    text_.reserve(bound);
    adviseLargePages(text_.data(), bound);
    text_.resize(bound);
    if (withPointers_) addPointer(first_);

    Position position = first_;
    bool pairMode = false;
    if (switches_) {
      switchSearch_.emplace(tables_, *switches_, match_);
      verifier_.emplace(tables_, *switches_);
    }
    while (position <= last_ && !result_.refused()) {
      if (sink_ && written_ >= block_) handOver();
      if (switchSearch_) position = switchStep(position);
      else if (match_ == InsertMatch::Characters) position = characterStep(position, pairMode);
      else position = textStep(position);
    }
    if (verifier_ && !result_.refused() && !verifier_->finish()) refuseUnsound(verifier_->failedAt());
    if (result_.refused()) return std::move(result_);

    if (sink_) handOver();
    out.textLength = static_cast<std::int64_t>(handedOver_ + written_);
    text_.resize(written_);
    out.text = std::move(text_);
    out.endPosition = position;
    out.missingCount = missingCount_;
    out.missing = std::move(missing_);
    if (withPointers_) {
      out.pointerTableStart = tables_.pointerTableStart;
      out.pointers = std::move(pointers_);
      if (buffers_.destination) out.pointerGrowth = growth(out);
    }
    if (buffers_.limit && out.textLength > 0 && out.textEnd() > *buffers_.limit) {
      InsertRefusal refusal{InsertRefusalReason::PassesLimit, position, out.textEnd(),
                            insertRefusalMessage(InsertRefusalReason::PassesLimit)};
      refusal.limit = *buffers_.limit;
      result_.refusal = std::move(refusal);
    } else if (buffers_.refuseMissing && missingCount_ > 0) {
      const MissingCharacter& first = out.missing.front();
      result_.refusal = InsertRefusal{InsertRefusalReason::MissingCharacters, first.sourcePosition,
                                      first.destinationOffset,
                                      insertRefusalMessage(InsertRefusalReason::MissingCharacters),
                                      first.line, first.column};
    }
    return std::move(result_);
  }

 private:
  static std::size_t lookaheadFor(const TextTrie* trie, const SwitchUnits* switches) {
    std::size_t lookahead = kLookahead;
    if (trie) lookahead = std::max(lookahead, trie->longestText() + kLookahead);
    if (switches) lookahead = std::max(lookahead, switches->longestStep() + kLookahead);
    return lookahead;
  }

  std::int64_t destinationOffset() const {
    return startOffset_ + static_cast<std::int64_t>(handedOver_ + written_);
  }

  // Pieces go to the sink while the text keeps within its limit and has no
  // character that refuses it; after that it is only measured.
  void handOver() {
    if (written_ == 0) return;
    const std::int64_t offset = destinationOffset() - static_cast<std::int64_t>(written_);
    if (buffers_.limit && destinationOffset() - 1 > *buffers_.limit) handing_ = false;
    if (buffers_.refuseMissing && missingCount_ > 0) handing_ = false;
    if (handing_) sink_(offset, std::span(text_.data(), written_));
    handedOver_ += written_;
    written_ = 0;
  }

  void room(std::size_t count) {
    if (written_ + count > text_.size()) [[unlikely]] grow(count);
  }

  [[gnu::noinline]] void grow(std::size_t count) {
    text_.resize(std::max(text_.size() * 2, written_ + count) + kLookahead);
  }

  void emit(std::uint8_t byte) {
    room(1);
    text_[written_++] = byte;
  }

  void emitPair(std::uint16_t bytes) {
    emit(static_cast<std::uint8_t>(bytes >> 8));
    emit(static_cast<std::uint8_t>(bytes & 0xFF));
  }

  void refuse(InsertRefusalReason reason, Position position) {
    result_.refusal = InsertRefusal{reason, position, destinationOffset(), insertRefusalMessage(reason)};
  }

  void addPointer(Position position) {
    const std::int64_t offset = destinationOffset();
    if (const auto value = insertPointerValue(offset, startOffset_, tables_.pointerOffset))
      pointers_.push_back({offset, *value});
    else
      refuse(InsertRefusalReason::PointerTooFar, position);
  }

  Locator& locator() {
    if (!locator_) locator_.emplace(source_, first_, last_, maps_.encoding);
    return *locator_;
  }

  // A character without an entry: 0x20 is written for it, and it is listed.
  void missing(Position position, std::string_view character) {
    if (missing_.size() < kListedMissingCharacters) {
      MissingCharacter m{position, 0, 0, std::string(character), destinationOffset()};
      locator().locate(position, m.line, m.column);
      missing_.push_back(std::move(m));
    }
    ++missingCount_;
    emit(kUnknownByte);
  }

  void refuseInvalidSequence(Position position) {
    std::int64_t line = 0;
    std::int64_t column = 0;
    locator().locate(position, line, column);
    result_.refusal = invalidSequenceRefusal(maps_.encoding, position, destinationOffset(), line, column);
  }

  // The position count characters after from; with one byte per character
  // simply from + count.
  Position charactersOn(Position from, int count) {
    if (!maps_.multiByte) return from + count;
    for (int i = 0; i < count; ++i) {
      std::size_t available = 0;
      const std::uint8_t* bytes = window_.at(from, available);
      from += static_cast<Position>(decodeCharacter(viewOf(bytes, kLongestCharacter), maps_.encoding).length);
    }
    return from;
  }

  // One character of the I command's way whose bytes stand at `bytes`: its
  // slot's byte, else a two-byte entry that spells it, else missing.
  void encodeCharacter(const std::uint8_t* bytes, std::size_t length, Position position) {
    if (length == 1) {
      if (maps_.single[bytes[0]] >= 0) emit(static_cast<std::uint8_t>(maps_.single[bytes[0]]));
      else if (maps_.singlePair[bytes[0]] >= 0) emitPair(static_cast<std::uint16_t>(maps_.singlePair[bytes[0]]));
      else missing(position, viewOf(bytes, 1));
      return;
    }
    const std::uint32_t key = wideKey(viewOf(bytes, length));
    if (const auto it = maps_.wide.find(key); it != maps_.wide.end()) emit(it->second);
    else if (const auto pair = maps_.wideEntryPair.find(key); pair != maps_.wideEntryPair.end()) emitPair(pair->second);
    else missing(position, viewOf(bytes, length));
  }

  // The I command's way: a run of ordinary characters, then one unit, then
  // pairs while pair mode is on.
  Position characterStep(Position position, bool& pairMode) {
    std::size_t available = 0;
    const std::uint8_t* bytes = window_.at(position, available);
    if (!pairMode && fastPath_) {
      const std::size_t limit =
          std::min<std::size_t>(available - kLookahead, static_cast<std::size_t>(last_ - position + 1));
      const std::size_t consumed = plainRun(bytes, limit, maps_.plain.data(), maps_.run);
      position += static_cast<Position>(consumed);
      if (position > last_ || consumed >= available - kLookahead) return position;
      bytes += consumed;
    }
    position = encodeUnit(bytes, position, pairMode);
    if (pairMode && !result_.refused()) position = encodePairs(position);
    return position;
  }

  // Plain characters straight through the byte map, 64 (vector build) or eight
  // at a time, with the
  // line ends and hex tags between them handled in place (one byte per
  // character only): what the units would write, without a call per unit.
  // Stops before any other unit, or at limit (no unit starts there or after
  // it, but a line end or tag before it may reach past it into the
  // lookahead, as a unit does). Returns the source bytes consumed.
  // With a MatchRunTables, its units in place of the line ends and tags.
  std::size_t plainRun(const std::uint8_t* bytes, std::size_t limit, const std::uint16_t* plain,
                       const PlainRunTables& tables) {
    return plainRun(bytes, limit, plain, tables, [&tables](const std::uint8_t* u, std::uint8_t*& o) {
      return plainRunUnit(tables, u, o);
    }, plainRunAvx512);
  }
  std::size_t plainRun(const std::uint8_t* bytes, std::size_t limit, const std::uint16_t* plain,
                       const MatchRunTables& match) {
    return plainRun(bytes, limit, plain, match, [&match](const std::uint8_t* u, std::uint8_t*& o) {
      return matchRunUnit(match, u, o);
    }, matchRunAvx512);
  }
  template <typename Tables, typename Unit, typename Vector>
  std::size_t plainRun(const std::uint8_t* bytes, std::size_t limit, const std::uint16_t* plain,
                       const Tables& tables, Unit unit, Vector vector) {
    room(limit + 64);  // a group of 64 or 8 is stored whole
    std::uint8_t* const start = text_.data() + written_;
    std::uint8_t* out = start;
    std::size_t at = 0;
    const auto inPlaceUnit = [&]() {
      const std::size_t taken = unit(bytes + at, out);
      at += taken;
      return taken > 0;
    };
    if (vectorPath_) {
      bool stopped = false;
      at = vector(tables, bytes, limit, out, stopped);
      if (stopped) {
        written_ += static_cast<std::size_t>(out - start);
        return at;
      }
    }
    // Eight bytes mapped and stored whatever they hold; only those before the
    // first special one count.
    while (at + 8 <= limit) {
      const std::uint8_t* b = bytes + at;
      std::uint64_t word = 0;
      std::uint64_t special = 0;
      for (int i = 0; i < 8; ++i) {
        const std::uint64_t v = plain[b[i]];
        word |= (v & 0xFF) << (8 * i);
        special |= (v >> 8) << (8 * i);
      }
      std::memcpy(out, &word, 8);  // little-endian order: b[0] first
      if (special == 0) {
        out += 8;
        at += 8;
        continue;
      }
      const auto n = static_cast<std::size_t>(std::countr_zero(special) / 8);
      out += n;
      at += n;
      if (!inPlaceUnit()) {
        written_ += static_cast<std::size_t>(out - start);
        return at;
      }
    }
    while (at < limit) {
      const std::uint16_t mapped = plain[bytes[at]];
      if (mapped != EncodeMaps::kSpecial) {
        *out++ = static_cast<std::uint8_t>(mapped);
        ++at;
      } else if (!inPlaceUnit()) {
        break;
      }
    }
    written_ += static_cast<std::size_t>(out - start);
    return at;
  }

  // The longest and the shortest match over a run of places that each have
  // one choice (plain bytes, the line ends and hex tags between them), through
  // the same loop; from a cut of the shortest match the run is forced. A
  // unit of the loop takes up to five bytes and the dump's pieces see nothing
  // past the stretch, so none starts in its last four; a longer text is read
  // up to the stretch's end, and only where the window holds the longest
  // text, as the step of its own reads it. Returns where it stopped.
  Position matchRun(Position position) {
    std::size_t available = 0;
    const std::uint8_t* bytes = window_.at(position, available);
    const auto stretch = static_cast<std::size_t>(last_ - position + 1);
    const std::size_t limit =
        std::min<std::size_t>(available - kLookahead - trie_->longestText(), stretch > 4 ? stretch - 4 : 0);
    if (limit == 0) return position;
    if (matchRun_->pairs.empty())
      return position + static_cast<Position>(plainRun(bytes, limit, matchRun_->plain.data(), matchRun_->run));
    MatchRunTables match = matchRun_->match;
    match.end = bytes + stretch;
    return position + static_cast<Position>(plainRun(bytes, limit, matchRun_->plain.data(), match));
  }

  // The longest or the shortest match: a run of places with one choice each,
  // then one step of its own.
  Position textStep(Position position) {
    if (matchRun_) {
      position = matchRun(position);
      if (position > last_) return position;
    }
    return match_ == InsertMatch::Longest ? matchStep(position) : shortestStep(position);
  }

  // One character (or tag) at position, whose bytes stand at `bytes` with the
  // lookahead after them. Returns the position after what it consumed.
  Position encodeUnit(const std::uint8_t* bytes, Position position, bool& pairMode) {
    const std::uint8_t unit = bytes[0];
    if (unit != kCr && unit != kLf && unit != kTagStart && maps_.multiByte) {
      const DecodedCharacter d = decodeCharacter(viewOf(bytes, kLongestCharacter), maps_.encoding);
      if (!d.valid) {
        refuseInvalidSequence(position);
        return position + 1;
      }
      encodeCharacter(bytes, d.length, position);
      return position + static_cast<Position>(d.length);
    }
    if (unit == kCr && !maps_.hasLineBreak) return charactersOn(position + 1, 1);
    if (unit == kCr && maps_.anyOneCharacterText) {
      emit(maps_.lineBreak);
      return charactersOn(position + 1, 1);  // the character after a CR is skipped, whatever it is
    }
    if (unit == kLf) return position + 1;
    if (unit != kTagStart) {
      encodeCharacter(bytes, 1, position);
      return position + 1;
    }
    ++position;
    // The characters of a tag after its second are skipped unread.
    switch (bytes[1]) {
      case '$':
        emit(leadingHexValue(bytes[2], bytes[3]));
        return charactersOn(position, 4);
      case 'E': {
        // Without an end code the tag still ends the string (the dump writes it
        // after every string), so the pointer table keeps one pointer per string.
        const int endSlot = tables_.active().endSlot1;
        if (endSlot > 0) emit(static_cast<std::uint8_t>(endSlot - 1));
        position = charactersOn(position, 6);
        if (withPointers_ && sourceLength_ > position + 7) addPointer(position);
        return position;
      }
      case 'L': {
        emit(kLineCodePrefix);
        // A character that is no hex digit ends the digits, whatever its length.
        // Counting characters may move the window: the digits are read afresh.
        const Position digits = charactersOn(position, 5);
        std::size_t available = 0;
        const std::uint8_t* at = window_.at(digits, available);
        emit(leadingHexValue(at[0], at[1]));
        return charactersOn(digits, 3);
      }
      case 'D':
        pairMode = !pairMode;
        return charactersOn(position, 6);
      default:
        return position;
    }
  }

  // Pairs are tried before every single character while pair mode is on. The
  // loop stops at the source's end: past it only zero bytes follow, and a pair
  // of two zero bytes would otherwise match for ever.
  Position encodePairs(Position position) {
    // Held here: the bytes written may alias anything, and reloading through
    // the maps at every pair costs a tenth of pair mode.
    const std::int16_t* pairs = maps_.pair.data();
    const bool multiByte = maps_.multiByte;
    const std::int64_t sourceLength = sourceLength_;
    while (position <= sourceLength) {
      std::size_t available = 0;
      const std::uint8_t* bytes = window_.at(position, available);
      std::size_t length = 2;
      std::int16_t byte = -1;
      if (multiByte) {
        const DecodedCharacter first = decodeCharacter(viewOf(bytes, kLongestCharacter), maps_.encoding);
        const DecodedCharacter second =
            decodeCharacter(viewOf(bytes + first.length, kLongestCharacter), maps_.encoding);
        if (!first.valid || !second.valid) break;
        length = first.length + second.length;
      }
      if (length == 2) {
        byte = pairs[static_cast<std::size_t>(bytes[0]) * 256 + bytes[1]];
      } else if (auto it = maps_.widePairs.find(std::string(viewOf(bytes, length))); it != maps_.widePairs.end()) {
        byte = it->second;
      }
      if (byte < 0) break;
      emit(static_cast<std::uint8_t>(byte));
      position += static_cast<Position>(length);
    }
    return position;
  }

  // A place that the table's texts don't decide: what it is, how many source
  // positions it takes and how many bytes it writes.
  struct Fixed {
    enum class Kind { None, LineEnd, Lf, Raw, EndTag, Character, Invalid } kind = Kind::None;
    std::size_t length = 0;
    std::int64_t cost = 0;
  };
  static constexpr std::int64_t kRefusedCost = std::int64_t{1} << 40;

  static std::size_t lineEndLength(std::string_view rest) { return rest.size() > 1 && rest[1] == '\n' ? 2 : 1; }

  // The dump's own pieces, which come before the table's texts: for a classic
  // table line ends, "<$XX>" and "<END>"; a TFS table's line ends and ends
  // have texts, so only "<$XX>" comes first.
  Fixed pieceAt(std::string_view rest) const {
    using Kind = Fixed::Kind;
    const auto c = static_cast<std::uint8_t>(rest[0]);
    if (!tfs_ && c == kCr) return {Kind::LineEnd, lineEndLength(rest), maps_.hasLineBreak ? 1 : 0};
    if (!tfs_ && c == kLf) return {Kind::Lf, 1, 0};
    if (hexTagByteAt(rest)) return {Kind::Raw, kHexTagLength, 1};
    if (!tfs_ && rest.starts_with(kEndTag)) return {Kind::EndTag, endTagLength(rest), tables_.active().endSlot1 > 0 ? 1 : 0};
    return {};
  }

  // Where no text matches: through a TFS table a line end is ignored and
  // "<END>" ends the string with no byte; else the character is missing.
  Fixed fallbackAt(std::string_view rest) const {
    using Kind = Fixed::Kind;
    const auto c = static_cast<std::uint8_t>(rest[0]);
    if (tfs_ && c == kCr) return {Kind::LineEnd, lineEndLength(rest), 0};
    if (tfs_ && c == kLf) return {Kind::Lf, 1, 0};
    if (tfs_ && rest.starts_with(kEndTag)) return {Kind::EndTag, endTagLength(rest), 0};
    const DecodedCharacter character = decodeCharacter(rest, maps_.encoding);
    if (!character.valid) return {Kind::Invalid, 1, kRefusedCost};
    return {Kind::Character, std::max<std::size_t>(character.length, 1), 1};
  }

  Position apply(const Fixed& fixed, Position position, std::string_view rest) {
    using Kind = Fixed::Kind;
    switch (fixed.kind) {
      case Kind::LineEnd:
        // Without a line-break code a line end is formatting and writes nothing, as in the I command.
        if (fixed.cost > 0) emit(maps_.lineBreak);
        break;
      case Kind::Raw:
        emit(*hexTagByteAt(rest));
        break;
      case Kind::EndTag: {
        // No end code: the string just ends, as the dump ends a stretch without one.
        if (fixed.cost > 0) emit(static_cast<std::uint8_t>(tables_.active().endSlot1 - 1));
        position += static_cast<Position>(fixed.length);
        if (withPointers_ && position <= last_) addPointer(position);
        return position;
      }
      case Kind::Character:
        missing(position, rest.substr(0, fixed.length));
        break;
      case Kind::Invalid:
        refuseInvalidSequence(position);
        break;
      case Kind::None:
      case Kind::Lf:
        break;
    }
    return position + static_cast<Position>(fixed.length);
  }

  // What the source holds from position on, up to the stretch's end.
  std::string_view restAt(Position position) {
    std::size_t available = 0;
    const std::uint8_t* bytes = window_.at(position, available);
    return viewOf(bytes, std::min<std::size_t>(available, static_cast<std::size_t>(last_ - position + 1)));
  }

  // One place of the longest match, or of the text of `chosen` positions
  // there (the shortest match's choice): the dump's own pieces first, then a
  // table text, else what fallbackAt says. Nothing past the stretch is looked at.
  Position matchStep(Position position, std::size_t chosen = 0) {
    const std::string_view rest = restAt(position);
    if (const Fixed piece = pieceAt(rest); piece.kind != Fixed::Kind::None) return apply(piece, position, rest);
    const TextTrie::Node* matched = nullptr;
    std::size_t length = 0;
    if (chosen == 0) {
      length = trie_->longest(rest, matched);
    } else {
      trie_->matches(rest.substr(0, chosen), [&](std::size_t l, const TextTrie::Node& node) {
        if (l == chosen) {
          length = l;
          matched = &node;
        }
      });
    }
    if (length > 0) {
      for (std::uint8_t b : matched->bytes) emit(b);
      position += static_cast<Position>(length);
      if (matched->ends && withPointers_ && position <= last_) addPointer(position);
      return position;
    }
    return apply(fallbackAt(rest), position, rest);
  }

  // The choices of the shortest match at position.
  void optionsAt(Position position) {
    const std::string_view rest = restAt(position);
    if (const Fixed piece = pieceAt(rest); piece.kind != Fixed::Kind::None) {
      options_.push_back({static_cast<std::uint32_t>(piece.length), piece.cost});
      return;
    }
    bool any = false;
    trie_->matches(rest, [&](std::size_t length, const TextTrie::Node& node) {
      options_.push_back({static_cast<std::uint32_t>(length), static_cast<std::int64_t>(node.bytes.size())});
      any = true;
    });
    if (!any) {
      const Fixed fallback = fallbackAt(rest);
      options_.push_back({static_cast<std::uint32_t>(fallback.length), fallback.cost});
    }
  }

  // The shortest match: the fewest bytes over a run of places up to a cut (a
  // place no text spans), ties to the longest text at each place; then the run
  // is encoded as matchStep does with those choices. A run longer than
  // kShortestRun places is cut at its next reachable place.
  Position shortestStep(Position position) {
    const Position start = position;
    options_.clear();
    optionStart_.clear();
    std::vector<char>& reachable = reachable_;
    reachable.assign(1, 1);
    Position reach = start;
    Position p = start;
    for (;; ++p) {
      const auto at = static_cast<std::size_t>(p - start);
      if (p > start && (p == reach || p > last_)) break;
      if (reachable.size() <= at) reachable.resize(at + 1, 0);
      optionStart_.push_back(static_cast<std::uint32_t>(options_.size()));
      if (!reachable[at]) continue;
      if (at >= kShortestRun) break;
      optionsAt(p);
      for (std::size_t k = optionStart_.back(); k < options_.size(); ++k) {
        const std::size_t to = at + options_[k].length;
        if (reachable.size() <= to) reachable.resize(to + 1, 0);
        reachable[to] = 1;
        reach = std::max(reach, p + static_cast<Position>(options_[k].length));
      }
    }
    const auto cut = static_cast<std::size_t>(p - start);
    optionStart_.resize(cut);
    optionStart_.push_back(static_cast<std::uint32_t>(options_.size()));
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    best_.assign(cut + 1, kNone);
    choice_.assign(cut + 1, 0);
    best_[cut] = 0;
    for (std::size_t i = cut; i-- > 0;) {
      for (std::size_t k = optionStart_[i]; k < optionStart_[i + 1]; ++k) {
        const ShortestOption& o = options_[k];
        if (i + o.length > cut || best_[i + o.length] == kNone) continue;
        const std::int64_t cost = o.cost + best_[i + o.length];
        if (cost < best_[i] || (cost == best_[i] && o.length > choice_[i])) {
          best_[i] = cost;
          choice_[i] = o.length;
        }
      }
    }
    while (position < start + static_cast<Position>(cut) && !result_.refused()) {
      const std::uint32_t chosen = choice_[static_cast<std::size_t>(position - start)];
      position = matchStep(position, chosen);
    }
    return position;
  }

  // A run of places through a table with switches: the search plans it, and
  // every unit written is read back before the insertion may stand.
  Position switchStep(Position position) {
    const SwitchPlan plan = switchSearch_->plan(position, last_, [&](Position p) { return restAt(p); });
    for (const SwitchStep& step : plan.steps) {
      const std::span<const std::uint8_t> bytes(plan.bytes.data() + step.bytes, step.count);
      if (step.kind == SwitchStepKind::Invalid) {
        refuseInvalidSequence(position);
        return position + 1;
      }
      if (step.kind == SwitchStepKind::Missing) {
        missing(position, restAt(position).substr(0, step.length));
      } else {
        for (const std::uint8_t b : bytes) emit(b);
      }
      if (!verifier_->feed(bytes, step.table, step.entry, position)) {
        refuseUnsound(verifier_->failedAt());
        return position;
      }
      position += static_cast<Position>(step.length);
      if (step.ends && withPointers_ && position <= last_) addPointer(position);
      if (result_.refused()) return position;
    }
    if (plan.dead) refuseUnsound(plan.deadAt);
    return position;
  }

  // No bytes read back as the text at position: the character there is named.
  void refuseUnsound(Position position) {
    InsertRefusal refusal{InsertRefusalReason::NoSoundSpelling, position, destinationOffset(), {}};
    // Read afresh: the locator of missing characters may stand past it.
    Locator(source_, first_, last_, maps_.encoding).locate(position, refusal.line, refusal.column);
    if (position <= last_) {
      const std::string_view rest = restAt(position);
      const DecodedCharacter d = decodeCharacter(rest, maps_.encoding);
      refusal.character = std::string(rest.substr(0, std::max<std::size_t>(d.length, 1)));
    }
    refusal.message = unsoundSpellingMessage(refusal.character, maps_.encoding, refusal.line, refusal.column);
    result_.refusal = std::move(refusal);
  }

  // The destination's pointer table before anything is written.
  void readOldPointerTable() {
    if (!withPointers_ || !buffers_.destination || tables_.pointerTableStart <= 0) return;
    oldTable_.resize(kOldPointerBytes);
    buffers_.destination->readAt(tables_.pointerTableStart, oldTable_);
  }

  PointerGrowth growth(const EncodedInsertion& out) const {
    PointerGrowth g;
    g.pointers = out.pointers.size();
    g.tableAddress = out.pointerTableStart - 1;
    const std::int64_t stretchEnd = out.textEnd();
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < g.pointers && 2 * i + 1 < oldTable_.size(); ++i) {
      const std::int64_t value = oldTable_[2 * i] | oldTable_[2 * i + 1] << 8;
      // The first offset from the stretch's start on that the value can stand for.
      const std::int64_t target =
          tables_.pointerOffset == 0
              ? startOffset_ + value
              : startOffset_ + ((value + tables_.pointerOffset - startOffset_) % kPointerRange + kPointerRange) %
                                   kPointerRange;
      if (target > stretchEnd || target < previous) break;
      previous = target;
      ++g.romPointers;
    }
    return g;
  }

  const TableSet& tables_;
  const EncodeMaps& maps_;
  const TextTrie* trie_;
  const SwitchUnits* switches_;
  std::optional<SwitchSearch> switchSearch_;
  std::optional<SwitchVerifier> verifier_;
  InsertMatch match_;
  bool tfs_;
  // The shortest match's run of places between two cuts.
  std::vector<ShortestOption> options_;
  std::vector<std::uint32_t> optionStart_;
  std::vector<std::int64_t> best_;
  std::vector<std::uint32_t> choice_;
  std::vector<char> reachable_;
  ByteStore& source_;
  SourceWindow window_;
  std::optional<Locator> locator_;
  std::int64_t sourceLength_;
  Position first_;
  Position last_;
  std::int64_t startOffset_;
  bool withPointers_;
  const InsertBuffers& buffers_;
  bool fastPath_;
  bool vectorPath_;
  const MatchRunMaps* matchRun_;
  InsertEncoding result_;
  std::vector<std::uint8_t> text_;
  std::function<void(std::int64_t, std::span<const std::uint8_t>)> sink_;
  std::size_t block_;
  std::size_t written_ = 0;     // bytes in text_
  std::size_t handedOver_ = 0;  // bytes given to the sink (or measured past it) before them
  bool handing_ = true;
  std::vector<InsertPointer> pointers_;
  std::int64_t missingCount_ = 0;
  std::vector<MissingCharacter> missing_;
  std::vector<std::uint8_t> oldTable_;
};

}  // namespace

std::int64_t PointerGrowth::firstAddress() const { return tableAddress + static_cast<std::int64_t>(romPointers) * 2; }
std::int64_t PointerGrowth::lastAddress() const { return tableAddress + static_cast<std::int64_t>(pointers) * 2 - 1; }

std::optional<std::string> convertTableText(std::string_view text, TextEncoding from, TextEncoding to) {
  if (from == to) return std::string(text);
  std::string out;
  while (!text.empty()) {
    if (static_cast<std::uint8_t>(text[0]) < 0x80) {
      out += text[0];
      text.remove_prefix(1);
      continue;
    }
    const DecodedCharacter d = decodeCharacter(text, from);
    if (!d.valid) return std::nullopt;
    const auto encoded = encodeCharacter(d.character, to);
    if (!encoded) return std::nullopt;
    out += *encoded;
    text.remove_prefix(d.length);
  }
  return out;
}

TableSet tablesInEncoding(const TableSet& tables, TextEncoding encoding) {
  TableSet converted = tables;
  TranslationTable& table = converted.active();
  if (table.tfs && table.encoding != encoding) {
    // A TFS table's own texts too; texts the encoding cannot hold are emptied.
    auto tfs = std::make_shared<TfsTables>(*table.tfs);
    for (TfsTable& t : tfs->tables) {
      for (TfsEntry& e : t.entries) {
        e.text = convertTableText(e.text, table.encoding, encoding).value_or("");
        e.shown = convertTableText(e.shown, table.encoding, encoding).value_or("");
      }
      t.buildIndex();
    }
    table.tfs = std::move(tfs);
  }
  if (table.encoding != encoding) {
    for (int slot = 1; slot <= kSingleSlotCount; ++slot)
      table.singleText[slot] = convertTableText(table.singleText[slot], table.encoding, encoding).value_or("");
    table.encoding = encoding;
  }
  for (int j = 1; j <= converted.multiScanCount(); ++j) {
    MultiByteEntry& entry = converted.multiEntries[j];
    if (entry.encoding == encoding) continue;
    entry.text = convertTableText(entry.text, entry.encoding, encoding).value_or("");
    entry.encoding = encoding;
  }
  buildIndices(converted);
  return converted;
}

namespace {

// What one read of a text file tells: whether it holds a CR, and whether it is
// valid UTF-8 with a character of more than one byte.
struct TextFileLook {
  bool holdsCr = false;
  bool utf8 = false;
};

// How many bytes at the front are ASCII, eight at a time.
std::size_t asciiPrefix(std::string_view bytes) {
  std::size_t n = 0;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (n + 8 <= bytes.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + n, 8);
    if (word & kHighBits) break;
    n += 8;
  }
  while (n < bytes.size() && static_cast<std::uint8_t>(bytes[n]) < 0x80) ++n;
  return n;
}

// Without wantUtf8 only the CR is looked for.
TextFileLook lookAt(ByteStore& file, bool wantUtf8 = true) {
  TextFileLook look;
  const std::int64_t length = file.length();
  AlignedBuffer buffer;
  bool valid = wantUtf8;
  bool wide = false;
  std::string carry;  // a character cut by a block's end
  for (Position at = 1; at <= length && (valid || !look.holdsCr);) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(length - at + 1, kWriteBlock));
    buffer.reserve(count);
    const std::span<std::uint8_t> block = buffer.first(count);
    file.readAt(at, block);
    at += static_cast<Position>(count);
    const bool more = at <= length;
    std::string_view bytes = viewOf(block.data(), block.size());
    if (!look.holdsCr && bytes.find('\r') != std::string_view::npos) look.holdsCr = true;
    if (!valid) continue;
    if (!carry.empty()) {
      const std::string joined = carry + std::string(bytes.substr(0, kLongestCharacter));
      const DecodedCharacter d = decodeCharacter(joined, TextEncoding::Utf8);
      if (!d.valid || d.length <= carry.size()) {
        valid = false;
        continue;
      }
      wide = true;
      bytes.remove_prefix(d.length - carry.size());
      carry.clear();
    }
    while (!bytes.empty()) {
      bytes.remove_prefix(asciiPrefix(bytes));
      if (bytes.empty()) break;
      const DecodedCharacter d = decodeCharacter(bytes, TextEncoding::Utf8);
      if (!d.valid) {
        // A character cut by the block's end is read again with the next block.
        if (bytes.size() < kLongestCharacter && more) carry = std::string(bytes);
        else valid = false;
        break;
      }
      wide = true;
      bytes.remove_prefix(d.length);
    }
  }
  look.utf8 = wantUtf8 && valid && carry.empty() && wide;
  return look;
}

}  // namespace

TextEncoding textFileEncoding(ByteStore& file, TextEncoding tableEncoding) {
  return lookAt(file).utf8 ? TextEncoding::Utf8 : tableEncoding;
}

InsertEncoding encodeInsertion(const TableSet& tables, ByteStore& source, Position first, Position last,
                               std::int64_t startOffset, const InsertBuffers& buffers) {
  // A table can name any address; past this no file reaches, and the offsets of
  // the bytes after it would leave the 64-bit range.
  if (startOffset >= kFarthestPosition) throw FatalError(fatal::kBadRecordNumber, kLocation);
  if (buffers.prepared) return Encoder(tables, buffers.prepared->data(), source, first, last, startOffset, buffers).run();
  const InsertPreparation prepared(tables, buffers.match);
  return Encoder(tables, prepared.data(), source, first, last, startOffset, buffers).run();
}

Position lastTextPosition(ByteStore& file) {
  const std::int64_t length = file.length();
  if (length == 0) return 0;
  const std::uint8_t last = file.byteAt(length);
  return (last == kLf || last == kCr) ? length - 1 : length;
}

namespace {

InsertEncoding encodeTextOf(const TableSet& tables, ByteStore& source, Position first, std::int64_t startOffset,
                            const InsertBuffers& buffers) {
  const Position last = lastTextPosition(source);
  if (buffers.match == InsertMatch::Characters && last == first && first == source.length()) {
    // The encoder takes a stretch of one position as empty; a line feed behind
    // the one character, which encodes nothing, lets it through.
    MemoryStore one(std::vector<std::uint8_t>{source.byteAt(first), kLf});
    return encodeInsertion(tables, one, 1, 2, startOffset, buffers);
  }
  return encodeInsertion(tables, source, first, last, startOffset, buffers);
}

// The text's characters in the encoding they were written in: the tables'
// texts are converted to it, and a UTF-8 byte order mark is no character.
InsertEncoding encodeTextIn(const TableSet& tables, ByteStore& source, TextEncoding encoding, std::int64_t startOffset,
                            const InsertBuffers& buffers) {
  Position first = 1;
  if (encoding == TextEncoding::Utf8 && source.length() >= 3 && source.byteAt(1) == 0xEF &&
      source.byteAt(2) == 0xBB && source.byteAt(3) == 0xBF)
    first = 4;
  if (encoding == tables.active().encoding) return encodeTextOf(tables, source, first, startOffset, buffers);
  const TableSet converted = tablesInEncoding(tables, encoding);
  InsertBuffers own = buffers;
  own.prepared = nullptr;
  return encodeTextOf(converted, source, first, startOffset, own);
}

}  // namespace

InsertEncoding encodeTextFile(const TableSet& tables, ByteStore& file, std::int64_t startOffset,
                              const InsertBuffers& buffers) {
  // One read tells both what the line ends are and what the characters are in;
  // for a UTF-8 table, or an encoding forced, the characters need no look.
  const bool wantUtf8 = !buffers.textEncoding && tables.active().encoding != TextEncoding::Utf8;
  const TextFileLook look = lookAt(file, wantUtf8);
  const TextEncoding encoding =
      buffers.textEncoding.value_or(look.utf8 ? TextEncoding::Utf8 : tables.active().encoding);
  if (look.holdsCr) return encodeTextIn(tables, file, encoding, startOffset, buffers);
  LfAsCrLfSource source(file);
  return encodeTextIn(tables, source, encoding, startOffset, buffers);
}

std::optional<std::uint16_t> insertPointerValue(std::int64_t offset, std::int64_t startOffset,
                                                std::int64_t pointerOffset) {
  std::int64_t value = 0;
  if (pointerOffset == 0) {
    value = offset - startOffset;
    if (value >= kPointerRange) return std::nullopt;
  } else {
    value = wrappedPointerValue(offset, pointerOffset);
  }
  return static_cast<std::uint16_t>(value);
}

std::vector<std::uint8_t> EncodedInsertion::pointerTableBytes() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(pointers.size() * 2);
  for (const InsertPointer& pointer : pointers) {
    bytes.push_back(static_cast<std::uint8_t>(pointer.value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(pointer.value >> 8));
  }
  return bytes;
}

namespace {

// Text in large writes, the pointer table last so it wins where they overlap.
// Every position is checked first, so a bad one leaves the destination untouched.
std::vector<WritePiece> insertionPieces(const EncodedInsertion& insertion, const std::vector<std::uint8_t>& table) {
  const bool writesTable = !table.empty();
  if ((!insertion.text.empty() && insertion.startOffset + 1 <= 0) ||
      (writesTable && insertion.pointerTableStart <= 0)) {
    throw FatalError(fatal::kBadRecordNumber, kLocation);
  }
  const std::span<const std::uint8_t> text(insertion.text);
  std::vector<WritePiece> pieces;
  for (std::size_t done = 0; done < text.size(); done += kWriteBlock)
    pieces.push_back({insertion.startOffset + 1 + static_cast<Position>(done),
                      text.subspan(done, std::min(kWriteBlock, text.size() - done))});
  if (writesTable) pieces.push_back({insertion.pointerTableStart, table});
  return pieces;
}

}  // namespace

std::vector<std::uint8_t> pointerTableToWrite(const EncodedInsertion& insertion) {
  if (insertion.pointerTableStart == 0) return {};
  return insertion.pointerTableBytes();
}

void applyInsertion(const EncodedInsertion& insertion, ByteStore& destination) {
  const std::vector<std::uint8_t> table = pointerTableToWrite(insertion);
  // A write that fails puts the destination back as it was.
  destination.writeWhole(insertionPieces(insertion, table));
}

void applyInsertion(const EncodedInsertion& insertion, ByteStore& destination, Journal& journal,
                    JournalCommand command, const std::string& destinationName) {
  const std::vector<std::uint8_t> table = pointerTableToWrite(insertion);
  const std::vector<WritePiece> pieces = insertionPieces(insertion, table);
  if (pieces.empty()) return;
  journal.writeWhole(command, destination, destinationName, pieces);
}

InsertRefusal invalidSequenceRefusal(TextEncoding encoding, Position position, std::int64_t destinationOffset,
                                     std::int64_t line, std::int64_t column) {
  InsertRefusal refusal{InsertRefusalReason::InvalidSequence, position, destinationOffset, {}, line, column};
  refusal.message = "Der Text enthält in Zeile " + std::to_string(line) + ", Spalte " + std::to_string(column) +
                    " eine Bytefolge,\ndie in der Kodierung der Tabelle (" + std::string(encodingName(encoding)) +
                    ") kein Zeichen ist.";
  return refusal;
}

std::string insertRefusalMessage(InsertRefusalReason reason) {
  switch (reason) {
    case InsertRefusalReason::PointerTooFar:
      return "Ein String beginnt 65536 oder mehr Bytes nach dem ersten Byte;\n"
             "sein Zeiger passt nicht in 16 Bit (die \"&\"-Zeile hat den Versatz 0).";
    case InsertRefusalReason::NegativePointerOffset:
      return "Der Zeiger-Versatz der \"&\"-Zeile ist negativ;\n"
             "die Zeiger ließen sich nicht richtig schreiben.";
    case InsertRefusalReason::InvalidSequence:
      return "Der Text enthält eine Bytefolge,\n"
             "die in der Kodierung der Tabelle kein Zeichen ist.";
    case InsertRefusalReason::PassesLimit:
      return "Der Text reicht über die Grenze hinaus,\n"
             "bis zu der er schreiben darf.";
    case InsertRefusalReason::MissingCharacters:
      return "Der Text enthält Zeichen,\n"
             "für die die Tabelle keinen Eintrag hat.";
    case InsertRefusalReason::NoSoundSpelling:
      return "Der Text lässt sich über die Tabellenwechsel\n"
             "nicht so schreiben, dass er wieder so gelesen wird.";
  }
  return {};
}

}  // namespace vexilor
