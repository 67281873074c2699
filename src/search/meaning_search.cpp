#include "search/meaning_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "console/aligned_buffer.h"
#include "console/text_codec.h"
#include "search/meaning_prefilter.h"
#include "search/spelling_classes.h"
#include "tables/table_unit.h"

namespace vexilor {
namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 20;
// Holds the units of the longest text: each unit in it has at least one byte of it.
constexpr std::size_t kRingSize = 512;
static_assert(kRingSize > kMeaningTextLimit);
// Shares a word with the row offset in each transition, so it must be masked off before the offset
// is used as an index.
constexpr std::uint32_t kMatchFlag = std::uint32_t{1} << 31;

// The text as a string-matching automaton over whole units: for each state (the
// length of the text's longest prefix that the decoded text ends with) and each
// unit, the state after the unit's text and whether the text ends inside it.
// Units are the 256 single bytes, then the pairs that can be decoded.
class MeaningAutomaton {
 public:
  // Classic: units are the 256 single bytes, then the pairs that can be
  // decoded. TFS: the 256 "<$XX>" tags of a linked entry's parameter bytes,
  // a byte without an entry, then every entry of every table.
  MeaningAutomaton(const TableSet& tables, std::string_view text) : text_(text) {
    const TranslationTable& table = tables.active();
    if (table.tfs) {
      for (int b = 0; b < 256; ++b) addUnit(hexTagOf(static_cast<std::uint8_t>(b)), true, 1);
      addUnit({}, false, 1);
      for (const TfsTable& t : table.tfs->tables) {
        firstId_.push_back(static_cast<std::uint32_t>(texts_.size()));
        for (const TfsEntry& e : t.entries) {
          addUnit(e.shown, true, static_cast<std::uint8_t>(std::min<std::size_t>(e.key.size(), 255)));
          lookahead_ = std::max<std::size_t>(lookahead_, e.key.size() + static_cast<std::size_t>(std::max(e.count, 0)));
        }
      }
      buildTransitions();
      return;
    }
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      const TableUnit unit = classicTableUnit(tables, table, std::span(&byte, 1));
      addUnit(unit.text, unit.known(), 1);
    }
    std::vector<std::uint16_t> idOfEntry(static_cast<std::size_t>(tables.multiScanCount()) + 1, 0);
    for (std::size_t key = 0; key < 65536; ++key) {
      const int entry = tables.multiByPair[key];
      if (entry == 0) continue;
      auto& id = idOfEntry[static_cast<std::size_t>(entry)];
      if (id == 0) {
        id = static_cast<std::uint16_t>(texts_.size());
        addUnit(tables.multiEntries[entry].text, true, 2);
      }
      pairId_[key] = id;
      startsPair_[key >> 8] = true;
    }
    buildTransitions();
  }

  // TFS: the id of a unit the reader gave (a byte without an entry: kUnknownId).
  static constexpr std::uint32_t kUnknownId = 256;
  std::uint32_t idOf(const TableUnit& unit) const {
    if (unit.entry == nullptr) return kUnknownId;
    return firstId_[static_cast<std::size_t>(unit.table)] + static_cast<std::uint32_t>(unit.entryIndex);
  }
  // TFS: the id of the file's table's first entry.
  std::uint32_t idOf0() const { return firstId_.front(); }
  // TFS: the most bytes a unit takes, its parameters included.
  std::size_t lookahead() const { return lookahead_; }

  std::size_t units() const { return texts_.size(); }
  std::size_t length() const { return text_.size(); }
  bool startsPair(std::uint8_t b) const { return startsPair_[b]; }
  std::uint16_t pairId(std::uint8_t first, std::uint8_t second) const {
    return pairId_[static_cast<std::size_t>(first) << 8 | second];
  }
  const std::uint32_t* transitions() const { return transitions_.data(); }
  const std::uint8_t* sizes() const { return sizes_.data(); }
  const std::uint32_t* lengths() const { return lengths_.data(); }
  std::string_view unitText(std::size_t id) const { return texts_[id]; }
  std::uint8_t unitSize(std::size_t id) const { return sizes_[id]; }

