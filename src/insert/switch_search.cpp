/*
 * Finds bytes for a text through tables that switch to one another, so that the table reader
 * splits them into the units meant. SwitchUnits gathers the tables' texts, keys and switches once.
 * SwitchSearch plans the text run by run: it spreads reader states forward over the source places,
 * tests steps that write bytes by letting the reader read them, then picks steps from the run's
 * end backwards and keeps the last state for the next run. SwitchVerifier takes written bytes with
 * the units they stand for and reads them again as one stream.
 */
#include "insert/switch_search.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <queue>

#include "console/text_codec.h"
#include "tables/hex_text.h"
#include "tables/line_end_source.h"

namespace vexilor {
namespace {

// Marks a state with no known way to the run's end; test for it before adding a cost, since the
// sum would overflow.
constexpr std::int64_t kNoPath = std::numeric_limits<std::int64_t>::max();
// What a step costs beyond its bytes: a character written as 20h, or a byte
// sequence that is no character (refused), is taken only where no spelling goes on.
constexpr std::int64_t kMissingPenalty = 1;
constexpr std::int64_t kInvalidPenalty = std::int64_t{1} << 40;
// What a step writes for a character no table has, as the other paths do.
constexpr std::uint8_t kUnknownByte = 0x20;
constexpr int kNoEntry = -1;
// For bytes that no entry stands behind, those of a hex tag and the 20h of a missing character:
// they may read as anything, as long as they stay one unit of their own.
constexpr int kAnyUnit = -2;

void appendInt(std::string& key, int value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  key.append(bytes, sizeof value);
}

bool sameUnit(const auto& a, const auto& b) {
  return a.offset == b.offset && a.size == b.size && a.kind == b.kind && a.table == b.table && a.entry == b.entry;
}

bool meantUnit(const TableUnit& unit, int table, int entry) {
  if (entry == kAnyUnit) return true;
  if (entry == kNoEntry) return unit.kind == UnitKind::Unknown;
  return unit.kind != UnitKind::Unknown && unit.table == table && unit.entryIndex == entry;
}

}  // namespace

bool hasReachableSwitches(const TableSet& tables) {
  const TranslationTable& active = tables.active();
  if (!active.tfs || active.tfs->tables.empty()) return false;
  const TfsTable& own = active.tfs->tables.front();
  for (std::size_t i = 0; i < own.entries.size(); ++i) {
    const TfsEntry& e = own.entries[i];
    if (e.kind != TfsKind::Switch || e.targetTable < 0 || e.key.empty()) continue;
    const std::span<const std::uint8_t> key(reinterpret_cast<const std::uint8_t*>(e.key.data()), e.key.size());
    // A key given twice reads as the entry match returns, so a switch whose key another line has
    // taken over does not count.
    if (own.match(key) == static_cast<int>(i)) return true;
  }
  return false;
}

// Needs an active table with tfs set, which a true result of hasReachableSwitches ensures.
SwitchUnits::SwitchUnits(const TableSet& tables) {
  nodes_.emplace_back();
  reach_.fill(1);
  const TfsTables& file = *tables.active().tfs;
  for (std::size_t t = 0; t < file.tables.size(); ++t) {
    const TfsTable& table = file.tables[t];
    // The longest key for each first byte over all the tables, whichever is current when it is
    // read; starting from 1 lets a byte that begins no key settle by itself.
    for (std::size_t b = 0; b < 256; ++b) reach_[b] = std::max<int>(reach_[b], table.first[b].longest);
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
      const TfsEntry& e = table.entries[i];
      const std::span<const std::uint8_t> key(reinterpret_cast<const std::uint8_t*>(e.key.data()), e.key.size());
      // Keys given twice: the later line's; only an end may have no bytes.
      if (key.size() > kLongestTfsKey || (key.empty() && e.kind != TfsKind::End)) continue;
      if (!key.empty() && table.match(key) != static_cast<int>(i)) continue;
      SwitchSpelling s;
      s.key = static_cast<std::uint32_t>(pool_.size());
      s.keyLength = static_cast<std::uint8_t>(key.size());
      // The field is one byte wide: a count of 300 is held as 255, a negative one as 0.
      s.parameters = e.kind == TfsKind::Linked ? static_cast<std::uint8_t>(std::clamp(e.count, 0, 255)) : 0;
      s.ends = e.kind == TfsKind::End;
      s.table = static_cast<int>(t);
      s.entry = static_cast<int>(i);
      pool_.insert(pool_.end(), key.begin(), key.end());
      // A switch has no text in the source, so it goes into a list of its own; one without a
      // target table is left out.
      if (e.kind == TfsKind::Switch) {
        if (e.targetTable >= 0) switches_.push_back(s);
        continue;
      }
      forEachTfsSpelling(e, [&](const std::string& text) { add(text, s); });
    }
  }
}

