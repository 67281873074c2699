#include "search/meaning_search.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "console/text_codec.h"

namespace vexilor {
namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 20;
// Holds the units of the longest text: each unit in it has at least one byte of it.
constexpr std::size_t kRingSize = 512;
static_assert(kRingSize > kMeaningTextLimit);
constexpr std::uint32_t kMatchFlag = std::uint32_t{1} << 31;

// The text as a string-matching automaton over whole units: for each state (the
// length of the text's longest prefix that the decoded text ends with) and each
// unit, the state after the unit's text and whether the text ends inside it.
// Units are the 256 single bytes, then the pairs that can be decoded.
class MeaningAutomaton {
 public:
  MeaningAutomaton(const TableSet& tables, std::string_view text) : text_(text) {
    for (int b = 0; b < 256; ++b) {
      const PageUnit unit = pageUnit(tables, static_cast<std::uint8_t>(b), std::nullopt);
      addUnit(unit.text, unit.known, 1);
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
        if (!known_[id]) {
          state = 0;
        } else {
          for (char c : texts_[id]) {
            state = step(state, static_cast<std::uint8_t>(c));
            if (state == m) {
              matched = true;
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
  std::vector<std::size_t> failure_;
  std::vector<std::uint16_t> charStep_;
  std::vector<std::uint32_t> transitions_;
};

// A unit that holds at least one byte of decoded text, and where its text
// begins in the decoded stream.
struct RingEntry {
  Position position = 0;
  std::int64_t firstCharacter = 0;
  std::uint32_t id = 0;
};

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
        onHit_(onHit) {}

  void run(ByteStore& rom, Position decodeStart, Position last, const ScanProgress& progress) {
    std::vector<std::uint8_t> buffer;
    const std::uint32_t* transitions = automaton_.transitions();
    const std::uint8_t* sizes = automaton_.sizes();
    const std::uint32_t* lengths = automaton_.lengths();
    std::uint32_t row = 0;
    Position position = std::max<Position>(decodeStart, 1);
    while (position <= last && !stopped_) {
      if (progress) progress(position);
      const auto starts = static_cast<std::size_t>(std::min<Position>(static_cast<Position>(kReadBlock), last - position + 1));
      // One byte more, the partner of a pair that begins at the block's last byte.
      const bool partnerInside = position + static_cast<Position>(starts) <= last;
      buffer.resize(starts + 1);
      rom.readAt(position, std::span(buffer.data(), partnerInside ? starts + 1 : starts));
      const std::uint8_t* data = buffer.data();
      const std::size_t pairLimit = partnerInside ? starts : starts - 1;
      std::size_t i = 0;
      while (i < starts) {
        const std::uint8_t b = data[i];
        std::uint32_t id = b;
        if (automaton_.startsPair(b) && i < pairLimit) {
          if (const std::uint16_t pair = automaton_.pairId(b, data[i + 1]); pair != 0) id = pair;
        }
        const std::uint32_t next = transitions[row + id];
        RingEntry& entry = ring_[ringNext_ & (kRingSize - 1)];
        entry.position = position + static_cast<Position>(i);
        entry.firstCharacter = characters_;
        entry.id = id;
        ringNext_ += lengths[id] != 0 ? 1 : 0;
        if (next & kMatchFlag) {
          reportEnds(row / static_cast<std::uint32_t>(automaton_.units()), id);
          if (stopped_) return;
        }
        characters_ += lengths[id];
        row = next & ~kMatchFlag;
        i += sizes[id];
      }
      position += static_cast<Position>(i);
    }
  }

 private:
  // The text ends once or more inside the unit just entered into the ring.
  void reportEnds(std::size_t state, std::uint32_t id) {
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
      if (!onHit_(MeaningHit{start->position, current.position + automaton_.unitSize(id)})) {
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
};

}  // namespace

PageUnit pageUnit(const TableSet& tables, std::uint8_t byte, std::optional<std::uint8_t> following) {
  if (following) {
    if (const int entry = tables.multiEntryForPair(byte, *following); entry != 0)
      return PageUnit{2, tables.multiEntries[entry].text, true};
  }
  const TranslationTable& table = tables.active();
  const int slot = TranslationTable::slotOf(byte);
  const bool code = table.isLineBreak(byte) || table.isEndCode(byte);
  if (!code && table.singleHex[slot].empty()) return PageUnit{1, {}, false};
  return PageUnit{1, table.singleText[slot], true};
}

void findEveryMeaning(const TableSet& tables, ByteStore& rom, std::string_view text, Position decodeStart,
                      Position from, Position last, const MeaningHitReceiver& onHit, const ScanProgress& progress) {
  if (text.empty() || text.size() > kMeaningTextLimit || decodeStart > last) return;
  // Large tables: keep the automaton off the stack.
  auto scanner = std::make_unique<MeaningScanner>(tables, text, from, onHit);
  scanner->run(rom, decodeStart, last, progress);
}

std::optional<MeaningHit> findMeaning(const TableSet& tables, ByteStore& rom, std::string_view text,
                                      Position decodeStart, Position from, Position last,
                                      const ScanProgress& progress) {
  std::optional<MeaningHit> found;
  findEveryMeaning(
      tables, rom, text, decodeStart, from, last,
      [&](const MeaningHit& hit) {
        found = hit;
        return false;
      },
      progress);
  return found;
}

}  // namespace vexilor