  // The state after one byte of decoded text; length() means the text ends here.
  std::size_t step(std::size_t state, std::uint8_t c) const { return charStep_[state * 256 + c]; }
  // The state to go on from after the whole text was seen.
  std::size_t afterMatch() const { return failure_.back(); }

 private:
  void addUnit(std::string_view text, bool known, std::uint8_t size) {
    texts_.push_back(text);
    known_.push_back(known);
    sizes_.push_back(size);
    lengths_.push_back(known ? static_cast<std::uint32_t>(text.size()) : 0);
  }

  void buildTransitions() {
    const std::size_t m = text_.size();
    // failure_[i] is the length of the longest proper prefix of the text that also ends at i. For
    // "ABAB" it is 0, 0, 1, 2, so after a full match the search goes on from state 2 and finds
    // overlapping places too.
    failure_.assign(m, 0);
    for (std::size_t i = 1, k = 0; i < m; ++i) {
      while (k > 0 && text_[i] != text_[k]) k = failure_[k - 1];
      if (text_[i] == text_[k]) ++k;
      failure_[i] = k;
    }
    charStep_.assign(m * 256, 0);
    for (std::size_t s = 0; s < m; ++s) {
      for (int c = 0; c < 256; ++c) {
        if (static_cast<std::uint8_t>(text_[s]) == c) {
          charStep_[s * 256 + static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(s + 1);
        } else {
          // The row copied from belongs to a shorter prefix and is already filled. For "ABAB" in
          // state 3 an "A" does not fit; failure_[2] is 1, row 1 falls back to row 0, and the
          // result is state 1.
          charStep_[s * 256 + static_cast<std::size_t>(c)] =
              s == 0 ? 0 : charStep_[failure_[s - 1] * 256 + static_cast<std::size_t>(c)];
        }
      }
    }
    const std::size_t u = texts_.size();
    // Each entry holds the next state's row (state times the unit count) and the match flag.
    transitions_.assign(m * u, 0);
    for (std::size_t s = 0; s < m; ++s) {
      for (std::size_t id = 0; id < u; ++id) {
        std::size_t state = s;
        bool matched = false;
        // A byte without an entry drops whatever was matched so far. A known unit with empty text
        // leaves the state alone, so a match can run across it.
        if (!known_[id]) {
          state = 0;
        } else {
          for (char c : texts_[id]) {
            state = step(state, static_cast<std::uint8_t>(c));
            if (state == m) {
              matched = true;
              // Falling back at once keeps the stored state below m, so there is always a row for
              // it.
              state = afterMatch();
            }
          }
        }
        transitions_[s * u + id] = static_cast<std::uint32_t>(state * u) | (matched ? kMatchFlag : 0);
      }
    }
  }

  std::string text_;
  std::vector<std::string_view> texts_;
  std::vector<bool> known_;
  std::vector<std::uint8_t> sizes_;
  std::vector<std::uint32_t> lengths_;
  std::array<bool, 256> startsPair_{};
  std::vector<std::uint16_t> pairId_ = std::vector<std::uint16_t>(65536, 0);
  std::vector<std::uint32_t> firstId_;  // TFS: each table's first entry's id
  std::size_t lookahead_ = 1;
  std::vector<std::size_t> failure_;
  std::vector<std::uint16_t> charStep_;
  std::vector<std::uint32_t> transitions_;
};

// A unit that holds at least one byte of decoded text, and where its text
// begins in the decoded stream.
struct RingEntry {
  Position position = 0;
  // Counted in bytes of decoded text, not in whole characters.
  std::int64_t firstCharacter = 0;
  std::uint32_t id = 0;
};

// Whether offset falls on a character boundary, decoding from the start of the unit's text. With
// two double-byte characters, offset 2 does and offset 1 does not. Each step advances by at least
// one byte, so the loop ends even on a decoded length of 0.
bool startsCharacter(std::string_view text, std::size_t offset, TextEncoding encoding) {
  std::size_t at = 0;
  while (at < offset) {
    const DecodedCharacter c = decodeCharacter(text.substr(at), encoding);
    at += std::max<std::size_t>(c.length, 1);
  }
  return at == offset;
}

class MeaningScanner {
 public:
  MeaningScanner(const TableSet& tables, std::string_view text, Position from, const MeaningHitReceiver& onHit)
      : automaton_(tables, text),
        checkCharacters_(tables.active().encoding == TextEncoding::ShiftJis),
        encoding_(tables.active().encoding),
        from_(from),
        onHit_(onHit) {
    if (tables.active().tfs) {
      reader_.emplace(tables);
      probe_.emplace(tables);
      own_ = &tables.active().tfs->tables.front();
      lookahead_ = automaton_.lookahead();
    }
  }