// Hangs an entry under one of its texts in a tree that branches by byte. An empty text is left
// out, as its step would take nothing from the source.
void SwitchUnits::add(const std::string& text, const SwitchSpelling& spelling) {
  if (text.empty()) return;
  std::uint32_t node = 0;
  for (char c : text) {
    // One call finds or makes the child: node 5 and 'A' (65) give the key 5 * 256 + 65 = 1345. The
    // number offered is that of the next node, so a fresh child needs its node appended at once.
    const auto [child, fresh] =
        children_.emplace(std::uint64_t{node} << 8 | static_cast<std::uint8_t>(c), static_cast<std::uint32_t>(nodes_.size()));
    if (fresh) nodes_.emplace_back();
    node = child;
  }
  std::vector<std::uint32_t>& held = nodes_[node];
  // Different entries may share a text and are all kept for the search to choose from; only the
  // same entry is not held twice.
  for (const std::uint32_t s : held)
    if (spellings_[s].table == spelling.table && spellings_[s].entry == spelling.entry) return;
  held.push_back(static_cast<std::uint32_t>(spellings_.size()));
  spellings_.push_back(spelling);
  // The parameters count as the hex tags they are written as: a text of 3 bytes with two
  // parameters takes 3 + 2 * 5 = 13.
  longestStep_ = std::max(longestStep_, text.size() + kHexTagLength * spelling.parameters);
}

SwitchSearch::SwitchSearch(const TableSet& tables, const SwitchUnits& units, InsertMatch match)
    : units_(units), match_(match), encoding_(tables.active().encoding), reader_(tables, tables.active()) {
  const TableUnitReader::State start = reader_.state();
  committed_ = intern(start, {}, start);
}

// Gives equal situations one number, so that paths meeting in the same state share what follows.
// current is not part of the key because reading pending from settled leads to it.
int SwitchSearch::intern(const TableUnitReader::State& settled, std::span<const std::uint8_t> pending,
                         const TableUnitReader::State& current) {
  key_.clear();
  for (const TableUnitReader::Level& level : settled.stack) {
    appendInt(key_, level.table);
    appendInt(key_, level.left);
    appendInt(key_, level.fallback);
  }
  appendInt(key_, settled.table);
  appendInt(key_, settled.left);
  appendInt(key_, settled.fallback);
  appendInt(key_, static_cast<int>(settled.stack.size()));
  key_.append(reinterpret_cast<const char*>(pending.data()), pending.size());
  if (const auto it = stateIds_.find(key_); it != stateIds_.end()) return it->second;
  // Built whole before it is stored: settled and current may be states_' own.
  SearchState state{settled, std::vector<std::uint8_t>(pending.begin(), pending.end()), current};
  const int id = static_cast<int>(states_.size());
  states_.push_back(std::move(state));
  stateIds_.emplace(key_, id);
  return id;
}

