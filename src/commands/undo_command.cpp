#include "commands/undo_command.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "console/cp437.h"
#include "console/text_codec.h"
#include "tables/hex_text.h"
#include "tables/number_form.h"

namespace vexilor {
namespace {

// The favourite a journalled favourite line holds: a line end, "(" hex "h)",
// the description, a line end (CR LF, or LF alone for an LF table).
std::optional<Favourite> favouriteOfLine(const std::vector<std::uint8_t>& bytes) {
  std::string_view line(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string_view end = line.starts_with("\r\n") ? "\r\n" : "\n";
  if (!line.starts_with(end) || !line.ends_with(end)) return std::nullopt;
  line = line.substr(end.size(), line.size() - 2 * std::min(line.size() / 2, end.size()));
  const std::size_t close = line.find("h)");
  if (!line.starts_with("(") || close == std::string_view::npos) return std::nullopt;
  Favourite favourite;
  favourite.address = Address::fromUnsigned(hexToNumber(line.substr(1, close - 1)));
  favourite.description = std::string(line.substr(close + 2));
  return favourite;
}

// Table file 1's encoding, in which J wrote its favourite lines.
TextEncoding firstTableEncoding(const Program& program) {
  return program.tables.ofFile(1).encoding;
}

// "Favorit 1A2Bh (Titel)": the ROM address and description of the favourite a
// journalled line holds, not where the line stands in the table file.
std::optional<std::string> favouriteStepText(Program& program, const JournalEntry& entry) {
  if (entry.command != JournalCommand::Favourite || !program.journal) return std::nullopt;
  const std::optional<Favourite> favourite = favouriteOfLine(program.journal->blockBytes(entry, 0, true, 1 << 12));
  if (!favourite) return std::nullopt;
  const std::string description = toUtf8(decodeText(favourite->description, firstTableEncoding(program)));
  return utf8ToCp437("Favorit " + hexForm(static_cast<std::uint64_t>(favourite->address.value())) + "h (" +
                     description + ")");
}

// Keeps J's menu in step with the table file after a favourite's undo or redo.
void followFavourite(Program& program, const JournalEntry& entry, bool added) {
  if (entry.command != JournalCommand::Favourite || !program.journal) return;
  const std::optional<Favourite> favourite = favouriteOfLine(program.journal->blockBytes(entry, 0, true, 1 << 12));
  if (!favourite) return;
  TableSet& tables = program.tables;
  if (added) {
    if (tables.favouriteCount >= kFavouriteCapacity) return;
    // The line is in table file 1's encoding, as J wrote it.
    Favourite redone = *favourite;
    redone.encoding = firstTableEncoding(program);
    tables.favourites[++tables.favouriteCount] = redone;
    return;
  }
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
    return;
  }
  const Journal::StepResult result = undo ? program.journal->undo() : program.journal->redo();
  program.statusMessage = result.message;
  if (result.done && result.entry) {
    if (auto text = favouriteStepText(program, *result.entry))
      program.statusMessage = (undo ? utf8ToCp437("Rückgängig: ") : std::string("Wiederhergestellt: ")) + *text;
    followFavourite(program, *result.entry, !undo);
  }
  if (program.romFile) {
    program.view.romLength = program.romFile->length();
    // The journal wrote through a handle of its own: this length is the session's now.
    program.romFile->expectLength(program.view.romLength);
  }
}

}  // namespace

void undoLastChange(Program& program) { step(program, true); }
void redoChange(Program& program) { step(program, false); }

}  // namespace vexilor
