#include "insert/insert_encoder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>

#include "console/aligned_buffer.h"
#include "console/fatal.h"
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
  std::array<std::uint8_t, 256> single{};
  // The byte of a character that needs no look at what follows, else kSpecial:
  // one load per character on the fast path.
  static constexpr std::uint16_t kSpecial = 0x100;
  std::array<std::uint16_t, 256> plain{};
  std::vector<std::int16_t> pair = std::vector<std::int16_t>(65536, -1);  // byte, or -1
  // One character of several bytes, and pairs of characters with such a one.
  std::unordered_map<std::uint32_t, std::uint8_t> wide;
  std::unordered_map<std::string, std::uint8_t> widePairs;

  explicit EncodeMaps(const TableSet& tables)
      : encoding(tables.active().encoding), multiByte(encoding != TextEncoding::Cp437) {
    const TranslationTable& table = tables.active();
    single.fill(kUnknownByte);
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
    hasLineBreak = table.lineBreakSlot1 > 0;
    lineBreak = static_cast<std::uint8_t>(hexToNumber(table.lineBreakHex1));
    for (std::size_t c = 0; c < 256; ++c) {
      plain[c] = single[c];
      // A byte that is no character by itself starts a longer one, or an invalid sequence.
      const char byte = static_cast<char>(c);
      const DecodedCharacter d = decodeCharacter(std::string_view(&byte, 1), encoding);
      if (multiByte && !(d.valid && d.length == 1)) plain[c] = kSpecial;
    }
    plain[kLf] = kSpecial;
    plain[kTagStart] = kSpecial;
    // With a line-break code but no one-character text no slot is looked at, so
    // CR is just unknown (a table's "*" line always gives one such text).
    if (anyOneCharacterText || !hasLineBreak) plain[kCr] = kSpecial;
  }

  std::uint8_t wideByte(std::string_view character) const {
    const auto it = wide.find(wideKey(character));
    return it == wide.end() ? kUnknownByte : it->second;
  }
};

// The source through a window of large reads; every access leaves the position
// asked for and at least kLookahead bytes after it readable.
class SourceWindow {
 public:
  SourceWindow(ByteStore& store, Position last, std::size_t block)
      : store_(store), last_(last), block_(std::max<std::size_t>(block, 1)) {}

  // Bytes from position on; available receives how many the window holds.
  const std::uint8_t* at(Position position, std::size_t& available) {
    if (position < start_ || position + static_cast<Position>(kLookahead) >= start_ + static_cast<Position>(size_)) {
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
    size_ = static_cast<std::size_t>(wanted) + kLookahead;
    buffer_.reserve(size_);
    store_.readAt(start_, buffer_.first(size_));
  }

  ByteStore& store_;
  Position last_;
  std::size_t block_;
  AlignedBuffer buffer_;
  Position start_ = 0;
  std::size_t size_ = 0;
};

class Encoder {
 public:
  Encoder(const TableSet& tables, ByteStore& source, Position first, Position last, std::int64_t startOffset,
          const InsertBuffers& buffers)
      : tables_(tables),
        maps_(tables),
        window_(source, last, buffers.readBlock),
        sourceLength_(source.length()),
        first_(first),
        last_(last),
        startOffset_(startOffset),
        withPointers_(tables.pointerTableStart != 0),
        sink_(buffers.textSink),
        block_(std::max<std::size_t>(buffers.readBlock, 1)) {}