bool SwitchSearch::readUnits(const TableUnitReader::State& state, std::span<const std::uint8_t> bytes,
                             ReadUnits& out) {
  reader_.resume(state);
  out.size = 0;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const TableUnit unit = reader_.next(bytes.subspan(offset));
    // A linked entry whose parameters are not all there yet reads otherwise once they are.
    if (offset + static_cast<std::size_t>(unit.size) > bytes.size()) return false;
    if (unit.kind == UnitKind::End) reader_.restart();  // the dump starts a new string after an end
    if (out.units.size() <= out.size) out.units.emplace_back();
    ReadUnit& read = out.units[out.size++];
    read.offset = offset;
    read.size = unit.size;
    read.kind = unit.kind;
    read.table = unit.table;
    read.entry = unit.entryIndex;
    reader_.saveState(read.after);
    offset += static_cast<std::size_t>(unit.size);
  }
  return true;
}

// Returns the state after bytes are appended to from, or -1 when the reader would not see them as
// one unit of their own. Appended bytes can change earlier ones: after a pending 41h, writing 42h
// fails where a key 41h 42h makes one unit of both.
int SwitchSearch::transition(int from, std::span<const std::uint8_t> bytes, int table, int entry) {
  const SearchState& s = states_[static_cast<std::size_t>(from)];
  const std::size_t pendingSize = s.pending.size();
  joined_.assign(s.pending.begin(), s.pending.end());
  joined_.insert(joined_.end(), bytes.begin(), bytes.end());
  // The units before must read as they did, and the new bytes as the one unit meant.
  before_.size = 0;
  if (pendingSize > 0 && !readUnits(s.settled, std::span(joined_).first(pendingSize), before_)) return -1;
  // Fewer units than this mean that the new bytes melted into an earlier unit, more that they fell
  // apart.
  if (!readUnits(s.settled, joined_, after_) || after_.size != before_.size + 1) return -1;
  for (std::size_t k = 0; k < before_.size; ++k)
    if (!sameUnit(before_.units[k], after_.units[k])) return -1;
  const ReadUnit& last = after_.units[after_.size - 1];
  if (last.offset != pendingSize || static_cast<std::size_t>(last.size) != bytes.size()) return -1;
  if (entry == kAnyUnit ? false
      : entry == kNoEntry ? last.kind != UnitKind::Unknown
                          : last.kind == UnitKind::Unknown || last.table != table || last.entry != entry)
    return -1;
  // A unit is settled once the bytes after its start reach as far as any key that starts like it.
  std::size_t k = 0;
  // With keys on 41h of up to three bytes, a lone 41h stays pending (1 < 3); two more bytes settle
  // it (3 >= 3), and the unit after it is looked at next.
  while (k < after_.size && joined_.size() - after_.units[k].offset >=
                                static_cast<std::size_t>(units_.reachOf(joined_[after_.units[k].offset])))
    ++k;
  // The new state is split before unit k: the reader's state there, and the bytes from there on,
  // which later steps read again.
  const TableUnitReader::State& settled = k == 0 ? s.settled : after_.units[k - 1].after;
  const std::size_t pendingFrom = k == after_.size ? joined_.size() : after_.units[k].offset;
  return intern(settled, std::span(joined_).subspan(pendingFrom), last.after);
}

