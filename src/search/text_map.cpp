#include "search/text_map.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <unordered_map>

#include "console/text_codec.h"
#include "tables/table_unit.h"

namespace vexilor {
namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 20;
constexpr int kLeastUnits = 4;
constexpr int kLeastDistinct = 3;
constexpr double kLeastLetterShare = 0.6;
constexpr double kMostClimbShare = 0.25;
constexpr double kMostRepeatShare = 0.3;
constexpr int kPaddingRepeat = 8;
constexpr Position kRegionGap = 16;
constexpr std::int64_t kTargetBlocks = 1024;

enum class UnitClass : std::uint8_t {
  Break,    // a byte without an entry: no text
  Neutral,  // line-break and end codes, texts without characters
  Blank,    // blanks only
  Symbol,   // digits and signs
  Letter,
};

// What a unit of the one unit rule is to the map: its kind and the text the page shows.
UnitClass classify(const TableSet& tables, const TableUnit& unit) {
  if (!unit.known()) return UnitClass::Break;
  if (unit.kind != UnitKind::Text && unit.kind != UnitKind::Linked) return UnitClass::Neutral;
  bool blank = true;
  bool empty = true;
  for (char32_t c : decodeText(unit.shown, tables.active().encoding)) {
    empty = false;
    if (c >= 0x80 || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) return UnitClass::Letter;
    if (c != U' ' && c != U'\t') blank = false;
  }
  if (empty) return UnitClass::Neutral;
  return blank ? UnitClass::Blank : UnitClass::Symbol;
}

// The run being read: its stretch and what its bytes look like.
struct Run {
  Position first = 0;
  Position last = 0;
  std::int64_t printable = 0;  // letters and symbols
  std::int64_t letters = 0;
  std::int64_t bytes = 0;
  std::int64_t climbs = 0;  // a byte one above the one before
  std::int64_t equal = 0;
  std::array<std::int64_t, 3> periodic{};  // a byte equal to the one 2, 3, 4 before
  std::bitset<256> distinct;
  // The text itself: from the first printable unit (or a line break) to the last
  // printable unit and the end code right after it; end codes, blanks and
  // padding before it, and line ends and blanks after it, are no text.
  Position firstText = 0;
  Position lastText = 0;
  Position endAfterText = 0;
};

class Mapper {
 public:
  Mapper(const TableSet& tables, std::int64_t romLength, std::int64_t blockSize) : tables_(tables), blockSize_(blockSize) {
    const TranslationTable& table = tables.active();
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      single_[byte] = classify(tables, classicTableUnit(tables, table, std::span(&byte, 1)));
      const int slot = TranslationTable::slotOf(byte);
      endCode_[byte] = slot == table.endSlot1 || slot == table.endSlot2;
      lineBreak_[byte] = slot == table.lineBreakSlot1 || slot == table.lineBreakSlot2;
    }
    for (std::size_t key = 0; key < 65536; ++key) {
      if (tables.multiByPair[key] == 0) continue;
      startsPair_[key >> 8] = true;
    }
    if (table.tfs) {
      for (const TfsTable& t : table.tfs->tables) {
        tfsClasses_.emplace_back(t.entries.size(), kNotClassed);
        for (const TfsEntry& e : t.entries)
          lookahead_ = std::max<std::size_t>(lookahead_, e.key.size() + static_cast<std::size_t>(std::max(e.count, 0)));
      }
    }
    map_.blockSize = blockSize;
    map_.blockShares.assign(static_cast<std::size_t>((romLength + blockSize - 1) / blockSize), 0.0);
  }

  TextMap run(ByteStore& rom, std::int64_t romLength, const ScanProgress& progress) {
    if (tables_.active().tfs) return runUnits(rom, romLength, progress);
    std::vector<std::uint8_t> buffer;
    Position position = 1;
    while (position <= romLength) {
      if (progress) progress(position);
      const auto count = static_cast<std::size_t>(std::min<Position>(static_cast<Position>(kReadBlock), romLength - position + 1));
      const bool partnerInside = position + static_cast<Position>(count) <= romLength;
      // The byte past the block is read only when it was read in.
      buffer.resize(count + 1);
      rom.readAt(position, std::span(buffer.data(), partnerInside ? count + 1 : count));
      std::size_t i = 0;
      while (i < count) {
        const std::uint8_t b = buffer[i];
        UnitClass kind = single_[b];
        std::size_t size = 1;
        if (startsPair_[b] && (i + 1 < count || partnerInside)) {
          if (const int entry = tables_.multiEntryForPair(b, buffer[i + 1]); entry != 0) {
            kind = pairClass(entry);
            size = 2;
          }
        }
        unit(position + static_cast<Position>(i), buffer.data() + i, size, kind, size == 1 && lineBreak_[b],
             size == 1 && endCode_[b]);
        i += size;
      }
      position += static_cast<Position>(i);
    }
    close();
    finishRegions();
    return std::move(map_);
  }

