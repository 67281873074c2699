#include "dump/dump_decoder.h"
#include "dump/tfs_dump.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "console/aligned_buffer.h"
#include "console/cp437.h"
#include "console/text_codec.h"
#include "console/fatal.h"
#include "tables/hex_text.h"
#include "tables/table_unit.h"

namespace vexilor {
namespace {

// Texts up to this length are copied as one fixed-size block.
constexpr std::size_t kShortText = 8;
// How far past the stretch a unit usually reads: a pair, a mark, the parameters.
constexpr Position kUnitReach = 16;

// Raises the second character of text by `by`; a text too short for it, or a
// character that would pass 255, is left as it is. In a UTF-8 text the
// character that holds the second byte is raised, so a kana gets its voiced
// form as the second byte of a Shift-JIS kana does.
void raiseSecondCharacter(std::string& text, int by, TextEncoding encoding) {
  if (text.size() < 2) return;
  if (encoding == TextEncoding::Utf8) {
    const DecodedCharacter first = decodeCharacter(text, TextEncoding::Utf8);
    const std::size_t at = first.length >= 2 ? 0 : 1;
    const DecodedCharacter d = decodeCharacter(std::string_view(text).substr(at), TextEncoding::Utf8);
    if (!d.valid) return;
    const auto raised = encodeCharacter(d.character + static_cast<char32_t>(by), TextEncoding::Utf8);
    if (raised) text.replace(at, d.length, *raised);
    return;
  }
  int raised = static_cast<std::uint8_t>(text[1]) + by;
  if (raised > 255) return;
  text[1] = static_cast<char>(raised);
}

// The characters of a table text; code page 437 keeps its control bytes, whose
// glyphs only the screen shows.
std::u32string charactersOf(std::string_view text, TextEncoding encoding) {
  if (encoding != TextEncoding::Cp437) return decodeText(text, encoding);
  std::u32string characters;
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    characters += b < 0x80 ? static_cast<char32_t>(b) : cp437ToUnicode(b);
  }
  return characters;
}

// A two-byte entry's text in the encoding of the table the dump goes through:
// the entry may come from the other table's file. A text that encoding cannot
// write becomes the pair's tags, which insert back to the same bytes.
std::string pairTextFor(const MultiByteEntry& entry, TextEncoding encoding) {
  if (entry.encoding == encoding) return entry.text;
  if (!firstInvalidSequence(entry.text, entry.encoding)) {
    if (auto converted = encodeText(charactersOf(entry.text, entry.encoding), encoding)) return *converted;
  }
  const std::string hex = entry.hex + "    ";
  return "<$" + hex.substr(0, 2) + "><$" + hex.substr(2, 2) + ">";
}

class OutputBuffer {
 public:
  OutputBuffer(DumpOutput& output, std::size_t size)
      : output_(output), size_(std::max(size, 2 * kShortText)), buffer_(size_) {}