  InsertEncoding run() {
    InsertEncoding result;
    EncodedInsertion& out = result.insertion;
    out.firstPosition = first_;
    out.lastPosition = last_;
    out.startOffset = startOffset_;
    out.endPosition = first_;
    if (first_ >= last_) return result;

    if (withPointers_ && tables_.pointerOffset < 0) {
      refuse(result, InsertRefusalReason::NegativePointerOffset, first_, startOffset_);
      return result;
    }
    // A unit never writes more bytes than it reads, so the stretch's length bounds
    // the text; a sink takes it a block at a time, and a run between two hand-overs
    // never reaches past two blocks.
    const auto stretch = static_cast<std::size_t>(last_ - first_ + 1);
    const std::size_t bound = sink_ ? std::min(stretch, 2 * block_ + kLookahead) : stretch;
    text_.reserve(bound);
    adviseLargePages(text_.data(), bound);
    text_.resize(bound);
    if (withPointers_) addPointer(result, first_);

    Position position = first_;
    bool pairMode = false;
    while (position <= last_ && !result.refused()) {
      if (sink_ && written_ >= block_) handOver();
      std::size_t available = 0;
      const std::uint8_t* bytes = window_.at(position, available);
      if (!pairMode) {
        // Ordinary characters: one byte each, straight through the map.
        const std::size_t limit =
            std::min<std::size_t>(available - kLookahead, static_cast<std::size_t>(last_ - position + 1));
        std::uint8_t* target = text_.data() + written_;
        std::size_t run = 0;
        const std::uint16_t* plain = maps_.plain.data();
        while (run < limit) {
          const std::uint16_t byte = plain[bytes[run]];
          if (byte == EncodeMaps::kSpecial) break;
          target[run] = static_cast<std::uint8_t>(byte);
          ++run;
        }
        written_ += run;
        position += static_cast<Position>(run);
        if (run == limit) continue;
        bytes += run;
      }
      position = encodeUnit(result, bytes, position, pairMode);
      if (pairMode) position = encodePairs(position);
    }
    if (result.refused()) return result;

    if (sink_) handOver();
    out.textLength = static_cast<std::int64_t>(handedOver_ + written_);
    text_.resize(written_);
    out.text = std::move(text_);
    out.endPosition = position;
    if (withPointers_) {
      out.pointerTableStart = tables_.pointerTableStart;
      out.pointers = std::move(pointers_);
    }
    return result;
  }

 private:
  std::int64_t destinationOffset() const {
    return startOffset_ + static_cast<std::int64_t>(handedOver_ + written_);
  }

  void handOver() {
    if (written_ == 0) return;
    sink_(destinationOffset() - static_cast<std::int64_t>(written_), std::span(text_.data(), written_));
    handedOver_ += written_;
    written_ = 0;
  }

  void emit(std::uint8_t byte) {
    if (written_ == text_.size()) text_.resize(text_.size() * 2 + kLookahead);
    text_[written_++] = byte;
  }

  void refuse(InsertEncoding& result, InsertRefusalReason reason, Position position, std::int64_t offset) const {
    result.refusal = InsertRefusal{reason, position, offset, insertRefusalMessage(reason)};
  }