 private:
  // run through a TFS table: the reader's units, from one string to the next
  // as the dump reads them; each entry's class found once.
  TextMap runUnits(ByteStore& rom, std::int64_t romLength, const ScanProgress& progress) {
    TableUnitReader reader(tables_);
    std::vector<std::uint8_t> buffer;
    Position position = 1;
    while (position <= romLength) {
      if (progress) progress(position);
      const auto count =
          static_cast<std::size_t>(std::min<Position>(static_cast<Position>(kReadBlock), romLength - position + 1));
      // The bytes a unit begun in the block reads past it.
      const auto read = static_cast<std::size_t>(
          std::min<Position>(static_cast<Position>(count + lookahead_), romLength - position + 1));
      buffer.resize(read);
      rom.readAt(position, std::span(buffer));
      std::size_t i = 0;
      while (i < count) {
        const std::span<const std::uint8_t> bytes(buffer.data() + i, std::min(read - i, lookahead_));
        const TableUnit u = reader.next(bytes);
        const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(u.size), bytes.size());
        unit(position + static_cast<Position>(i), bytes.data(), size, entryClass(u), u.kind == UnitKind::LineBreak,
             u.kind == UnitKind::End);
        if (u.kind == UnitKind::End) reader.restart();
        i += size;
      }
      position += static_cast<Position>(i);
    }
    close();
    finishRegions();
    return std::move(map_);
  }

  UnitClass entryClass(const TableUnit& u) {
    if (u.entry == nullptr) return UnitClass::Break;
    std::int8_t& known = tfsClasses_[static_cast<std::size_t>(u.table)][static_cast<std::size_t>(u.entryIndex)];
    if (known == kNotClassed) known = static_cast<std::int8_t>(classify(tables_, u));
    return static_cast<UnitClass>(known);
  }

  UnitClass pairClass(int entry) {
    auto [it, fresh] = pairClasses_.try_emplace(entry, UnitClass::Break);
    if (fresh) {
      const MultiByteEntry& pair = tables_.multiEntries[entry];
      it->second = classify(tables_, TableUnit{2, UnitKind::Text, pair.text, pair.text});
    }
    return it->second;
  }

  // One unit of size bytes; lineBreak and end: a line-break or an end code.
  void unit(Position position, const std::uint8_t* bytes, std::size_t size, UnitClass kind, bool lineBreak,
            bool end) {
    if (kind == UnitClass::Break) {
      close();
      repeated_ = 0;
      return;
    }
    if (!open_) {
      run_ = Run{};
      run_.first = position;
      open_ = true;
    }
    // Text starts at a printable unit or a line break (a string may begin with
    // one); what came before it (end codes, blanks, padding) is judged no more.
    const bool printable = kind == UnitClass::Letter || kind == UnitClass::Symbol;
    if (run_.firstText == 0 && (printable || lineBreak)) {
      run_.firstText = position;
      run_.bytes = run_.climbs = run_.equal = 0;
      run_.periodic = {};
      run_.distinct.reset();
    }
    for (std::size_t k = 0; k < size; ++k) {
      const std::uint8_t b = bytes[k];
      repeated_ = run_.bytes > 0 && b == history_[0] ? repeated_ + 1 : 1;
      if (repeated_ >= kPaddingRepeat) {
        // Padding: the run ends before it (but for the end code of its last
        // string, which may be padding's first byte), and a new one may begin after it.
        const Position paddingStart = position + static_cast<Position>(k) - kPaddingRepeat + 1;
        run_.last = run_.endAfterText == paddingStart ? paddingStart : paddingStart - 1;
        if (run_.last >= run_.first) close();
        open_ = false;
        return;
      }
      if (run_.bytes >= 1) {
        run_.climbs += b == static_cast<std::uint8_t>(history_[0] + 1) ? 1 : 0;
        run_.equal += b == history_[0] ? 1 : 0;
      }
      for (std::size_t p = 0; p < 3; ++p)
        if (run_.bytes >= static_cast<std::int64_t>(p) + 2) run_.periodic[p] += b == history_[p + 1] ? 1 : 0;
      history_[3] = history_[2];
      history_[2] = history_[1];
      history_[1] = history_[0];
      history_[0] = b;
      ++run_.bytes;
      run_.distinct.set(b);
    }
    run_.last = position + static_cast<Position>(size) - 1;
    if (kind == UnitClass::Letter) ++run_.letters;
    if (printable) {
      ++run_.printable;
      run_.lastText = run_.last;
      run_.endAfterText = 0;
      atText_ = run_;
    } else if (end && run_.lastText != 0 && run_.lastText == position - 1) {
      run_.endAfterText = position + static_cast<Position>(size) - 1;
      atText_ = run_;
    }
  }

  // The first two tests count units and distinct bytes, the later ones compare neighbouring bytes.
  // A run of 9 bytes has 8 steps: 2 climbs pass (limit 0.25 * 8 = 2) and 3 fail, as do 3 repeats
  // (limit 2.4).
  bool isText(const Run& run) const {
    if (run.printable < kLeastUnits || static_cast<int>(run.distinct.count()) < kLeastDistinct) return false;
    if (static_cast<double>(run.letters) < kLeastLetterShare * static_cast<double>(run.printable)) return false;
    const auto steps = static_cast<double>(std::max<std::int64_t>(run.bytes - 1, 1));
    if (static_cast<double>(run.climbs) > kMostClimbShare * steps) return false;
    if (static_cast<double>(run.equal) > kMostRepeatShare * steps) return false;
    for (std::int64_t p : run.periodic)
      if (static_cast<double>(p) > kMostRepeatShare * steps) return false;
    return true;
  }

  void close() {
    if (!open_) return;
    open_ = false;
    // Judged as it stood at its text's end: padding and line ends after it are no text.
    if (run_.lastText == 0 || !isText(atText_)) return;
    // Padding that ended the run may have followed the text's last unit.
    run_.last = std::min(run_.last, std::max(run_.lastText, run_.endAfterText));
    run_.first = run_.firstText;
    if (run_.first == 0 || run_.first > run_.last) return;
    for (Position p = run_.first; p <= run_.last;) {
      const std::int64_t block = (p - 1) / blockSize_;
      const Position blockEnd = std::min<Position>((block + 1) * blockSize_, run_.last);
      if (static_cast<std::size_t>(block) < map_.blockShares.size())
        map_.blockShares[static_cast<std::size_t>(block)] +=
            static_cast<double>(blockEnd - p + 1) / static_cast<double>(blockSize_);
      p = blockEnd + 1;
    }
    const double score = static_cast<double>(run_.letters) * static_cast<double>(run_.letters) /
                         static_cast<double>(run_.printable);
    if (!map_.regions.empty() && run_.first - map_.regions.back().last <= kRegionGap) {
      TextRegion& region = map_.regions.back();
      region.last = run_.last;
      region.letters += run_.letters;
      region.score += score;
    } else {
      map_.regions.push_back({run_.first, run_.last, run_.letters, score});
    }
  }

  void finishRegions() {
    // Added fractions may round to slightly more than 1. The stable sort below keeps regions of
    // equal score in file order.
    for (double& share : map_.blockShares) share = std::min(share, 1.0);
    std::stable_sort(map_.regions.begin(), map_.regions.end(),
                     [](const TextRegion& a, const TextRegion& b) { return a.score > b.score; });
  }

  const TableSet& tables_;
  std::int64_t blockSize_;
  std::array<UnitClass, 256> single_{};
  std::array<bool, 256> startsPair_{};
  std::array<bool, 256> endCode_{};
  std::array<bool, 256> lineBreak_{};
  std::unordered_map<int, UnitClass> pairClasses_;
  static constexpr std::int8_t kNotClassed = -1;
  std::vector<std::vector<std::int8_t>> tfsClasses_;  // by table, by entry
  std::size_t lookahead_ = 1;  // TFS: the most bytes a unit reads
  TextMap map_;
  Run run_;
  Run atText_;  // run_ as it stood after its last printable unit or the end code after it
  bool open_ = false;
  int repeated_ = 0;
  // The last four bytes of the run, newest first; index p + 1 is the byte p + 2 places back.
  std::array<std::uint8_t, 4> history_{};
};

}  // namespace

// For 1048576 bytes the block doubles from 16 to 1024, as 1024 * 1024 is no longer below the
// length; one byte more gives 2048.
std::int64_t defaultMapBlock(std::int64_t length) {
  std::int64_t block = 16;
  while (block * kTargetBlocks < length) block *= 2;
  return block;
}

TextMap mapText(const TableSet& tables, ByteStore& rom, std::int64_t blockSize, const ScanProgress& progress) {
  const std::int64_t length = rom.length();
  if (blockSize <= 0) blockSize = defaultMapBlock(length);
  return Mapper(tables, length, blockSize).run(rom, length, progress);
}

}  // namespace vexilor
