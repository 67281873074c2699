/*
 * Walks a stretch of the ROM unit by unit, writing no text, and records where each string begins
 * and ends. A TFS table takes another path, through tfsDumpStrings. Otherwise the walk looks at a
 * byte and its follower through a window of large reads, and carries the mode and the pending
 * marks from unit to unit, even from one string into the next.
 */
#include "dump/dump_strings.h"

#include <algorithm>
#include <vector>

#include "dump/dump_decoder.h"
#include "dump/tfs_dump.h"

namespace vexilor {
namespace {

constexpr std::size_t kWindow = std::size_t{1} << 16;

// The ROM through a window of large reads; positions move forward, a little
// back at most.
class Window {
 public:
  explicit Window(ByteStore& rom) : rom_(rom), bytes_(kWindow) {}
  std::uint8_t at(Position position) {
    // Without the flag, position 1 would count as inside the still unfilled window, since start_
    // begins at 0.
    if (!loaded_ || position < start_ || position >= start_ + static_cast<Position>(kWindow)) {
      loaded_ = true;
      start_ = position;
      rom_.readAt(position, bytes_);
    }
    return bytes_[static_cast<std::size_t>(position - start_)];
  }

 private:
  ByteStore& rom_;
  std::vector<std::uint8_t> bytes_;
  Position start_ = 0;
  bool loaded_ = false;
};

}  // namespace

std::vector<DumpString> dumpStrings(const TableSet& tables, ByteStore& store, Position start, Position end) {
  if (tables.active().isTfs()) return tfsDumpStrings(tables, store, start, end);
  std::vector<DumpString> strings;
  Window rom(store);
  const std::optional<std::uint8_t> endCode = dumpEndCode(tables.active());
  DumpMode mode = DumpMode::Text;
  PendingMarks pending;
  for (Position s = start; s < end;) {
    Position position = s;
    std::uint8_t current = rom.at(position);
    std::uint8_t following = rom.at(position + 1);
    while (position <= end && !(endCode && current == *endCode)) {
      ++position;
      if (tables.active().index.slotByHex[current] == 0 && tables.multiEntryForPair(current, following) != 0)
        ++position;
      if (pending.one || pending.two) mode = DumpMode::Text;
      pending = {};
      const int parameters = dumpControlParameters(tables, current);
      if (parameters >= 0) mode = DumpMode::Control;
      position += stepMarkCodes(tables, current, following, pending, mode).taken;
      // Tested after stepMarkCodes, which can change the mode, so the parameters are skipped only
      // if it is Control now.
      if (mode == DumpMode::Control) {
        position += parameters;
        mode = DumpMode::Text;
      }
      current = rom.at(position);
      following = rom.at(position + 1);
    }
    // The loop stops with position <= end only at the end code. With end 10, a code at 4 makes 4
    // the last position; a plain two-byte unit begun at 10 moves position to 12, so the last is
    // 11.
    const bool atCode = position <= end;
    strings.push_back({s, atCode ? position : position - 1, atCode});
    s = position + 1;
  }
  return strings;
}

}  // namespace vexilor
