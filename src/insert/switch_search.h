#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "insert/insert_encoder.h"
#include "insert/text_pieces.h"
#include "tables/table_unit.h"

namespace vexilor {

// Insertion through a TFS file whose own table switches to others. Which
// table reads a unit depends on the units before it, and which key matches
// on the bytes after it, so the encoder searches over places of the text and
// the reader's state there, taking each step through the reader the dump
// uses: whatever it plans reads back as the text.

// Whether the file's own table has a switch that leads somewhere. Tables
// without one encode as they always did.
bool hasReachableSwitches(const TableSet& tables);

// One spelling of a text: an entry of one of the file's tables.
struct SwitchSpelling {
  std::uint32_t key = 0;  // its key's bytes in SwitchUnits::pool
  std::uint8_t keyLength = 0;
  std::uint8_t parameters = 0;  // a linked entry's: as many "<$XX>" tags follow its label
  bool ends = false;            // an end token: the next string gets a pointer
  int table = 0;
  int entry = 0;
};

// Every entry of every table of the file, by the texts the dump writes for it.
class SwitchUnits {
 public:
  explicit SwitchUnits(const TableSet& tables);

  // f(length, spelling) for each spelling whose text stands at the front of text, shortest first.
  template <typename F>
  void matches(std::string_view text, F&& f) const {
    std::uint32_t node = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
      const std::uint32_t child = children_.find(std::uint64_t{node} << 8 | static_cast<std::uint8_t>(text[k]));
      if (child == TrieSteps::kNone) break;
      node = child;
      for (const std::uint32_t s : nodes_[node]) f(k + 1, spellings_[s]);
    }
  }
  std::span<const std::uint8_t> keyOf(const SwitchSpelling& s) const {
    return {pool_.data() + s.key, s.keyLength};
  }
  // The switch entries of every table.
  const std::vector<SwitchSpelling>& switches() const { return switches_; }
  // Source positions one step may take: the longest text, a linked entry's tags included.
  std::size_t longestStep() const { return longestStep_; }
  // The most bytes the reader looks at from a unit that starts with b (the
  // longest key of any table that starts with it), at least 1.
  int reachOf(std::uint8_t b) const { return reach_[b]; }

 private:
  void add(const std::string& text, const SwitchSpelling& spelling);
  std::vector<std::vector<std::uint32_t>> nodes_;
  TrieSteps children_;
  std::vector<SwitchSpelling> spellings_;
  std::vector<SwitchSpelling> switches_;
  std::vector<std::uint8_t> pool_;
  std::array<int, 256> reach_{};
  std::size_t longestStep_ = 0;
};

// What one step of a planned insertion does at its place.
enum class SwitchStepKind : std::uint8_t {
  Unit,     // an entry's key (and a linked entry's parameters)
  Switch,   // a switch key: no text
  Raw,      // "<$XX>": the byte, whatever it reads as
  Skip,     // a line end no text takes: nothing
  ZeroEnd,  // an end without bytes, or "<END>" without a "/HEX" line: ends the string
  Missing,  // a character no table has: 20h, listed as missing
  Invalid,  // bytes that are no character: refused
};

struct SwitchStep {
  SwitchStepKind kind = SwitchStepKind::Unit;
  bool ends = false;
  std::uint32_t length = 0;  // source positions
  std::uint32_t bytes = 0;   // in SwitchPlan::bytes
  std::uint32_t count = 0;
  int table = 0;  // Unit and Switch: the entry meant to be read
  int entry = 0;
};

struct SwitchPlan {
  std::vector<SwitchStep> steps;  // from the position asked for on
  std::vector<std::uint8_t> bytes;
  bool dead = false;     // no spelling reads back as the text past deadAt
  Position deadAt = 0;
};

// The search, run a stretch of places at a time: it ends where every spelling
// meets in one reader state, or after kSwitchRun places (then it keeps the
// spelling its rule prefers up to there). Each place holds at most
// kSwitchStates reader states, the cheapest kept: time stays linear in the
// text.
inline constexpr std::size_t kSwitchRun = 1024;
inline constexpr std::size_t kSwitchStates = 32;