  // With a prefilter, the automaton runs only over the stretch before each of
  // its positions; without, over every unit.
  void run(ByteStore& rom, Position decodeStart, Position last, const ScanProgress& progress,
           MeaningPrefilter* prefilter, const SpellingClasses* classes) {
    const std::size_t reach = classes != nullptr ? classes->reach(automaton_.length()) : 0;
    if (classes != nullptr && classes->hasEmpty) emptyStarts_ = classes->emptyStarts;
    hasEmpty_ = classes != nullptr && classes->hasEmpty;
    last_ = last;
    begin_ = std::max<Position>(decodeStart, 1);
    position_ = begin_;
    // A short stretch needs less than a whole block.
    const auto stretch = static_cast<Position>(roundUpToPage(static_cast<std::size_t>(last - pageStartOf(begin_) + 1)));
    const auto blockBytes = static_cast<std::size_t>(std::min(static_cast<Position>(kScanBlockBytes), stretch));
    AlignedBuffer buffer(kHead + blockBytes + 64);
    std::uint8_t* const block = buffer.data() + kHead;
    // The last chunk's test reads a little past the bytes read.
    std::memset(block + blockBytes, 0, 64);
    // Room for every position of one scan call (a block and the few bytes carried).
    std::vector<std::uint32_t> found(prefilter != nullptr ? std::min(MeaningPrefilter::kOutRoom, blockBytes + 256)
                                                          : 0);
    Position readFrom = pageStartOf(begin_);
    Position tested = begin_;  // the first position the prefilter has not seen
    std::size_t carried = 0;
    while (tested <= last && !stopped_) {
      if (progress) progress(std::max(readFrom, begin_));
      const auto count =
          static_cast<std::size_t>(std::min<Position>(static_cast<Position>(blockBytes), last - readFrom + 1));
      rom.readAt(readFrom, std::span(block, count));
      const std::uint8_t* const data = block - carried;
      const Position dataStart = readFrom - static_cast<Position>(carried);
      const Position dataEnd = readFrom + static_cast<Position>(count) - 1;
      // Each position tested has the byte after it here, a pair's partner, unless it is the last.
      std::size_t chunks = 0;
      std::uint64_t lastValid = ~std::uint64_t{0};
      if (dataEnd == last) {
        const auto n = static_cast<std::size_t>(last - tested + 1);
        chunks = (n + 63) / 64;
        if (n % 64 != 0) lastValid = (std::uint64_t{1} << (n % 64)) - 1;
      } else {
        // And the bytes the longest unit at it reads.
        const Position reading = static_cast<Position>(lookahead_) - 2;
        chunks = dataEnd - tested > reading ? static_cast<std::size_t>(dataEnd - tested - reading) / 64 : 0;
      }
      if (prefilter == nullptr) {
        if (chunks > 0) advance(data, dataStart, std::min(last, tested + static_cast<Position>(64 * chunks) - 1));
      } else {
        for (std::size_t done = 0; done < chunks && !stopped_;) {
          const Position base = tested + static_cast<Position>(64 * done);
          std::size_t hits = 0;
          done += prefilter->scan(data + (base - dataStart), chunks - done, lastValid, found.data(), hits);
          for (std::size_t h = 0; h < hits && !stopped_; ++h)
            verify(rom, data, dataStart, base + static_cast<Position>(found[h]), reach);
        }
      }
      tested += static_cast<Position>(64 * chunks);
      if (tested > last) break;
      // The bytes not tested yet and some before them go in front of the next block.
      const Position keepFrom = std::max(dataStart, tested - static_cast<Position>(kHistory));
      carried = static_cast<std::size_t>(dataEnd - keepFrom + 1);
      std::memmove(block - carried, data + (keepFrom - dataStart), carried);
      readFrom = dataEnd + 1;
    }
  }

