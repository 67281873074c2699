/*
 * Lists the entries of a ROM's journal, takes them back newest first, and turns the journal's
 * German messages into English for the console. Both subcommands parse their words, lock the ROM,
 * look for a journal beside it and only then open it, without creating one; a ROM that has none is
 * answered with "no journal" and counts as success. The log checks an entry before it reads any
 * bytes of it, then decodes the old and new bytes of the first block through the loaded tables.
 * Undo needs no tables: it asks the journal for its next step and repeats until the wanted entry
 * is reached or a step fails.
 */
#include <ctime>
#include <ostream>
#include <regex>
#include <string_view>
#include <utility>

#include "batch/batch.h"
#include "batch/subcommands.h"
#include "console/cp437.h"
#include "console/fatal.h"
#include "console/files.h"
#include "console/shown_text.h"
#include "console/text_codec.h"
#include "dump/dump_decoder.h"
#include "journal/journal.h"
#include "tables/table_unit.h"

namespace vexilor {
namespace {

// The second member tells whether the option takes a value: "--json" stands alone, while "--to" is
// followed by its number.
constexpr OptionRule kLogOptions[] = {{"--json", false}, kTable2Option, kActiveOption, kTableEncodingOption,
                                     kTable2EncodingOption, kTableFormatOption, kTable2FormatOption};
constexpr OptionRule kUndoOptions[] = {{"--all", false}, {"--to", true}};
// The log shows this much of each text; --json says when it cut one.
constexpr std::size_t kShownBytes = 240;

// These words go into the JSON as well as the text, so changing one changes what scripts read. The
// switch has no default, which lets the compiler warn when a new state is not handled; "unknown"
// is left for a value outside the enumerators.
std::string stateName(JournalEntryState state) {
  switch (state) {
    case JournalEntryState::Unfinished:
      return "unfinished";
    case JournalEntryState::Done:
      return "done";
    case JournalEntryState::Undoing:
      return "undoing";
    case JournalEntryState::Undone:
      return "undone";
    case JournalEntryState::Redoing:
      return "redoing";
    case JournalEntryState::Dropped:
      return "dropped";
  }
  return "unknown";
}

// Gives UTC, whatever the local time zone: 0 becomes "1970-01-01T00:00:00Z". The 20 characters of
// a four-digit year and the closing null fit well within the buffer.
std::string timeText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Bytes as the dump writes them, in UTF-8.
std::string decoded(const TableSet& tables, const std::vector<std::uint8_t>& bytes) {
  // Without this return the range below would run from 1 to 0.
  if (bytes.empty()) return {};
  // The dump takes two bytes at least; a single one is shown as its tag.
  if (bytes.size() == 1) return std::string(hexTagOf(bytes[0]));
  MemoryStore store(bytes);
  StringDumpOutput output;
  // Positions count from 1 and the last one is included, so 1 to size covers the whole store.
  decodeDump(tables, store, 1, static_cast<Position>(bytes.size()), output);
  // The dump ends every stretch as a string; bytes that do not end in the end
  // code show without that last "<END>".
  if (dumpEndCode(tables.active()) != bytes.back() && output.text.ends_with(kDumpStringEnd))
    output.text.resize(output.text.size() - kDumpStringEnd.size());
  // Code page 437 keeps its control bytes (line ends) as they are.
  if (tables.active().encoding == TextEncoding::Cp437) return cp437ToUtf8(output.text);
  return toUtf8(decodeText(output.text, tables.active().encoding));
}

// Line ends and tabs shown as escapes, so one entry stays on one line.
std::string oneLine(std::string_view text) {
  // Line ends and tabs are turned into a backslash and a letter before shownName runs, so that it
  // meets them as plain text and they keep these familiar forms.
  std::string out;
  for (const char c : withoutBidi(text)) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  // A table's text may hold any other control too: none reaches the terminal.
  return shownName(out);
}

// The ROM must exist ("File not found" otherwise); false when it has no journal.
bool romHasJournal(const std::string& romName, const std::string& location) {
  // Opening the file is what raises the error for a missing ROM. The journal's name is then built
  // from the path the opened file reports, with the existing name resolved, and the suffix added
  // at its end.
  const std::string rom = BinaryFile::open(romName, OpenMode::ReadOnly, location)->path();
  return fileExists(resolveExistingName(rom) + kJournalSuffix);
}

// "batch-insertion at 0xB2AC (12 bytes)": an entry in English.
std::string entryDescription(const JournalEntry& entry) {
  // Only a length of exactly 1 takes the singular: 1 gives "(1 byte)", 0 gives "(0 bytes)".
  const std::int64_t length = entry.length();
  return journalCommandKey(entry.command) + " at " + addressText(entry.address()) + " (" + std::to_string(length) +
         (length == 1 ? " byte)" : " bytes)");
}

// "roms/game.bin" gives "game.bin"; a path without a slash comes back whole.
std::string fileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why the journal refused to undo an entry, in English: its file cannot be
// opened, or holds other bytes than the entry left.
std::string undoRefusal(const Journal& journal, const JournalEntry& entry) {
  // Entries name their files relative to the journal's folder (version 1: absolute).
  const std::string file =
      entry.path.starts_with('/') ? entry.path : folderOf(absolutePathOf(journal.path())) + "/" + entry.path;
  // The reason is found by elimination. The file is opened only to see whether that fails, and if
  // so the error's own message is the answer; if it opens, changed bytes are taken as the cause
  // without comparing them here.
  try {
    BinaryFile::open(file, OpenMode::ReadOnly, "undo");
  } catch (const FatalError& error) {
    return fileName(entry.path) + ": " + error.message();
  }
  return fileName(entry.path) + " was changed since: it no longer holds the bytes the entry left";
}

}  // namespace

// Replaces known phrases where they stand, so numbers and file names between them survive and
// unknown text passes through. The order of the table matters: a phrase that contains another must
// come before it. Were "Einfügen" tried first, "Stapel-Einfügen" would end as "Stapel-insertion"
// and its own row would never match.
std::string englishJournalMessage(const std::string& message) {
  // The journal speaks German to the editor; these are its phrases.
  static const std::pair<std::string_view, std::string_view> kPhrases[] = {
      {"Journal-Grenze: ", "journal cap: "},
      {" ältere Einträge verworfen.", " older entries dropped"},
      {" älterer Eintrag verworfen.", " older entry dropped"},
      {"Journal ist beschädigt (Byte ", "the journal is damaged (byte "},
      {"Außerhalb des ROM-Ordners: nicht rückgängig zu machen.", "outside the ROM's folder: cannot be undone"},
      {" ist nicht geöffnet", " is not open"},
      {"Kein Journal: ", "no journal: "},
      {"Journal zu groß, neu begonnen: Älteres nicht mehr rückgängig zu machen.",
       "the journal grew too large and was started afresh: older changes can no longer be undone"},
      {"Journal: abgeschnittener Eintrag nicht übernommen.", "journal: an entry cut off at its end was not taken"},
      {": Rückgängig ist aus.", ": undo is off"},
      {"Journal nicht anlegbar", "the journal cannot be created"},
      {"Journal nicht schreibbar", "the journal cannot be written"},
      {"Journal hat eine neuere Version", "the journal was written by a newer version"},
      {" ist kein Journal", " is no journal"},
      {"Journal gehört zu einer anderen Datei", "the journal belongs to another file"},
      {"Journal ist beschädigt", "the journal is damaged"},
      {"Journal nicht anwendbar", "the journal cannot be applied"},
      {"Abgebrochen, zurückgenommen: ", "interrupted, put back: "},
      {"Rückgängig beendet: ", "undo finished: "},
      {"Wiederherstellen beendet: ", "redo finished: "},
      {" hat eine andere Länge", " has another length"},
      {"Stapel-Einfügen", "batch-insertion"},
      {"Einfügen in Datei", "insertion-into-file"},
      {"Einfügen", "insertion"},
      {"Ersetzung", "replacement"},
      {"Favorit", "favourite"},
  };
  // The message arrives in code page 437 and the phrases are UTF-8, so without this step those
  // with an umlaut would not be found.
  std::string text = cp437ToUtf8(message);
  for (const auto& [german, english] : kPhrases) {
    // The search goes on behind the inserted English, so a replacement is not searched again for
    // the same phrase and the loop must end.
    for (std::size_t at = text.find(german); at != std::string::npos; at = text.find(german, at + english.size()))
      text.replace(at, german.size(), english);
  }
  // Turns "bei B2ACh (12 Bytes)" into "at 0xB2AC (12 bytes)". The digits are copied as they are,
  // never converted.
  static const std::regex kAddress("bei ([0-9A-F]+)h \\((\\d+) Bytes?\\)");
  text = std::regex_replace(text, kAddress, "at 0x$1 ($2 bytes)");
  // Takes off one full stop at most. The test for empty text has to come first, since back() on an
  // empty string is undefined.
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::unique_ptr<Journal> openBatchJournal(const std::string& romName, BatchIo& io, bool wanted, bool create,
                                          std::int64_t limit) {
  // A run that wants no journal still gets an object to work with; create and limit have no effect
  // on this path.
  if (!wanted) return Journal::temporary();
  std::vector<std::string> messages;
  JournalOptions options;
  options.create = create;
  options.limit = limit;
  // What the journal has to say while opening is gathered in messages and reported afterwards,
  // each one translated. If opening throws, none of them is shown.
  auto journal = Journal::open(romName, messages, options);
  for (const std::string& message : messages) reportNote(io, englishJournalMessage(message));
  return journal;
}

// Each entry takes the same path: check, read up to kShownBytes of old and new bytes, decode,
// print. A damaged entry is printed as such and does not end the list or change the exit status.
int runLogSubcommand(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kLogOptions);
  args.expectPositional({"ROM", "TABLE"});
  std::unique_ptr<FileLock> lock = lockBatchRom(args.positional()[0], RomUse::Recover, io);
  if (!romHasJournal(args.positional()[0], "log")) {
    // JSON stays JSON: the list is empty, and the note goes to standard error.
    if (args.has("--json")) {
      io.out << "[]\n";
      reportNote(io, "no journal");
    } else {
      io.out << "no journal\n";
    }
    return kBatchSuccess;
  }
  // Loaded only once a journal is known to exist, so a ROM without one gets its answer even when
  // the table cannot be read.
  TableSet tables;
  loadBatchTables(tables, args.positional()[1], args);
  auto journal = openBatchJournal(args.positional()[0], io, true, false);
  // The lock stays as it was taken until the journal is open, and is shared only for the listing.
  // It may be null, hence the test.
  if (lock) lock->share();
  const bool json = args.has("--json");
  // Each element writes the separator in front of itself, a line end for the first and a comma
  // with a line end for the rest. The bracket that closes the list therefore depends on first too:
  // an empty list comes out as "[]", just as it does without a journal.
  if (json) io.out << "[";
  if (!json && journal->firstNumber() > 1 && !journal->entries().empty())
    io.out << "history begins at entry " << journal->firstNumber() << " (older entries were dropped at the journal's cap)\n";
  bool first = true;
  for (const JournalEntry& entry : journal->entries()) {
    // Every entry shown is read whole first; a damaged one is said so and its texts left out.
    const std::optional<std::int64_t> damaged = journal->check(entry);
    // In JSON a damaged entry has only number, state and damagedAt, so a reader must not count on
    // the other keys being there.
    if (damaged) {
      if (json) {
        io.out << (first ? "\n" : ",\n") << "  {\"number\": " << entry.number << ", \"state\": \"damaged\", \"damagedAt\": "
               << *damaged << "}";
      } else {
        io.out << entry.number << "  damaged: the journal's record at byte " << *damaged << " does not read back whole\n";
      }
      // A damaged entry is an element as well; without this the next one would lack its comma.
      first = false;
      continue;
    }
    // Both texts show the first block only, so its count decides whether they were cut. An entry
    // without blocks counts as 0.
    const std::uint32_t total = entry.blocks.empty() ? 0 : entry.blocks.front().newCount;
    const std::vector<std::uint8_t> oldBytes = journal->blockBytes(entry, 0, false, kShownBytes);
    const std::vector<std::uint8_t> newBytes = journal->blockBytes(entry, 0, true, kShownBytes);
    // 240 bytes are shown whole, 241 are cut. The one flag, measured on the new bytes, marks both
    // texts.
    const bool cut = total > kShownBytes;
    const std::string oldText = decoded(tables, oldBytes);
    const std::string newText = decoded(tables, newBytes);
    // Unlike the texts, this sum takes in every block: blocks of 12 and 3 bytes give 15.
    std::int64_t written = 0;
    for (const JournalBlock& b : entry.blocks) written += b.newCount;
    if (json) {
      io.out << (first ? "\n" : ",\n") << "  {\"number\": " << entry.number << ", \"time\": "
             << jsonString(timeText(entry.time)) << ", \"command\": " << jsonString(journalCommandKey(entry.command))
             << ", \"state\": " << jsonString(stateName(entry.state)) << ", \"file\": " << jsonString(entry.path)
             << ", \"address\": " << entry.address() << ", \"length\": " << entry.length()
             << ", \"bytesWritten\": " << written << ", \"oldLength\": " << entry.oldLength
             << ", \"newLength\": " << entry.newLength << ", \"old\": " << jsonString(oldText)
             << ", \"new\": " << jsonString(newText) << ", \"truncated\": " << (cut ? "true" : "false") << "}";
    } else {
      io.out << entry.number << "  " << timeText(entry.time) << "  " << journalCommandKey(entry.command) << "  "
             << addressText(entry.address()) << "  " << entry.length() << (entry.length() == 1 ? " byte" : " bytes")
             << "  " << stateName(entry.state) << "  " << shownName(entry.path) << "\n"
             << "    old: " << oneLine(oldText) << (cut ? " ..." : "") << "\n"
             << "    new: " << oneLine(newText) << (cut ? " ..." : "") << "\n";
    }
    first = false;
  }
  if (json) io.out << (first ? "]\n" : "\n]\n");
  io.out.flush();
  return kBatchSuccess;
}

// Undoes one entry by default, all with --all, and with --to N those numbered above N. Steps are
// separate: when one fails, the entries already undone stay undone and have been printed.
int runUndoSubcommand(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kUndoOptions);
  args.expectPositional({"ROM"});
  if (args.has("--all") && args.has("--to")) throw UsageError("give either --all or --to N");
  std::uint64_t keep = 0;  // entries up to this number stay
  bool many = args.has("--all");
  // "0" is taken without asking parseCount. It leaves keep at 0, which makes "--to 0" the same as
  // --all.
  if (auto to = args.value("--to")) {
    const std::optional<int> number = *to == "0" ? 0 : parseCount(*to);
    if (!number) throw UsageError("--to: '" + *to + "' is not an entry number");
    keep = static_cast<std::uint64_t>(*number);
    many = true;
  }
  // Taken before the journal is looked for and held until the return, so it covers every step of
  // the loop.
  const std::unique_ptr<FileLock> lock = lockBatchRom(args.positional()[0], RomUse::Write, io);
  if (!romHasJournal(args.positional()[0], "undo")) {
    io.out << "no journal\n";
    return kBatchSuccess;
  }
  auto journal = openBatchJournal(args.positional()[0], io, true, false);
  // An opened journal may still keep no history. That is refused as an error, unlike the plain
  // "nothing to undo" further down.
  if (!journal->keepsHistory()) {
    reportError(io, "no journal to undo from");
    return kBatchRefused;
  }
  int undone = 0;
  for (;;) {
    const JournalEntry* last = journal->nextStep(true);
    // With entries 1 to 5 and --to 3, the loop undoes 5 and 4 and stops at 3. If N is higher than
    // the newest number, it stops before the first step.
    if (!last || last->number <= keep) break;
    // Put together before undo() runs, so the text does not depend on what last points at
    // afterwards.
    const std::string description = "entry " + std::to_string(last->number) + ", " + entryDescription(*last);
    const Journal::StepResult result = journal->undo();
    // If the result names an entry, the reason is worked out from its file; otherwise the
    // journal's own message is translated.
    if (!result.done) {
      reportError(io, "cannot undo " + description + ": " + (result.entry ? undoRefusal(*journal, *result.entry) : englishJournalMessage(result.message)));
      return kBatchRefused;
    }
    io.out << "undone: " << description << "\n";
    ++undone;
    if (!many) break;
  }
  if (undone == 0) io.out << "nothing to undo\n";
  return kBatchSuccess;
}

// The spans point at constants that live as long as the program, so callers may keep them.
std::span<const OptionRule> logOptionRules() { return kLogOptions; }
std::span<const OptionRule> undoOptionRules() { return kUndoOptions; }

}  // namespace vexilor
