#include "dump/dump_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "tables/hex_text.h"

namespace vexilor {
namespace {

// Texts up to this length are copied as one fixed-size block.
constexpr std::size_t kShortText = 8;
// How far past the stretch a unit usually reads: a pair, a mark, the parameters.
constexpr Position kUnitReach = 16;
// Keeps position arithmetic far from overflow; no dump gets this far.
constexpr Position kLastPosition = std::numeric_limits<Position>::max() / 4;

enum class OutputMode { Text, Control, Nothing };

// Raises the second character of text by `by`; a text too short for it, or a
// character that would pass 255, is left as it is.
void raiseSecondCharacter(std::string& text, int by) {
  if (text.size() < 2) return;
  int raised = static_cast<std::uint8_t>(text[1]) + by;
  if (raised > 255) return;
  text[1] = static_cast<char>(raised);
}

class OutputBuffer {
 public:
  OutputBuffer(DumpOutput& output, std::size_t size) : output_(output), buffer_(std::max(size, 2 * kShortText)) {}

  void put(std::string_view text) {
    while (!text.empty()) {
      if (used_ == buffer_.size()) flush();
      std::size_t n = std::min(text.size(), buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }

  void flush() {
    if (used_ > 0) output_.write(std::span(buffer_.data(), used_));
    used_ = 0;
  }

  // Direct access for the hot loop: room for at least kShortText bytes past the
  // cursor while cursor <= limit.
  std::uint8_t* cursor() { return buffer_.data() + used_; }
  std::uint8_t* limit() { return buffer_.data() + buffer_.size() - kShortText; }
  void advanceTo(std::uint8_t* cursor) { used_ = static_cast<std::size_t>(cursor - buffer_.data()); }

 private:
  DumpOutput& output_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
};

// A window of ROM bytes read in large blocks. Reads only move forward.
class RomWindow {
 public:
  RomWindow(ByteStore& rom, std::size_t block) : rom_(rom), block_(std::max<std::size_t>(block, 1)) {}

  std::uint8_t at(Position position, Position stretchEnd) {
    if (!contains(position)) load(position, stretchEnd);
    return data_[static_cast<std::size_t>(position - start_)];
  }
  bool contains(Position position) const {
    return position >= start_ && static_cast<std::uint64_t>(position - start_) < length_;
  }
  // Reads from position on: a block, but no more than the rest of the stretch
  // needs, so a short dump of a large ROM reads little.
  void load(Position position, Position stretchEnd) {
    Position wanted = std::max<Position>(stretchEnd - position + 1 + kUnitReach, 2);
    length_ = static_cast<std::size_t>(std::min<Position>(wanted, static_cast<Position>(block_)));
    if (data_.size() < length_) data_.resize(length_);
    start_ = position;
    rom_.readAt(position, std::span(data_.data(), length_));
  }
  std::size_t block() const { return block_; }
  Position start() const { return start_; }
  std::size_t length() const { return length_; }
  const std::uint8_t* data() const { return data_.data(); }

 private:
  ByteStore& rom_;
  std::size_t block_;
  std::vector<std::uint8_t> data_;
  Position start_ = 0;
  std::size_t length_ = 0;
};

// What one byte decodes to when it starts a unit that is not a pair.
struct ByteUnit {
  std::array<std::uint8_t, kShortText> padded{};
  std::uint32_t length = 0;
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
        if (!pendingMarkOne_ && !pendingMarkTwo_ && mode_ == OutputMode::Text) {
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
    const TranslationTable& table = tables_.active;
    endCode_ = dumpEndCode(table);
    for (int v = 0; v < 256; ++v) {
      auto b = static_cast<std::uint8_t>(v);
      std::string hex = byteToHex(b);
      int slot = table.index.slotByHex[b];
      hasSingle_[b] = slot != 0;
      std::string text = slot != 0 ? table.singleText[slot] : (tables_.hideUnknownBytes ? std::string() : dumpHexTag(b));
      if (hex == table.lineBreakHex1 || hex == table.lineBreakHex2) text = std::string(kDumpLineEnd);
      unitText_[b] = text;
      units_[b].length = static_cast<std::uint32_t>(text.size());
      if (text.size() <= kShortText) std::memcpy(units_[b].padded.data(), text.data(), text.size());

      controlParams_[b] = -1;
      if (b != 0) {
        for (int k = 1; k <= kControlCodeCapacity; ++k) {
          if (tables_.controlCodes[k].code == v) {
            controlParams_[b] = tables_.controlCodes[k].paramCount;
            break;
          }
        }
      }
      bool isMark = tables_.markCodesDefined && (v == tables_.markOneCode || v == tables_.markTwoCode);
      plainCurrent_[b] = !(controlParams_[b] >= 0 || isMark || (endCode_ && b == *endCode_));
      plainFollowing_[b] = !(isMark && tables_.markFollowsCharacter);
    }
    for (int first = 0; first < 256; ++first) {
      if (hasSingle_[static_cast<std::size_t>(first)]) continue;
      for (int second = 0; second < 256; ++second) {
        if (tables_.multiEntryForPair(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)) != 0) {
          std::size_t key = static_cast<std::size_t>(first) << 8 | static_cast<std::size_t>(second);
          pairBits_[key >> 6] |= std::uint64_t{1} << (key & 63);
        }
      }
    }
  }

  bool startsPair(std::uint8_t first, std::uint8_t second) const {
    std::size_t key = static_cast<std::size_t>(first) << 8 | second;
    return (pairBits_[key >> 6] >> (key & 63)) & 1;
  }

  // Decodes units that need none of the rare steps (no pending mark, no control
  // code, mark or end code, no mark after them) straight from the window. Returns
  // the position of the first unit it leaves to decodeUnit, or one past the end.
  Position runPlainUnits(Position position, Position end) {
    for (;;) {
      if (!window_.contains(position) || !window_.contains(position + 1)) {
        if (window_.block() < 2) return position;
        window_.load(position, end);
      }
      const std::uint8_t* data = window_.data();
      const Position windowStart = window_.start();
      // A unit may start at index i while i <= end - windowStart and its following
      // byte i + 1 is inside the window.
      const auto stop = static_cast<std::size_t>(
          std::min<Position>(static_cast<Position>(window_.length() - 1), end - windowStart + 1));
      auto i = static_cast<std::size_t>(position - windowStart);
      std::uint8_t* o = out_.cursor();
      std::uint8_t* limit = out_.limit();
      while (i < stop) {
        const std::uint8_t b = data[i];
        const std::uint8_t f = data[i + 1];
        if (!(plainCurrent_[b] & plainFollowing_[f])) break;
        if (startsPair(b, f)) {
          out_.advanceTo(o);
          out_.put(tables_.multiEntries[tables_.multiEntryForPair(b, f)].text);
          o = out_.cursor();
          limit = out_.limit();
          i += 2;
          continue;
        }
        const ByteUnit& unit = units_[b];
        if (unit.length <= kShortText) {
          if (o > limit) {
            out_.advanceTo(o);
            out_.flush();
            o = out_.cursor();
            limit = out_.limit();
          }
          std::memcpy(o, unit.padded.data(), kShortText);
          o += unit.length;
        } else {
          out_.advanceTo(o);
          out_.put(unitText_[b]);
          o = out_.cursor();
          limit = out_.limit();
        }
        ++i;
      }
      out_.advanceTo(o);
      position = windowStart + static_cast<Position>(i);
      if (i < stop || position > end) return position;
    }
  }

  // One unit with every step, for the units the plain run leaves.
  Position decodeUnit(Position position, Position end) {
    const std::uint8_t current = window_.at(position, end);
    const std::uint8_t following = window_.at(position + 1, end);
    ++position;

    std::string unitText;
    int pair = hasSingle_[current] ? 0 : tables_.multiEntryForPair(current, following);
    if (pair != 0) {
      unitText = tables_.multiEntries[pair].text;
      ++position;
    } else {
      unitText = unitText_[current];
    }

    if (pendingMarkOne_) {
      raiseSecondCharacter(unitText, 1);
      pendingMarkOne_ = false;
      mode_ = OutputMode::Text;
    }
    if (pendingMarkTwo_) {
      raiseSecondCharacter(unitText, 2);
      pendingMarkTwo_ = false;
      mode_ = OutputMode::Text;
    }

    int paramCount = 0;
    if (controlParams_[current] >= 0) {
      mode_ = OutputMode::Control;
      paramCount = controlParams_[current];
    }

    if (tables_.markCodesDefined) {
      const bool follows = tables_.markFollowsCharacter;
      if (current == tables_.markOneCode) {
        pendingMarkOne_ = true;
        mode_ = OutputMode::Nothing;
      }
      if (follows && following == tables_.markOneCode) {
        raiseSecondCharacter(unitText, 1);
        pendingMarkOne_ = false;
        mode_ = OutputMode::Text;
        ++position;
      }
      if (current == tables_.markTwoCode) {
        pendingMarkTwo_ = true;
        mode_ = OutputMode::Nothing;
      }
      if (follows && following == tables_.markTwoCode) {
        raiseSecondCharacter(unitText, 2);
        pendingMarkTwo_ = false;
        mode_ = OutputMode::Text;
        ++position;
      }
    }

    if (mode_ == OutputMode::Control) {
      if (!tables_.hideUnknownBytes) out_.put(dumpHexTag(current));
      for (int k = 0; k < paramCount; ++k) {
        std::uint8_t parameter = window_.at(position, end);
        if (!tables_.hideUnknownBytes) out_.put(dumpHexTag(parameter));
        ++position;
      }
      mode_ = OutputMode::Text;
    } else if (mode_ == OutputMode::Text) {
      out_.put(unitText);
    }
    return position;
  }

  const TableSet& tables_;
  RomWindow window_;
  OutputBuffer out_;

  std::optional<std::uint8_t> endCode_;
  std::array<bool, 256> hasSingle_{};
  std::array<std::string, 256> unitText_;
  std::array<ByteUnit, 256> units_{};
  std::array<int, 256> controlParams_{};
  std::array<std::uint8_t, 256> plainCurrent_{};
  std::array<std::uint8_t, 256> plainFollowing_{};
  std::array<std::uint64_t, 65536 / 64> pairBits_{};

  OutputMode mode_ = OutputMode::Text;
  bool pendingMarkOne_ = false;
  bool pendingMarkTwo_ = false;
};

}  // namespace

std::string dumpHexTag(std::uint8_t byte) { return "<$" + byteToHex(byte) + ">"; }

void StoreDumpOutput::write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  store_.writeAt(next_, bytes);
  next_ += static_cast<Position>(bytes.size());
}

std::optional<std::uint8_t> dumpEndCode(const TranslationTable& table) {
  if (table.endHex1 == "  ") return std::nullopt;
  std::uint64_t value = hexToNumber(table.endHex1);
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

void decodeDump(const TableSet& tables, ByteStore& rom, Position start, Position end, DumpOutput& output,
                const DumpBuffers& buffers) {
  if (start >= end) return;
  end = std::min(end, kLastPosition);
  auto decoder = std::make_unique<DumpDecoder>(tables, rom, output, buffers);
  decoder->run(start, end);
}

}  // namespace vexilor