 private:
  // Bytes kept before the untested ones: the walk back to a unit boundary
  // rarely goes further, and when it does the bytes are read again.
  static constexpr std::size_t kHistory = 4096;
  static constexpr std::size_t kHead = 2 * kHistory;

  // The unit holding the text's last byte may begin at end: decodes from a
  // unit boundary at or before the first unit a place ending there can begin
  // in, through end. That unit is at most reach bytes before end, or before
  // the earliest unit with an empty text the place may pass over: each such
  // unit is at most reach bytes before the next, so the bound walks down
  // through windows of reach bytes while each holds a byte that may begin one.
  // Where the units begin is decided by the bytes before them (a pair or not),
  // so the automaton goes on from where it stopped, or starts afresh at a byte
  // that no pair spans into: one that does not form a pair with the byte
  // before it.
  void verify(ByteStore& rom, const std::uint8_t* data, Position dataStart, Position end, std::size_t reach) {
    const auto span = static_cast<Position>(reach);
    Position bound = end;
    while (hasEmpty_ && bound - span > position_ && bound - span > begin_) {
      if (bound - span < dataStart) {
        advanceByReading(rom, end);
        return;
      }
      Position y = bound - span;
      while (y < bound && !classHas(emptyStarts_, data[y - dataStart])) ++y;
      if (y == bound) break;
      bound = y;
    }
    const Position target = std::max(begin_, bound - span);
    if (target > position_) {
      Position q = target;
      while (q > position_ && q > begin_ && q > dataStart && unitSpansInto(data, dataStart, q)) --q;
      if (q > position_) {
        if (q == begin_ || q > dataStart) {
          // Nothing before q can begin a place that ends at end or later, and
          // places that end earlier were found at earlier positions.
          position_ = q;
          row_ = 0;
          if (reader_) reader_->restart();
        } else {
          // Pairs all the way back through the bytes at hand: decode from where the automaton stopped.
          advanceByReading(rom, end);
          return;
        }
      }
    }
    advance(data, dataStart, end);
  }

  // Whether a unit that begins before at may take at's byte too, so that at
  // need not begin one: a pair of the byte before and it, or (TFS, without
  // switches, where each place reads alike whatever came before) a unit that
  // begins at one of the bytes before it, as far back as the longest unit
  // reaches, and takes more bytes than are between. Bytes not at hand count
  // as such a unit.
  bool unitSpansInto(const std::uint8_t* data, Position dataStart, Position at) {
    if (!probe_) return automaton_.pairId(data[at - 1 - dataStart], data[at - dataStart]) != 0;
    const Position reach = static_cast<Position>(lookahead_);
    for (Position j = at - 1; j > at - reach && j >= begin_; --j) {
      if (j < dataStart) return true;
      const auto available = static_cast<std::size_t>(std::min<Position>(reach, last_ - j + 1));
      probe_->restart();
      const TableUnit unit = probe_->next(std::span(data + (j - dataStart), available));
      if (j + unit.size > at) return true;
    }
    return false;
  }

  // Decodes the units that begin from position_ to until; data holds the bytes
  // from dataStart through until + 1 (or last), TFS through the bytes the
  // longest unit at until reads.
  void advance(const std::uint8_t* data, Position dataStart, Position until) {
    if (reader_) {
      advanceUnits(data, dataStart, until);
      return;
    }
    const std::uint32_t* transitions = automaton_.transitions();
    const std::uint8_t* sizes = automaton_.sizes();
    const std::uint32_t* lengths = automaton_.lengths();
    std::uint32_t row = row_;
    Position position = position_;
    while (position <= until) {
      const std::uint8_t* p = data + (position - dataStart);
      const std::uint8_t b = p[0];
      std::uint32_t id = b;
      if (automaton_.startsPair(b) && position < last_) {
        if (const std::uint16_t pair = automaton_.pairId(b, p[1]); pair != 0) id = pair;
      }
      const std::uint32_t next = transitions[row + id];
      RingEntry& entry = ring_[ringNext_ & (kRingSize - 1)];
      entry.position = position;
      entry.firstCharacter = characters_;
      entry.id = id;
      ringNext_ += lengths[id] != 0 ? 1 : 0;
      if (next & kMatchFlag) {
        reportEnds(row / static_cast<std::uint32_t>(automaton_.units()), id, position + sizes[id]);
        if (stopped_) break;
      }
      characters_ += lengths[id];
      row = next & ~kMatchFlag;
      position += sizes[id];
    }
    row_ = row;
    position_ = position;
  }