  void put(std::string_view text) {
    if (text.empty()) return;
    if (text.size() <= size_ - used_) {
      std::memcpy(buffer_.data() + used_, text.data(), text.size());
      used_ += text.size();
      return;
    }
    while (!text.empty()) {
      if (used_ == size_) makeRoom();
      std::size_t n = std::min(text.size(), size_ - used_);
      std::memcpy(buffer_.data() + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }

  void flush() {
    if (used_ > 0) output_.write(std::span(buffer_.data(), used_));
    used_ = 0;
  }

  // Writes the whole pages held and keeps the rest: the writes then cover whole
  // pages of the output file, which the system takes about twice as fast as
  // writes that begin and end inside pages.
  void makeRoom() {
    const std::size_t whole = used_ / kMemoryPageBytes * kMemoryPageBytes;
    if (whole == 0 || size_ < 2 * kMemoryPageBytes) {
      flush();
      return;
    }
    output_.write(std::span(buffer_.data(), whole));
    std::memmove(buffer_.data(), buffer_.data() + whole, used_ - whole);
    used_ -= whole;
  }

  // Direct access for the hot loop.
  std::uint8_t* cursor() { return buffer_.data() + used_; }
  std::uint8_t* end() { return buffer_.data() + size_; }
  void advanceTo(std::uint8_t* cursor) { used_ = static_cast<std::size_t>(cursor - buffer_.data()); }

 private:
  DumpOutput& output_;
  std::size_t size_;
  AlignedBuffer buffer_;
  std::size_t used_ = 0;
};

// A window of ROM bytes read in large blocks. Reads only move forward.
class RomWindow {
 public:
  RomWindow(ByteStore& rom, std::size_t block) : rom_(rom), block_(std::max<std::size_t>(block, 1)) {}

  std::uint8_t at(Position position, Position stretchEnd) {
    if (!contains(position)) load(position, stretchEnd);
    return data_.data()[static_cast<std::size_t>(position - start_)];
  }
  bool contains(Position position) const {
    return position >= start_ && static_cast<std::uint64_t>(position - start_) < length_;
  }
  // Reads from position on: a block, but no more than the rest of the stretch
  // needs, so a short dump of a large ROM reads little. The read starts at the
  // page that holds position when the block has room for that page.
  void load(Position position, Position stretchEnd) {
    start_ = block_ >= 2 * kMemoryPageBytes ? pageStartOf(position) : position;
    const Position wanted = (position - start_) + std::max<Position>(stretchEnd - position + 1 + kUnitReach, 2);
    length_ = static_cast<std::size_t>(std::min<Position>(wanted, static_cast<Position>(block_)));
    data_.reserve(length_);
    rom_.readAt(start_, data_.first(length_));
  }
  std::size_t block() const { return block_; }
  Position start() const { return start_; }
  std::size_t length() const { return length_; }
  const std::uint8_t* data() const { return data_.data(); }

 private:
  ByteStore& rom_;
  std::size_t block_;
  AlignedBuffer data_;
  Position start_ = 0;
  std::size_t length_ = 0;
};

// A decoded text, with its first bytes padded for a fixed-size copy.
struct UnitText {
  std::array<std::uint8_t, kShortText> padded{};
  std::uint32_t length = 0;
  std::string_view text;

  void set(std::string_view t) {
    text = t;
    length = static_cast<std::uint32_t>(t.size());
    padded.fill(0);
    // An empty view may have no data pointer, which memcpy must not be given.
    if (!t.empty() && t.size() <= kShortText) std::memcpy(padded.data(), t.data(), t.size());
  }
};

// How a byte that begins a unit is decoded when no mark is pending.
enum class ByteKind : std::uint8_t {
  Text,     // its single text, or a pair's
  Control,  // a control code: its tag and its parameters' tags
  End,      // ends the string
  Mark,     // a mark code: left to the full steps
};

class DumpDecoder {
 public:
  DumpDecoder(const TableSet& tables, ByteStore& rom, DumpOutput& output, const DumpBuffers& buffers)
      : tables_(tables), window_(rom, buffers.readBlock), out_(output, buffers.outputBlock) {
    prepare();
  }

  void run(Position start, Position end) {
    Position s = start;
    while (s < end) {
      Position position = s;
      for (;;) {
        if (position > end) break;
        if (!pending_.one && !pending_.two && mode_ == DumpMode::Text) {
          position = runPlainUnits(position, end);
          if (position > end) break;
        }
        if (endCode_ && window_.at(position, end) == *endCode_) break;
        position = decodeUnit(position, end);
      }
      out_.put(kDumpStringEnd);
      s = position + 1;
    }
    out_.flush();
  }

 private:
  void prepare() {
    const TranslationTable& table = tables_.active();
    endCode_ = dumpEndCode(table);
    endUnit_.set(kDumpStringEnd);
    for (int v = 0; v < 256; ++v) {
      auto b = static_cast<std::uint8_t>(v);
      std::string hex = byteToHex(b);
      tags_[b] = hexTagOf(b);
      tagUnits_[b].set(tags_[b]);
      int slot = table.index.slotByHex[b];
      hasSingle_[b] = slot != 0;
      std::string_view text = slot != 0 ? std::string_view(table.singleText[slot])
                                        : (tables_.hideUnknownBytes ? std::string_view() : std::string_view(tags_[b]));
      if (hex == table.lineBreakHex1 || hex == table.lineBreakHex2) text = kDumpLineEnd;
      units_[b].set(text);

      controlParams_[b] = dumpControlParameters(tables_, b);
      const bool isMark = tables_.markCodesDefined && (v == tables_.markOneCode || v == tables_.markTwoCode);
      // The end code is tested before a unit begins, so it wins over the rest.
      kinds_[b] = endCode_ && b == *endCode_ ? ByteKind::End
                  : isMark                   ? ByteKind::Mark
                  : controlParams_[b] >= 0   ? ByteKind::Control
                                             : ByteKind::Text;
      markFollows_[b] = isMark && tables_.markFollowsCharacter;
    }
    pairUnits_.resize(static_cast<std::size_t>(tables_.multiScanCount()) + 1);
    pairTexts_.resize(pairUnits_.size());
    for (int j = 1; j <= tables_.multiScanCount(); ++j) {
      const auto at = static_cast<std::size_t>(j);
      pairTexts_[at] = pairTextFor(tables_.multiEntries[j], table.encoding);
      pairUnits_[at].set(pairTexts_[at]);
    }
    for (int first = 0; first < 256; ++first) {
      for (int second = 0; second < 256; ++second) {
        const auto b = static_cast<std::uint8_t>(first);
        const auto f = static_cast<std::uint8_t>(second);
        const std::size_t key = pairKey(b, f);
        if (!hasSingle_[b] && tables_.multiEntryForPair(b, f) != 0) pairBits_[key >> 6] |= std::uint64_t{1} << (key & 63);
      }
    }

    // The copy loop's tables. A byte's text of up to 7 bytes travels with its
    // length in the top byte; longer ones, pairs, control, end and mark codes and
    // units with a mark after them need a closer look. Pairs with short texts
    // are copied at once from a row of their first byte (row 0 holds none).
    pairRows_.assign(256, 0);
    for (int first = 0; first < 256; ++first) {
      const auto b = static_cast<std::uint8_t>(first);
      std::uint64_t word = 0;
      std::memcpy(&word, units_[b].padded.data(), kShortText - 1);
      unitWords_[b] = word | static_cast<std::uint64_t>(std::min<std::uint32_t>(units_[b].length, kShortText - 1)) << 56;
      const bool always = kinds_[b] != ByteKind::Text || units_[b].length > kShortText - 1;
      pairRowOf_[b] = 0;
      for (int second = 0; second < 256; ++second) {
        const auto f = static_cast<std::uint8_t>(second);
        const bool pair = startsPair(b, f);
        attention_[static_cast<std::size_t>(f) << 8 | b] = always || pair || markFollows_[f] ? 1 : 0;
        if (!pair || kinds_[b] != ByteKind::Text || markFollows_[f] || pairUnit(b, f).length > kShortText) continue;
        if (pairRowOf_[b] == 0) {
          pairRowOf_[b] = static_cast<std::uint32_t>(pairRows_.size());
          pairRows_.resize(pairRows_.size() + 256, 0);
        }
        pairRows_[pairRowOf_[b] + f] = static_cast<std::uint16_t>(tables_.multiEntryForPair(b, f));
      }
    }
    // Every byte a plain unit of one text byte: the dump is a byte map.
    byteMap_ = true;
    for (int b = 0; b < 256; ++b) {
      const auto v = static_cast<std::uint8_t>(b);
      byteMap_ = byteMap_ && units_[v].length == 1 && kinds_[v] == ByteKind::Text && !markFollows_[v] &&
                 pairRowOf_[v] == 0;
      mapped_[v] = units_[v].padded[0];
    }
    for (std::size_t key = 0; key < attention_.size() && byteMap_; ++key) byteMap_ = attention_[key] == 0;
    pairWords_.assign(pairUnits_.size(), 0);
    pairLengths_.assign(pairUnits_.size(), 0);
    for (std::size_t j = 0; j < pairUnits_.size(); ++j) {
      std::memcpy(&pairWords_[j], pairUnits_[j].padded.data(), kShortText);
      pairLengths_[j] = static_cast<std::uint8_t>(std::min<std::uint32_t>(pairUnits_[j].length, kShortText));
    }
  }

  static std::size_t pairKey(std::uint8_t first, std::uint8_t second) {
    return static_cast<std::size_t>(first) << 8 | second;
  }
  // The key of the byte at data + i and its follower: following * 256 + byte.
  static std::size_t keyAt(const std::uint8_t* data, std::size_t i) {
    return static_cast<std::size_t>(data[i + 1]) << 8 | data[i];
  }
  bool startsPair(std::uint8_t first, std::uint8_t second) const {
    const std::size_t key = pairKey(first, second);
    return (pairBits_[key >> 6] >> (key & 63)) & 1;
  }
  const UnitText& pairUnit(std::uint8_t first, std::uint8_t second) const {
    return pairUnits_[static_cast<std::size_t>(tables_.multiEntryForPair(first, second))];
  }
  static void copyShort(std::uint8_t*& o, const UnitText& unit) {
    std::memcpy(o, unit.padded.data(), kShortText);
    o += unit.length;
  }

  enum class RunEnd { Done, LongText, RareUnit };

  // Copies groups of eight single-byte units from index i on while a whole group
  // fits before runStop, and stops at the first unit that needs a closer look.
  // Returns the index it stopped at.
  //
  // A group reads all its table entries before it writes: the writes' places
  // depend on the texts' lengths, and reads between them were seen to wait for
  // them. So each length travels in its text's word, and a group with a special
  // unit is written whole; the cursor then keeps only the units before that one.
  static std::size_t copyPlainGroups(const std::uint8_t* __restrict data, std::size_t i, std::size_t runStop,
                                     const std::uint8_t* __restrict attention, const std::uint64_t* __restrict words,
                                     std::uint8_t*& out, bool& special) {
    constexpr std::size_t kGroup = 8;
    std::uint8_t* o = out;
    special = false;
    while (i + kGroup <= runStop) {
      unsigned mask = 0;
      std::uint64_t w[kGroup];
      for (std::size_t k = 0; k < kGroup; ++k) {
        mask |= static_cast<unsigned>(attention[static_cast<std::size_t>(data[i + k + 1]) << 8 | data[i + k]]) << k;
        w[k] = words[data[i + k]];
      }
      std::uint8_t* const groupStart = o;
      for (std::size_t k = 0; k < kGroup; ++k) {
        std::memcpy(o, &w[k], kShortText);
        o += w[k] >> 56;
      }
      if (mask == 0) {
        i += kGroup;
        continue;
      }
      const auto kept = static_cast<unsigned>(std::countr_zero(mask));
      o = groupStart;
      for (std::size_t k = 0; k < kGroup; ++k) o += k < kept ? w[k] >> 56 : 0;
      i += kept;
      special = true;
      break;
    }
    out = o;
    return i;
  }

  // The byte map's loop: eight bytes read and written as one word each.
  std::uint8_t* mapBytes(const std::uint8_t* __restrict data, std::size_t i, std::size_t stop,
                         std::uint8_t* __restrict o) const {
    // The k-th byte of a word read from memory is bits 8k up.
    static_assert(std::endian::native == std::endian::little);
    const std::uint8_t* map = mapped_.data();
    for (; i + 8 <= stop; i += 8, o += 8) {
      std::uint64_t in;
      std::memcpy(&in, data + i, 8);
      std::uint64_t word = 0;
      for (int k = 0; k < 8; ++k) word |= static_cast<std::uint64_t>(map[(in >> (8 * k)) & 0xFF]) << (8 * k);
      std::memcpy(o, &word, 8);
    }
    for (; i < stop; ++i) *o++ = map[data[i]];
    return o;
  }

  // The hot loop: copies units from index i on, each text as one 8-byte write,
  // until runStop or a unit it leaves to others (a long text, a mark, the end
  // code that closes the stretch, parameters past runStop). The caller leaves
  // room for 8 bytes per index up to runStop, and data[runStop] can be read.
  //
  // Eight single-byte units at a time read all their table entries before they
  // write: the writes' places depend on the texts' lengths and must not hold the
  // reads up. In a group with any other unit, the units before that one are
  // written, and that one is decoded on its own.
  RunEnd copyUnits(const std::uint8_t* data, std::size_t& index, std::size_t runStop, std::size_t lastStringStart,
                   std::uint8_t*& out) const {
    const std::uint8_t* attention = attention_.data();
    const UnitText* units = units_.data();
    std::size_t i = index;
    std::uint8_t* o = out;
    RunEnd why = RunEnd::Done;
    if (byteMap_) {
      out = mapBytes(data, i, runStop, o);
      index = runStop;
      return why;
    }
    for (;;) {
      bool found = false;
      i = copyPlainGroups(data, i, runStop, attention, unitWords_.data(), o, found);
      if (!found) {
        while (i < runStop && !attention[keyAt(data, i)]) {
          copyShort(o, units[data[i]]);
          ++i;
        }
        if (i >= runStop) break;
      }

      const std::uint8_t b = data[i];
      const std::uint8_t f = data[i + 1];
      if (const std::size_t j = pairRows_[pairRowOf_[b] + f]; j != 0) {
        std::memcpy(o, &pairWords_[j], kShortText);
        o += pairLengths_[j];
        i += 2;
        continue;
      }
      // The unit at i needs a closer look.
      const ByteKind kind = kinds_[b];
      if (kind == ByteKind::End) {
        // A string ends here; the next one begins at once unless the stretch ends.
        if (i >= lastStringStart) {
          why = RunEnd::RareUnit;
          break;
        }
        copyShort(o, endUnit_);
        ++i;
        continue;
      }
      if (kind == ByteKind::Mark || markFollows_[f]) {
        why = RunEnd::RareUnit;
        break;
      }
      const bool pair = startsPair(b, f);
      const std::size_t size = pair ? 2 : 1;
      if (kind == ByteKind::Control) {
        // The parameters follow the unit, after a pair's second byte too.
        const auto params = static_cast<std::size_t>(controlParams_[b]);
        if (i + size + params > runStop) {
          why = RunEnd::RareUnit;
          break;
        }
        if (!tables_.hideUnknownBytes) {
          copyShort(o, tagUnits_[b]);
          for (std::size_t k = 0; k < params; ++k) copyShort(o, tagUnits_[data[i + size + k]]);
        }
        i += size + params;
        continue;
      }
      const UnitText& unit = pair ? pairUnit(b, f) : units[b];
      if (unit.length > kShortText) {
        why = RunEnd::LongText;
        break;
      }
      copyShort(o, unit);
      i += size;
    }
    index = i;
    out = o;
    return why;
  }

  // Decodes the units that need none of the mark steps straight from the
  // window. Returns the position of the first unit it leaves to decodeUnit, or
  // one past the end.
  Position runPlainUnits(Position position, Position end) {
    for (;;) {
      if (!window_.contains(position) || !window_.contains(position + 1)) {
        if (window_.block() < 2) return position;
        window_.load(position, end);
      }
      const std::uint8_t* data = window_.data();
      const Position windowStart = window_.start();
      const auto length = static_cast<Position>(window_.length());
      // A unit may begin at index i while i <= end - windowStart and its
      // following byte is inside the window; an end code at index i lets the next
      // string begin only while i + 1 < end - windowStart.
      const auto stop = static_cast<std::size_t>(std::min(length - 1, end - windowStart + 1));
      const auto lastStringStart = static_cast<std::size_t>(std::clamp<Position>(end - windowStart - 1, 0, length));
      auto i = static_cast<std::size_t>(position - windowStart);
      bool rare = false;
      while (i < stop && !rare) {
        std::uint8_t* o = out_.cursor();
        const std::size_t room = static_cast<std::size_t>(out_.end() - o) / kShortText;
        if (room == 0) {
          out_.makeRoom();
          continue;
        }
        const RunEnd why = copyUnits(data, i, std::min(stop, i + room), lastStringStart, o);
        out_.advanceTo(o);
        if (why == RunEnd::RareUnit) rare = true;
        if (why == RunEnd::LongText) {
          const bool pair = startsPair(data[i], data[i + 1]);
          out_.put(pair ? pairUnit(data[i], data[i + 1]).text : units_[data[i]].text);
          i += pair ? 2 : 1;
        }
      }
      position = windowStart + static_cast<Position>(i);
      if (rare || position > end) return position;
    }
  }

  // One unit with every step, for the units the plain run leaves.
  Position decodeUnit(Position position, Position end) {
    const std::uint8_t current = window_.at(position, end);
    const std::uint8_t following = window_.at(position + 1, end);
    ++position;

    std::string_view unitText = units_[current].text;
    if (startsPair(current, following)) {
      unitText = pairUnit(current, following).text;
      ++position;
    }
    // A mark changes a copy; the tables' texts stay as they are.
    std::string raised;
    bool isRaised = false;
    auto raise = [&](int by) {
      if (!isRaised) raised.assign(unitText);
      isRaised = true;
      raiseSecondCharacter(raised, by, tables_.active().encoding);
      unitText = raised;
    };

    if (pending_.one) {
      raise(1);
      pending_.one = false;
      mode_ = DumpMode::Text;
    }
    if (pending_.two) {
      raise(2);
      pending_.two = false;
      mode_ = DumpMode::Text;
    }

    int paramCount = 0;
    if (controlParams_[current] >= 0) {
      mode_ = DumpMode::Control;
      paramCount = controlParams_[current];
    }

    const FollowingMarks marks = stepMarkCodes(tables_, current, following, pending_, mode_);
    if (marks.raiseOne) raise(1);
    if (marks.raiseTwo) raise(2);
    position += marks.taken;

    if (mode_ == DumpMode::Control) {
      if (!tables_.hideUnknownBytes) out_.put(tags_[current]);
      for (int k = 0; k < paramCount; ++k) {
        std::uint8_t parameter = window_.at(position, end);
        if (!tables_.hideUnknownBytes) out_.put(tags_[parameter]);
        ++position;
      }
      mode_ = DumpMode::Text;
    } else if (mode_ == DumpMode::Text) {
      out_.put(unitText);
    }
    return position;
  }

  const TableSet& tables_;
  RomWindow window_;
  OutputBuffer out_;

  std::optional<std::uint8_t> endCode_;
  std::array<std::string, 256> tags_;
  std::array<UnitText, 256> tagUnits_{};
  UnitText endUnit_;
  std::array<bool, 256> hasSingle_{};
  std::array<UnitText, 256> units_{};
  std::vector<UnitText> pairUnits_;  // by position in multiEntries
  std::vector<std::string> pairTexts_;  // their texts in the active table's encoding
  std::array<int, 256> controlParams_{};  // -1: not a control code
  std::array<ByteKind, 256> kinds_{};
  std::array<bool, 256> markFollows_{};  // a mark code that joins the unit before it
  // By pair key: the first byte starts a pair with the second.
  std::array<std::uint64_t, 1024> pairBits_{};
  // Per byte: its text of up to 7 bytes, with the length in the top byte.
  std::array<std::uint64_t, 256> unitWords_{};
  // By following byte * 256 + byte: the unit needs a closer look.
  std::array<std::uint8_t, 65536> attention_{};
  // pairRows_[pairRowOf_[b] + f]: the position in multiEntries of the pair b f
  // when the copy loop copies it at once, else 0.
  std::vector<std::uint16_t> pairRows_;
  std::array<std::uint32_t, 256> pairRowOf_{};
  std::vector<std::uint64_t> pairWords_;  // by position in multiEntries
  std::vector<std::uint8_t> pairLengths_;
  bool byteMap_ = false;
  std::array<std::uint8_t, 256> mapped_{};  // with byteMap_: each byte's text

  DumpMode mode_ = DumpMode::Text;
  PendingMarks pending_;
};

}  // namespace


void StoreDumpOutput::write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  store_.writeAt(next_, bytes);
  next_ += static_cast<Position>(bytes.size());
}

FollowingMarks stepMarkCodes(const TableSet& tables, std::uint8_t current, std::uint8_t following,
                             PendingMarks& pending, DumpMode& mode) {
  FollowingMarks marks;
  if (!tables.markCodesDefined) return marks;
  // A mark code raises the unit after it, or the one before it when it follows its character.
  auto step = [&](int code, bool& pendingMark, bool& raiseNow) {
    if (current == code) {
      pendingMark = true;
      mode = DumpMode::Nothing;
    }
    if (tables.markFollowsCharacter && following == code) {
      raiseNow = true;
      pendingMark = false;
      mode = DumpMode::Text;
      ++marks.taken;
    }
  };
  step(tables.markOneCode, pending.one, marks.raiseOne);
  step(tables.markTwoCode, pending.two, marks.raiseTwo);
  return marks;
}

std::optional<std::uint8_t> dumpEndCode(const TranslationTable& table) {
  if (table.endHex1 == "  ") return std::nullopt;
  std::uint64_t value = hexToNumber(table.endHex1);
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

int dumpControlParameters(const TableSet& tables, std::uint8_t byte) {
  if (byte == 0) return -1;
  for (int k = 1; k <= kControlCodeCapacity; ++k)
    if (tables.controlCodes[k].code == byte) return std::max(tables.controlCodes[k].paramCount, 0);
  return -1;
}

void decodeDump(const TableSet& tables, ByteStore& rom, Position start, Position end, DumpOutput& output,
                const DumpBuffers& buffers) {
  if (start >= end) return;
  // Checked before any arithmetic on them, so no far position overflows.
  if (start < 1) throw FatalError(fatal::kBadRecordNumber, "decodeDump");
  end = std::min(end, kFarthestPosition);
  if (tables.active().isTfs()) {
    decodeTfsDump(tables, rom, start, end, output, buffers);
    return;
  }
  auto decoder = std::make_unique<DumpDecoder>(tables, rom, output, buffers);
  decoder->run(start, end);
}

}  // namespace vexilor