// Plans one run from position on, at most to last, starting in the state the previous run ended
// in; so runs are planned in the order of the text, each from where the last one's steps ended. A
// forward pass builds the graph of places and states, a backward pass chooses the way through it.
SwitchPlan SwitchSearch::plan(Position position, Position last,
                              const std::function<std::string_view(Position)>& rest) {
  // States of earlier runs are no longer needed: memory stays bounded.
  const SearchState start = states_[static_cast<std::size_t>(committed_)];
  // start is a copy because this clears the vector it came from; interned again, it becomes state
  // 0.
  states_.clear();
  stateIds_.clear();
  const int startState = intern(start.settled, start.pending, start.current);

  std::vector<Node>& nodes = nodes_;
  std::vector<Edge>& edges = edges_;
  std::vector<std::uint8_t>& pool = edgeBytes_;
  std::vector<std::vector<int>>& nodesAt = nodesAt_;
  std::unordered_map<std::uint64_t, int>& nodeOf = nodeOf_;
  // Empties only the lists the last run used, so it has to come before nodes is cleared.
  for (const Node& node : nodes) nodesAt[node.at].clear();
  nodes.clear();
  edges.clear();
  pool.clear();
  nodeOf.clear();
  const auto end = static_cast<std::size_t>(last - position + 1);

  // The node of a state at a place, made when there is room for it.
  const auto nodeFor = [&](std::size_t at, int state, std::int64_t forward) -> int {
    const std::uint64_t key = std::uint64_t{at} << 32 | static_cast<std::uint32_t>(state);
    if (const auto it = nodeOf.find(key); it != nodeOf.end()) {
      Node& n = nodes[static_cast<std::size_t>(it->second)];
      n.forward = std::min(n.forward, forward);
      return it->second;
    }
    if (nodesAt.size() <= at) nodesAt.resize(at + 1);
    const int index = static_cast<int>(nodes.size());
    Node node;
    node.state = state;
    node.at = at;
    node.forward = forward;
    node.togo = kNoPath;
    nodes.push_back(node);
    nodesAt[at].push_back(index);
    nodeOf.emplace(key, index);
    return index;
  };
  nodeFor(0, startState, 0);

  std::size_t reach = 0;  // the farthest place any step leads to
  std::size_t furthest = 0;
  std::size_t cut = 0;
  bool dead = false;
  for (std::size_t at = 0;; ++at) {
    if (at == end) {
      cut = at;
      dead = nodesAt.size() <= at || nodesAt[at].empty();
      break;
    }
    if (nodesAt.size() <= at || nodesAt[at].empty()) {
      // An empty place below reach was only jumped over by a longer step; from reach on nothing
      // leads further.
      if (at >= reach) {
        dead = true;
        break;
      }
      continue;
    }
    furthest = at;
    // Every spelling passes through the one state here: a run ends.
    if (at > 0 && at == reach && nodesAt[at].size() == 1) {
      // No step goes past reach, and at > 0 makes sure that the run has taken in some text.
      cut = at;
      break;
    }
    if (at >= kSwitchRun) {
      // The run ends here although several states may be left; the choice then rests on the costs
      // up to this place alone.
      cut = at;
      break;
    }
    // The cheapest states first, switches at the place among them; the
    // cheapest kSwitchStates are followed.
    using Queued = std::pair<std::int64_t, int>;
    std::priority_queue<Queued, std::vector<Queued>, std::greater<>> queue;
    for (const int n : nodesAt[at]) queue.push({nodes[static_cast<std::size_t>(n)].forward, n});
    std::size_t followed = 0;
    while (!queue.empty() && followed < kSwitchStates) {
      const auto [queuedAt, n] = queue.top();
      queue.pop();
      // A state whose cost fell after it was queued is in the queue twice; the entry with the old
      // cost is passed over, as is a state already expanded.
      if (nodes[static_cast<std::size_t>(n)].expanded || queuedAt != nodes[static_cast<std::size_t>(n)].forward) continue;
      nodes[static_cast<std::size_t>(n)].expanded = true;
      ++followed;
      const int state = nodes[static_cast<std::size_t>(n)].state;
      const std::int64_t forward = nodes[static_cast<std::size_t>(n)].forward;
      const bool base = states_[static_cast<std::size_t>(state)].current.stack.empty();
      const auto firstEdge = static_cast<std::uint32_t>(edges.size());
      const std::string_view text = rest(position + static_cast<Position>(at));
      const auto addEdge = [&](SwitchStepKind kind, std::size_t length, std::span<const std::uint8_t> bytes,
                               std::int64_t cost, int to, bool ends, int table, int entry) {
        // A switch takes no source and stays at its place; one that leads back to its own state
        // would cost bytes for nothing and is dropped.
        const std::size_t target = kind == SwitchStepKind::Switch ? at : at + length;
        if (kind == SwitchStepKind::Switch && to == state) return;
        Edge e;
        e.cost = cost;
        if (kind == SwitchStepKind::Missing) e.penalty = kMissingPenalty;
        if (kind == SwitchStepKind::Invalid) e.penalty = kInvalidPenalty;
        e.step.kind = kind;
        e.step.ends = ends;
        e.step.length = static_cast<std::uint32_t>(length);
        e.step.bytes = static_cast<std::uint32_t>(pool.size());
        e.step.count = static_cast<std::uint32_t>(bytes.size());
        e.step.table = table;
        e.step.entry = entry;
        pool.insert(pool.end(), bytes.begin(), bytes.end());
        // forward counts bytes alone; penalties are weighed only in the backward pass.
        e.to = nodeFor(target, to, forward + cost);
        edges.push_back(e);
        // The target stands at this very place and has to be expanded in this loop; targets
        // further on are queued when their place comes.
        if (kind == SwitchStepKind::Switch) queue.push({nodes[static_cast<std::size_t>(e.to)].forward, e.to});
        reach = std::max(reach, target);
      };
      bool direct = false;
      if (const std::optional<std::uint8_t> raw = hexTagByteAt(text)) {
        const std::uint8_t byte = *raw;
        // The byte the user asked for, whatever it reads as here: the state follows it.
        const int to = transition(state, std::span(&byte, 1), 0, kAnyUnit);
        if (to >= 0) addEdge(SwitchStepKind::Raw, kHexTagLength, std::span(&byte, 1), 1, to, false, 0, kAnyUnit);
        // Set even when no transition was found: a hex tag is not tried as a table text or a
        // missing character, and only a switch can still help.
        direct = true;
      } else {
        bool anyText = false;
        std::vector<std::uint8_t> bytes;
        units_.matches(text, [&](std::size_t length, const SwitchSpelling& s) {
          anyText = true;
          const std::span<const std::uint8_t> key = units_.keyOf(s);
          bytes.assign(key.begin(), key.end());
          // With two parameters, "X<$01><$02>" gives the key, 01h and 02h, and length grows from 1
          // to 11.
          for (int p = 0; p < s.parameters; ++p) {
            const std::optional<std::uint8_t> parameter = hexTagByteAt(text.substr(length));
            if (!parameter) return;  // its parameters must follow as the dump writes them
            bytes.push_back(*parameter);
            length += kHexTagLength;
          }
          if (bytes.empty()) {
            // An end without bytes: a reader that starts the next string afresh must agree.
            if (base) {
              addEdge(SwitchStepKind::ZeroEnd, length, {}, 0, state, true, s.table, s.entry);
              direct = true;
            }
            return;
          }
          // Fails where this state reads the key as another entry, for example because another
          // table is current.
          const int to = transition(state, bytes, s.table, s.entry);
          if (to < 0) return;
          addEdge(SwitchStepKind::Unit, length, bytes, static_cast<std::int64_t>(bytes.size()), to, s.ends, s.table,
                  s.entry);
          direct = true;
        });
        if (!direct) {
          const auto c = static_cast<std::uint8_t>(text[0]);
          if (c == kCr) {
            // An LF after the CR belongs to the same line end; both pass without a byte written.
            addEdge(SwitchStepKind::Skip, text.size() > 1 && text[1] == '\n' ? 2 : 1, {}, 0, state, false, 0, 0);
          } else if (c == kLf) {
            addEdge(SwitchStepKind::Skip, 1, {}, 0, state, false, 0, 0);
          } else if (text.starts_with(kEndTag)) {
            if (base) addEdge(SwitchStepKind::ZeroEnd, endTagLength(text), {}, 0, state, true, 0, 0);
          } else if (!anyText) {
            // No table has a text that starts here. Where one has, but this state cannot use it,
            // no 20h is offered: a switch must lead to a state that can.
            const DecodedCharacter d = decodeCharacter(text, encoding_);
            if (!d.valid) {
              addEdge(SwitchStepKind::Invalid, 1, {}, 0, state, false, 0, 0);
            } else {
              const std::uint8_t byte = kUnknownByte;
              const int to = transition(state, std::span(&byte, 1), 0, kAnyUnit);
              if (to >= 0)
                addEdge(SwitchStepKind::Missing, std::max<std::size_t>(d.length, 1), std::span(&byte, 1), 1, to, false,
                        0, kAnyUnit);
            }
          }
        }
      }
      // A switch may come before anything still to be written.
      for (const SwitchSpelling& s : units_.switches()) {
        const std::span<const std::uint8_t> key = units_.keyOf(s);
        const int to = transition(state, key, s.table, s.entry);
        if (to >= 0)
          addEdge(SwitchStepKind::Switch, 0, key, static_cast<std::int64_t>(key.size()), to, false, s.table, s.entry);
      }
      // Fetched only now, as the steps may have grown nodes and moved it. Its edges lie in one
      // stretch because a state is expanded to its end before the next one begins.
      Node& node = nodes[static_cast<std::size_t>(n)];
      node.firstEdge = firstEdge;
      node.edgeCount = static_cast<std::uint32_t>(edges.size()) - firstEdge;
    }
  }

  SwitchPlan out;
  if (dead) {
    out.dead = true;
    out.deadAt = position + static_cast<Position>(furthest);
    return out;
  }

  // From the run's end back: what each state still costs, and its choice by the rule.
  const auto consider = [&](Node& node, int edge, std::uint32_t length, std::int64_t total, std::int64_t penalty,
                            bool direct) {
    // Fewer characters without a spelling first, then the mode's rule.
    bool better = false;
    if (node.choice < 0 || penalty != node.penalty) {
      better = node.choice < 0 || penalty < node.penalty;
    } else if (match_ == InsertMatch::Shortest) {
      // A direct step of 2 bytes with 3 to go makes 5, a switch of 1 byte with 3 to go makes 4:
      // here the switch wins, while the rule below stays with the direct step.
      better = total < node.togo || (total == node.togo && length > node.chosenLength);
    } else {
      // At equal penalty a direct step beats a switch even when a longer text lies behind the
      // switch; among equals the length decides, then the bytes.
      better = (direct && !node.choiceDirect) ||
               (direct == node.choiceDirect &&
                (length > node.chosenLength || (length == node.chosenLength && total < node.togo)));
    }
    if (!better) return false;
    node.choice = edge;
    node.choiceDirect = direct;
    node.chosenLength = length;
    node.togo = total;
    node.penalty = penalty;
    return true;
  };
  // Goes backwards so that the targets of steps that take source are settled before they are
  // weighed.
  for (std::size_t at = cut + 1; at-- > 0;) {
    if (nodesAt.size() <= at) continue;
    const std::vector<int>& here = nodesAt[at];
    if (at == cut) {
      // Nothing is left to pay at the cut, whichever state it is reached in.
      for (const int n : here) nodes[static_cast<std::size_t>(n)].togo = 0;
      continue;
    }
    for (const int n : here) {
      Node& node = nodes[static_cast<std::size_t>(n)];
      for (std::uint32_t k = node.firstEdge; k < node.firstEdge + node.edgeCount; ++k) {
        const Edge& e = edges[k];
        const Node& to = nodes[static_cast<std::size_t>(e.to)];
        // A step that jumps over the cut cannot end the run there, so it is left out.
        if (e.step.kind == SwitchStepKind::Switch || to.at > cut || to.togo == kNoPath) continue;
        consider(node, static_cast<int>(k), e.step.length, e.cost + to.togo, e.penalty + to.penalty, true);
      }
    }
    // Switches stay at the place: settled once nothing changes.
    for (std::size_t round = 0; round <= here.size(); ++round) {
      // A chain of switches may need several rounds, as each surely carries a choice back over
      // only one of them; the number of states here bounds the rounds.
      bool changed = false;
      for (const int n : here) {
        Node& node = nodes[static_cast<std::size_t>(n)];
        for (std::uint32_t k = node.firstEdge; k < node.firstEdge + node.edgeCount; ++k) {
          const Edge& e = edges[k];
          if (e.step.kind != SwitchStepKind::Switch) continue;
          const Node& to = nodes[static_cast<std::size_t>(e.to)];
          if (to.togo == kNoPath) continue;
          // A switch is ranked by the length of the text its target chose, as it takes none
          // itself, and it adds no penalty of its own.
          changed |= consider(node, static_cast<int>(k), to.chosenLength, e.cost + to.togo, to.penalty, false);
        }
      }
      if (!changed) break;
    }
  }

  // Node 0 is the start state, the first one made; the choices are followed from it to the cut.
  int n = 0;
  while (nodes[static_cast<std::size_t>(n)].at < cut) {
    const Node& node = nodes[static_cast<std::size_t>(n)];
    // Only node 0 can lack a choice here, as steps are chosen only towards nodes with a way to the
    // cut.
    if (node.choice < 0) {
      out.dead = true;
      out.deadAt = position + static_cast<Position>(node.at);
      return out;
    }
    const Edge& e = edges[static_cast<std::size_t>(node.choice)];
    SwitchStep step = e.step;
    // The step's bytes move from the shared pool into the plan, so their offset is set anew.
    step.bytes = static_cast<std::uint32_t>(out.bytes.size());
    out.bytes.insert(out.bytes.end(), pool.begin() + e.step.bytes, pool.begin() + e.step.bytes + e.step.count);
    out.steps.push_back(step);
    n = e.to;
  }
  // The state carries the pending bytes along, so the next run's first bytes are still checked
  // against the end of this one.
  committed_ = nodes[static_cast<std::size_t>(n)].state;
  return out;
}

