/*
 * Runs one undo or redo step through the journal, then brings the program's in-memory state into
 * line with it. Both commands share one path: the journal acts first, the favourites list follows
 * if the step succeeded, and the ROM length, status message and page are refreshed whatever the
 * outcome.
 */
#include "journal/undo_command.h"

#include <optional>

#include "tables/hex_text.h"
#include "viewer/page_view.h"

namespace vexilor {
namespace {

// The favourite a journalled favourite line holds: CR LF "(" hex "h)" text CR LF.
std::optional<Favourite> favouriteOfLine(const std::vector<std::uint8_t>& bytes) {
  std::string line(bytes.begin(), bytes.end());
  if (!line.starts_with("\r\n(") || !line.ends_with("\r\n")) return std::nullopt;
  const std::size_t close = line.find("h)");
  if (close == std::string::npos) return std::nullopt;
  Favourite favourite;
  favourite.address = Address::fromUnsigned(hexToNumber(std::string_view(line).substr(3, close - 3)));
  // The 4 is "h)" plus the closing CR LF: for CR LF "(1Fh)Door" CR LF, size is 13 and close is 5,
  // so 4 characters are taken from index 7.
  favourite.description = line.substr(close + 2, line.size() - close - 4);
  return favourite;
}

// Keeps J's menu in step with the table file after a favourite's undo or redo.
void followFavourite(Program& program, const JournalEntry& entry, bool added) {
  if (entry.command != JournalCommand::Favourite || !program.journal) return;
  const std::optional<Favourite> favourite = favouriteOfLine(program.journal->blockBytes(entry, 0, true, 1 << 12));
  if (!favourite) return;
  TableSet& tables = program.tables;
  if (added) {
    if (tables.favouriteCount >= kFavouriteCapacity) return;
    // Slots count from 1, so the raised count is itself the new index.
    tables.favourites[++tables.favouriteCount] = *favourite;
    return;
  }
  // Searched from the end, so that of equal favourites the last one goes.
  for (int i = tables.favouriteCount; i >= 1; --i) {
    if (tables.favourites[i].address != favourite->address ||
        tables.favourites[i].description != favourite->description)
      continue;
    for (int k = i; k < tables.favouriteCount; ++k) tables.favourites[k] = tables.favourites[k + 1];
    --tables.favouriteCount;
    return;
  }
}

void step(Program& program, bool undo) {
  if (!program.journal) {
    program.statusMessage = "Kein Journal.";
    redrawPage(program);
    return;
  }
  const Journal::StepResult result = undo ? program.journal->undo() : program.journal->redo();
  // An undo takes the favourite out, a redo puts it back.
  if (result.done && result.entry) followFavourite(program, *result.entry, !undo);
  if (program.romFile) program.view.romLength = program.romFile->length();
  program.statusMessage = result.message;
  redrawPage(program);
}

}  // namespace

void undoLastChange(Program& program) { step(program, true); }
void redoChange(Program& program) { step(program, false); }

}  // namespace vexilor
