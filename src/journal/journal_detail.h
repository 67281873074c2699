#pragma once

// What the journal's parts share: their buffer sizes, the piece-by-piece copy
// and the words of their messages. Inside journal/ only.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/shown_text.h"
#include "tables/number_form.h"
#include "journal/journal.h"

namespace vexilor::journal_detail {

inline constexpr const char* kLocation = "journal";
// Every copy between the journal, the stage and the file goes through one
// page-aligned buffer of this size.
inline constexpr std::size_t kCopyBytes = std::size_t{8} << 20;
// A stage up to this size stays in memory; a larger one goes to a scratch file.
inline constexpr std::size_t kStageInMemory = std::size_t{1} << 20;

inline std::string addressAndLength(const JournalEntry& entry) {
  const std::int64_t length = entry.length();
  return "bei " + hexForm(static_cast<std::uint64_t>(entry.address())) + "h (" + std::to_string(length) +
         (length == 1 ? " Byte)" : " Bytes)");
}

inline std::string describe(const JournalEntry& entry) {
  return journalCommandName(entry.command) + " " + addressAndLength(entry);
}

// A file name (UTF-8) in the journal's messages, which are in code page 437:
// escaped as every message escapes a name, then in that code page, where the
// glyphs of the control range (a name's arrows, faces) are escaped as well,
// since a message goes back to UTF-8 with those bytes as controls.
inline std::string cp437MessageName(const std::string& name) {
  return shownCp437Name(utf8ToCp437(shownName(name)));
}

inline std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

inline std::string undoOffText(const std::string& why) { return why + ": " + utf8ToCp437("Rückgängig ist aus."); }

inline std::string damagedText(std::int64_t offset) {
  return utf8ToCp437("Journal ist beschädigt (Byte ") + std::to_string(offset) + ")";
}

// Calls each(offset, count) for the pieces of at most `piece` bytes that make up `total`.
template <typename Each>
void inPieces(std::uint64_t total, std::size_t piece, Each each) {
  for (std::uint64_t done = 0; done < total;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(total - done, piece));
    each(done, count);
    done += count;
  }
}

// The state a file stood in before an entry is, byte by byte, the old bytes
// of the first block that covers the byte: block i decides the bytes that no
// earlier block covers.
inline bool decidesOld(const std::vector<JournalBlock>& blocks, std::size_t i, Position position) {
  for (std::size_t j = 0; j < i; ++j)
    if (position >= blocks[j].position && position < blocks[j].position + static_cast<Position>(blocks[j].newCount))
      return false;
  return true;
}

// A change finished after undos ends their redo.
inline void dropUndone(std::vector<JournalEntry>& entries) {
  for (JournalEntry& e : entries)
    if (e.state == JournalEntryState::Undone) e.state = JournalEntryState::Dropped;
}

inline bool pendingWork(const JournalEntry& e) {
  return e.state == JournalEntryState::Unfinished || e.state == JournalEntryState::Undoing ||
         e.state == JournalEntryState::Redoing;
}

}  // namespace vexilor::journal_detail