  void addPointer(InsertEncoding& result, Position position) {
    const std::int64_t offset = destinationOffset();
    if (const auto value = insertPointerValue(offset, startOffset_, tables_.pointerOffset))
      pointers_.push_back({offset, *value});
    else
      refuse(result, InsertRefusalReason::PointerTooFar, position, offset);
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

  // Where position stands in the text: lines counted by LF from the first
  // position on, columns in characters.
  void locate(Position position, InsertRefusal& refusal) {
    refusal.line = 1;
    refusal.column = 1;
    for (Position at = first_; at < position;) {
      std::size_t available = 0;
      const std::uint8_t* bytes = window_.at(at, available);
      if (bytes[0] == kLf) {
        ++refusal.line;
        refusal.column = 1;
      } else {
        ++refusal.column;
      }
      at += static_cast<Position>(decodeCharacter(viewOf(bytes, kLongestCharacter), maps_.encoding).length);
    }
  }

  void refuseInvalidSequence(InsertEncoding& result, Position position) {
    InsertRefusal place;
    locate(position, place);
    result.refusal = invalidSequenceRefusal(maps_.encoding, position, destinationOffset(), place.line, place.column);
  }

  // A character of an encoding with several bytes to some: its bytes stand at
  // `bytes`, with the window's lookahead after them.
  Position encodeCharacter(InsertEncoding& result, const std::uint8_t* bytes, Position position) {
    const DecodedCharacter d = decodeCharacter(viewOf(bytes, kLongestCharacter), maps_.encoding);
    if (!d.valid) {
      refuseInvalidSequence(result, position);
      return position + 1;
    }
    emit(d.length == 1 ? maps_.single[bytes[0]] : maps_.wideByte(viewOf(bytes, d.length)));
    return position + static_cast<Position>(d.length);
  }

  // One character (or tag) at position, whose bytes stand at `bytes` with the
  // lookahead after them. Returns the position after what it consumed.
  Position encodeUnit(InsertEncoding& result, const std::uint8_t* bytes, Position position, bool& pairMode) {
    const std::uint8_t unit = bytes[0];
    if (unit != kCr && unit != kLf && unit != kTagStart && maps_.multiByte) {
      return encodeCharacter(result, bytes, position);
    }
    ++position;
    if (unit == kCr && !maps_.hasLineBreak) return charactersOn(position, 1);
    if (unit == kCr && maps_.anyOneCharacterText) {
      emit(maps_.lineBreak);
      return charactersOn(position, 1);  // the character after a CR is skipped, whatever it is
    }
    if (unit == kLf) return position;
    if (unit != kTagStart) {
      emit(maps_.single[unit]);
      return position;
    }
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
        if (withPointers_ && sourceLength_ > position + 7) addPointer(result, position);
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
    while (position <= sourceLength_) {
      std::size_t available = 0;
      const std::uint8_t* bytes = window_.at(position, available);
      std::size_t length = 2;
      std::int16_t byte = -1;
      if (maps_.multiByte) {
        const DecodedCharacter first = decodeCharacter(viewOf(bytes, kLongestCharacter), maps_.encoding);
        const DecodedCharacter second =
            decodeCharacter(viewOf(bytes + first.length, kLongestCharacter), maps_.encoding);
        if (!first.valid || !second.valid) break;
        length = first.length + second.length;
      }
      if (length == 2) {
        byte = maps_.pair[static_cast<std::size_t>(bytes[0]) * 256 + bytes[1]];
      } else if (auto it = maps_.widePairs.find(std::string(viewOf(bytes, length))); it != maps_.widePairs.end()) {
        byte = it->second;
      }
      if (byte < 0) break;
      emit(static_cast<std::uint8_t>(byte));
      position += static_cast<Position>(length);
    }
    return position;
  }

  const TableSet& tables_;
  EncodeMaps maps_;
  SourceWindow window_;
  std::int64_t sourceLength_;
  Position first_;
  Position last_;
  std::int64_t startOffset_;
  bool withPointers_;
  std::vector<std::uint8_t> text_;
  std::function<void(std::int64_t, std::span<const std::uint8_t>)> sink_;
  std::size_t block_;
  std::size_t written_ = 0;     // bytes in text_
  std::size_t handedOver_ = 0;  // bytes given to the sink before them
  std::vector<InsertPointer> pointers_;
};

}  // namespace

std::optional<std::uint16_t> insertPointerValue(std::int64_t offset, std::int64_t startOffset,
                                                std::int64_t pointerOffset) {
  std::int64_t value = 0;
  if (pointerOffset == 0) {
    value = offset - startOffset;
    if (value >= kPointerRange) return std::nullopt;
  } else {
    // Reduced before subtracting: a table may give an offset near the 64-bit limits.
    value = (offset % kPointerRange - pointerOffset % kPointerRange) % kPointerRange;
    if (value < 0) value += kPointerRange;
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

InsertEncoding encodeInsertion(const TableSet& tables, ByteStore& source, Position first, Position last,
                               std::int64_t startOffset, const InsertBuffers& buffers) {
  // A table can name any address; past this no file reaches, and the offsets of
  // the bytes after it would leave the 64-bit range.
  if (startOffset >= kFarthestPosition) throw FatalError(fatal::kBadRecordNumber, kLocation);
  return Encoder(tables, source, first, last, startOffset, buffers).run();
}

Position lastTextPosition(ByteStore& file) {
  const std::int64_t length = file.length();
  if (length == 0) return 0;
  const std::uint8_t last = file.byteAt(length);
  return (last == kLf || last == kCr) ? length - 1 : length;
}

namespace {

InsertEncoding encodeTextOf(const TableSet& tables, ByteStore& source, std::int64_t startOffset,
                            const InsertBuffers& buffers) {
  const Position last = lastTextPosition(source);
  if (last == 1 && source.length() == 1) {
    // The encoder takes a stretch of one position as empty; a line feed behind
    // the one character, which encodes nothing, lets it through.
    MemoryStore one(std::vector<std::uint8_t>{source.byteAt(1), kLf});
    return encodeInsertion(tables, one, 1, 2, startOffset, buffers);
  }
  return encodeInsertion(tables, source, 1, last, startOffset, buffers);
}

}  // namespace

InsertEncoding encodeTextFile(const TableSet& tables, ByteStore& file, std::int64_t startOffset,
                              const InsertBuffers& buffers) {
  if (holdsCarriageReturn(file)) return encodeTextOf(tables, file, startOffset, buffers);
  LfAsCrLfSource source(file);
  return encodeTextOf(tables, source, startOffset, buffers);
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
  }
  return {};
}

}  // namespace vexilor