class SwitchSearch {
 public:
  SwitchSearch(const TableSet& tables, const SwitchUnits& units, InsertMatch match);
  // rest(p): the source from p to the stretch's end (at least a step's worth, or all of it).
  SwitchPlan plan(Position position, Position last, const std::function<std::string_view(Position)>& rest);

 private:
  struct SearchState {
    TableUnitReader::State settled;     // where the first unit starts that more bytes could still change
    std::vector<std::uint8_t> pending;  // the bytes from there on
    TableUnitReader::State current;     // after them
  };
  struct ReadUnit {
    std::size_t offset = 0;
    int size = 0;
    UnitKind kind = UnitKind::Unknown;
    int table = 0;
    int entry = -1;
    TableUnitReader::State after;
  };
  // Units read, their room used again.
  struct ReadUnits {
    std::vector<ReadUnit> units;
    std::size_t size = 0;
  };
  struct Node {
    int state = 0;
    std::size_t at = 0;  // places after the run's start
    std::int64_t forward = 0;
    std::int64_t togo = 0;
    std::int64_t penalty = 0;  // of the chosen steps to the run's end
    int choice = -1;
    bool choiceDirect = false;
    bool expanded = false;
    std::uint32_t chosenLength = 0;  // the text the chosen steps take next
    std::uint32_t firstEdge = 0;
    std::uint32_t edgeCount = 0;
  };
  struct Edge {
    int to = 0;
    std::int64_t cost = 0;
    std::int64_t penalty = 0;
    SwitchStep step;
  };
  int intern(const TableUnitReader::State& settled, std::span<const std::uint8_t> pending,
             const TableUnitReader::State& current);
  // The state after bytes that are meant to read as one unit (entry -1: no
  // entry, -2: any unit), or -1 when the reader would read them otherwise.
  int transition(int from, std::span<const std::uint8_t> bytes, int table, int entry);
  // The units bytes read as from state, as the dump reads them (a new string after an end).
  bool readUnits(const TableUnitReader::State& state, std::span<const std::uint8_t> bytes, ReadUnits& out);

  const SwitchUnits& units_;
  InsertMatch match_;
  TextEncoding encoding_;
  TableUnitReader reader_;
  std::vector<SearchState> states_;
  std::unordered_map<std::string, int> stateIds_;
  int committed_ = 0;  // the state the next run starts in
  ReadUnits before_;
  ReadUnits after_;
  std::vector<std::uint8_t> joined_;
  std::string key_;
  // A run's graph, its room used again by the next run.
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  std::vector<std::uint8_t> edgeBytes_;
  std::vector<std::vector<int>> nodesAt_;
  std::unordered_map<std::uint64_t, int> nodeOf_;
};

// Reads the bytes written through the reader the dump uses and tells whether
// each unit is the one meant: the last guard before a byte is written.
class SwitchVerifier {
 public:
  SwitchVerifier(const TableSet& tables, const SwitchUnits& units);
  // The bytes of one unit (none for steps that write nothing), meant as entry
  // of table (-1: no entry, -2: any); false once a unit reads otherwise.
  bool feed(std::span<const std::uint8_t> bytes, int table, int entry, Position position);
  // At the stretch's end.
  bool finish();
  // Where the unit that read otherwise stands in the source.
  Position failedAt() const { return failedAt_; }

 private:
  bool drain(bool atEnd);
  struct Meant {
    int size = 0;
    int table = 0;
    int entry = 0;
    Position position = 0;
  };
  const SwitchUnits& units_;
  TableUnitReader reader_;
  std::vector<std::uint8_t> tail_;
  std::size_t tailStart_ = 0;
  std::vector<Meant> meant_;
  std::size_t meantStart_ = 0;
  Position failedAt_ = 0;
};

}  // namespace vexilor