  // advance through a TFS table: the reader's units, a linked entry's label
  // and then the tag of each of its parameter bytes; an end token starts the
  // next string in the file's own table, as in the dump. While no switch is
  // taken, keys of one and two bytes come straight from the file's table's
  // index, as the reader would read them.
  void advanceUnits(const std::uint8_t* data, Position dataStart, Position until) {
    const std::uint32_t* transitions = automaton_.transitions();
    const std::uint32_t* lengths = automaton_.lengths();
    const auto units = static_cast<std::uint32_t>(automaton_.units());
    const std::int32_t* shortKeys = own_->shortKeys.empty() ? nullptr : own_->shortKeys.data();
    const TfsTable::Unit* packedUnits = own_->units.data();
    const std::uint32_t ownFirst = automaton_.idOf0();
    std::uint32_t row = row_;
    Position position = position_;
    while (position <= until && !stopped_) {
      const auto available =
          static_cast<std::size_t>(std::min<Position>(static_cast<Position>(lookahead_), last_ - position + 1));
      const std::uint8_t* p = data + (position - dataStart);
      std::uint32_t id = MeaningAutomaton::kUnknownId;
      int size = 1;
      int parameters = 0;
      bool ends = false;
      bool quick = false;
      if (shortKeys != nullptr && available >= 2 && !reader_->switched()) {
        const std::int32_t found = shortKeys[static_cast<std::size_t>(p[0]) << 8 | p[1]];
        if (found == -1) {
          quick = true;
        } else if (found >= 0) {
          const TfsTable::Unit& packed = packedUnits[found >> 1];
          if (packed.kind != TfsKind::Switch) {
            quick = true;
            id = ownFirst + static_cast<std::uint32_t>(found >> 1);
            size = 1 + (found & 1);
            if (packed.kind == TfsKind::Linked) parameters = packed.count;
            ends = packed.kind == TfsKind::End;
          }
        }
      }
      if (!quick) {
        const TableUnit unit = reader_->next(std::span(p, available));
        id = automaton_.idOf(unit);
        size = unit.size - unit.parameters;
        parameters = unit.parameters;
        ends = unit.kind == UnitKind::End;
      }
      const Position end = std::min<Position>(position + size + parameters, last_ + 1);
      auto feed = [&](std::uint32_t unitId) {
        const std::uint32_t next = transitions[row + unitId];
        RingEntry& entry = ring_[ringNext_ & (kRingSize - 1)];
        entry.position = position;
        entry.firstCharacter = characters_;
        entry.id = unitId;
        ringNext_ += lengths[unitId] != 0 ? 1 : 0;
        if (next & kMatchFlag) reportEnds(row / units, unitId, end);
        characters_ += lengths[unitId];
        row = next & ~kMatchFlag;
      };
      feed(id);
      for (auto k = static_cast<std::size_t>(size);
           k < std::min(available, static_cast<std::size_t>(size + parameters)) && !stopped_; ++k)
        feed(p[k]);
      if (ends) reader_->restart();
      position = end;
    }
    row_ = row;
    position_ = position;
  }

  // advance through until, over bytes read for it.
  void advanceByReading(ByteStore& rom, Position until) {
    std::vector<std::uint8_t> bytes;
    while (position_ <= until && !stopped_) {
      const Position stop = std::min(until, position_ + static_cast<Position>(kReadBlock) - 1);
      const Position readEnd = std::min(last_, stop + static_cast<Position>(lookahead_) - 1);
      bytes.resize(static_cast<std::size_t>(readEnd - position_ + 1));
      rom.readAt(position_, std::span(bytes));
      advance(bytes.data(), position_, stop);
    }
  }