SwitchVerifier::SwitchVerifier(const TableSet& tables, const SwitchUnits& units)
    : units_(units), reader_(tables, tables.active()) {}

// Queues what one step wrote with the entry meant and its source position; a step without bytes
// has nothing to check. Units are compared with a delay, so false may concern an earlier step.
bool SwitchVerifier::feed(std::span<const std::uint8_t> bytes, int table, int entry, Position position) {
  if (bytes.empty()) return true;
  tail_.insert(tail_.end(), bytes.begin(), bytes.end());
  meant_.push_back({static_cast<int>(bytes.size()), table, entry, position});
  return drain(false);
}

// No more bytes come, so units that were waiting for a longer key are read now.
bool SwitchVerifier::finish() {
  if (!drain(true)) return false;
  if (meantStart_ < meant_.size()) {
    failedAt_ = meant_[meantStart_].position;
    return false;
  }
  return true;
}

// Reads the units that can no longer change and compares each with the oldest one meant;
// tailStart_ and meantStart_ move on together.
bool SwitchVerifier::drain(bool atEnd) {
  while (tailStart_ < tail_.size()) {
    const std::span<const std::uint8_t> rest = std::span(tail_).subspan(tailStart_);
    // Bytes still to come may change a unit whose keys reach past the ones here.
    if (!atEnd && rest.size() < static_cast<std::size_t>(units_.reachOf(rest[0]))) break;
    const TableUnitReader::State before = reader_.state();
    const TableUnit unit = reader_.next(rest);
    if (static_cast<std::size_t>(unit.size) > rest.size()) {
      // The unit still lacks bytes, so the reader goes back and reads it afresh once more have
      // come; at the end none will, and the check fails.
      reader_.resume(before);
      if (!atEnd) break;
      failedAt_ = meantStart_ < meant_.size() ? meant_[meantStart_].position : 0;
      return false;
    }
    if (meantStart_ >= meant_.size()) return false;
    const Meant& m = meant_[meantStart_];
    if (unit.size != m.size || !meantUnit(unit, m.table, m.entry)) {
      failedAt_ = m.position;
      return false;
    }
    // Has to match the restart in readUnits, or the two readings would part after an end.
    if (unit.kind == UnitKind::End) reader_.restart();
    tailStart_ += static_cast<std::size_t>(unit.size);
    ++meantStart_;
  }
  // Read bytes are dropped only when they are many and more than half: 5000 read of 9000 go (10000
  // > 9000), 5000 of 12000 stay. So each move shifts fewer bytes than it frees.
  if (tailStart_ > 4096 && 2 * tailStart_ > tail_.size()) {
    tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(tailStart_));
    tailStart_ = 0;
    meant_.erase(meant_.begin(), meant_.begin() + static_cast<std::ptrdiff_t>(meantStart_));
    meantStart_ = 0;
  }
  return true;
}

}  // namespace vexilor