  // The text ends once or more inside the unit just entered into the ring.
  void reportEnds(std::size_t state, std::uint32_t id, Position end) {
    const RingEntry& current = ring_[(ringNext_ - 1) & (kRingSize - 1)];
    const std::string_view unitText = automaton_.unitText(id);
    const auto m = static_cast<std::int64_t>(automaton_.length());
    for (std::size_t k = 0; k < unitText.size(); ++k) {
      state = automaton_.step(state, static_cast<std::uint8_t>(unitText[k]));
      if (state != automaton_.length()) continue;
      state = automaton_.afterMatch();
      const std::int64_t firstCharacter = current.firstCharacter + static_cast<std::int64_t>(k) - m + 1;
      const RingEntry* start = &current;
      for (std::size_t back = 1; start->firstCharacter > firstCharacter; ++back)
        start = &ring_[(ringNext_ - 1 - back) & (kRingSize - 1)];
      if (checkCharacters_ &&
          !startsCharacter(automaton_.unitText(start->id),
                           static_cast<std::size_t>(firstCharacter - start->firstCharacter), encoding_))
        continue;
      if (start->position < from_ || start->position == lastReported_) continue;
      lastReported_ = start->position;
      if (!onHit_(MeaningHit{start->position, end})) {
        stopped_ = true;
        return;
      }
    }
  }

  MeaningAutomaton automaton_;
  bool checkCharacters_;
  TextEncoding encoding_;
  Position from_;
  const MeaningHitReceiver& onHit_;
  std::array<RingEntry, kRingSize> ring_{};
  std::size_t ringNext_ = 0;
  std::int64_t characters_ = 0;
  Position lastReported_ = 0;
  bool stopped_ = false;
  Position begin_ = 1;
  Position last_ = 0;
  bool hasEmpty_ = false;
  ByteClass emptyStarts_{};
  std::optional<TableUnitReader> reader_;  // TFS: the units, and a probe of one place
  std::optional<TableUnitReader> probe_;
  const TfsTable* own_ = nullptr;  // the file's table
  std::size_t lookahead_ = 2;  // the most bytes a unit reads
  Position position_ = 1;  // where the next unit begins
  std::uint32_t row_ = 0;  // the automaton's state there (times the unit count)
};

}  // namespace

void findEveryMeaning(const TableSet& tables, ByteStore& rom, std::string_view text, Position decodeStart,
                      Position from, Position last, const MeaningHitReceiver& onHit, const ScanProgress& progress) {
  if (text.empty() || text.size() > kMeaningTextLimit || decodeStart > last) return;
  // Large tables: keep the automaton off the stack.
  auto scanner = std::make_unique<MeaningScanner>(tables, text, from, onHit);
  // A TFS table that switches reads a place by what came before it: no
  // place can be decoded afresh, so every unit is.
  if (!spellingUnitsHoldEveryReading(tables)) {
    scanner->run(rom, decodeStart, last, progress, nullptr, nullptr);
    return;
  }
  const SpellingClasses classes = buildSpellingClasses(tableUnits(tables), text);
  MeaningPrefilter prefilter(classes);
  scanner->run(rom, decodeStart, last, progress, &prefilter, &classes);
}

void findEveryMeaningUnfiltered(const TableSet& tables, ByteStore& rom, std::string_view text,
                                Position decodeStart, Position from, Position last, const MeaningHitReceiver& onHit) {
  if (text.empty() || text.size() > kMeaningTextLimit || decodeStart > last) return;
  auto scanner = std::make_unique<MeaningScanner>(tables, text, from, onHit);
  scanner->run(rom, decodeStart, last, {}, nullptr, nullptr);
}

std::optional<MeaningHit> findMeaning(const TableSet& tables, ByteStore& rom, std::string_view text,
                                      Position decodeStart, Position from, Position last,
                                      const ScanProgress& progress) {
  std::optional<MeaningHit> found;
  findEveryMeaning(
      tables, rom, text, decodeStart, from, last,
      [&](const MeaningHit& hit) {
        found = hit;
        // Returning false ends the scan, so the first hit is the one kept.
        return false;
      },
      progress);
  return found;
}

}  // namespace vexilor
