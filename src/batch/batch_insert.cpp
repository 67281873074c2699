#include <ostream>

#include "batch/batch.h"
#include "batch/batch_script.h"
#include "batch/subcommands.h"
#include "console/cp437.h"
#include "console/fatal.h"
#include "console/shown_text.h"
#include "console/text_codec.h"
#include "tables/hex_text.h"
#include "insert/insert_encoder.h"
#include "insert/longest_match_encoder.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "insert";

constexpr OptionRule kOptions[] = {
    {"--preset", true}, {"--text", true}, {"--at", true},   {"--limit", true},
    {"--dry-run", false}, {"--grow", false}, {"-v", false}, {"--verbose", false}, {"--no-journal", false},
    {"--strict", false}, {"--text-encoding", true},
    {"--journal-limit", true},
    kTable2Option, kActiveOption, kMatchOption, kTableEncodingOption, kTable2EncodingOption, kTableFormatOption,
    kTable2FormatOption,
};

struct Source {
  std::string fileName;  // as the file system takes it
  std::int64_t address = 0;
};

std::optional<Source> chosenSource(const ParsedArguments& args, const TableSet& tables, BatchIo& io) {
  const bool byText = args.has("--text") || args.has("--at");
  if (byText == args.has("--preset")) throw UsageError("give either --preset or --text with --at");
  if (byText) {
    if (!args.has("--text") || !args.has("--at")) throw UsageError("--text and --at go together");
    return Source{*args.value("--text"), addressOption(args, "--at")};
  }
  const int n = countOption(args, "--preset");
  const int presets = std::min(tables.insertPresetCount, kInsertPresetCapacity);
  if (n > presets) {
    reportError(io, "the tables hold " + std::to_string(presets) + " insert presets, not " + std::to_string(n));
    return std::nullopt;
  }
  const InsertPreset& preset = tables.insertPresets[n];
  // The name is opened as the editor opens it: in its table file's encoding, relative to the current folder.
  return Source{presetFileName(preset), preset.address.value()};
}

// A character for a message: control characters and bytes that are no
// character as \xNN, C1 and bidirectional controls as \uNNNN, the rest in UTF-8.
std::string shownCharacter(const std::string& bytes, TextEncoding encoding) {
  const DecodedCharacter d = decodeCharacter(bytes, encoding);
  const auto first = static_cast<std::uint8_t>(bytes.empty() ? 0 : bytes[0]);
  if (!d.valid || first < 0x20 || first == 0x7F) {
    std::string out;
    for (char c : bytes) out += "\\x" + byteToHex(static_cast<std::uint8_t>(c));
    return out;
  }
  // C1 and bidirectional controls are escaped too: they would steer the terminal.
  return shownName(encoding == TextEncoding::Utf8 ? bytes : toUtf8(std::u32string(1, d.character)));
}

void listMissing(BatchIo& io, const EncodedInsertion& insertion, bool dryRun) {
  for (const MissingCharacter& m : insertion.missing) {
    io.err << "line " << m.line << ", column " << m.column << ": '" << shownCharacter(m.character, insertion.textEncoding)
           << "' has no table entry; " << (dryRun ? "would write" : "wrote") << " 20h\n";
  }
  const auto unlisted = insertion.missingCount - static_cast<std::int64_t>(insertion.missing.size());
  if (unlisted > 0) io.err << "... and " << unlisted << " more characters without a table entry\n";
}

void writeReport(std::ostream& out, const EncodedInsertion& insertion, bool dryRun) {
  const std::string verb = dryRun ? "would write" : "wrote";
  if (insertion.writesNothing()) {
    out << "nothing to write: the text holds no character to encode\n";
    return;
  }
  const std::int64_t length = insertion.textLength;
  if (length == 0) {
    out << "text: none\n";
  } else {
    out << "text: " << addressText(insertion.startOffset) << "-" << addressText(insertion.textEnd()) << " ("
        << length << " bytes) " << verb << "\n";
  }
  if (insertion.missingCount > 0)
    out << "characters without a table entry: " << insertion.missingCount << " (20h written for each)\n";
  if (insertion.pointerTableStart == 0) return;
  const auto tableAddress = insertion.pointerTableStart - 1;
  const auto tableLength = static_cast<std::int64_t>(insertion.pointers.size()) * 2;
  out << "pointer table: " << addressText(tableAddress) << "-" << addressText(tableAddress + tableLength - 1) << " ("
      << insertion.pointers.size() << " pointers) " << verb << "\n";
  if (insertion.pointerGrowth && insertion.pointerGrowth->grows()) {
    const PointerGrowth& g = *insertion.pointerGrowth;
    out << "pointer table grows: the ROM had " << g.romPointers << (g.romPointers == 1 ? " pointer" : " pointers")
        << ", the text has " << g.pointers << "; " << addressText(g.firstAddress()) << "-"
        << addressText(g.lastAddress()) << " held no pointer and " << (dryRun ? "would be" : "was") << " overwritten\n";
  }
  for (std::size_t i = 0; i < insertion.pointers.size(); ++i) {
    const InsertPointer& pointer = insertion.pointers[i];
    out << "  pointer " << i + 1 << " at " << addressText(tableAddress + static_cast<std::int64_t>(i) * 2)
        << ": value " << addressText(pointer.value) << ", string at " << addressText(pointer.destinationOffset)
        << "\n";
  }
}

// The last 0-based address the insertion writes, text or pointer table.
std::int64_t lastAddressWritten(const EncodedInsertion& insertion) {
  std::int64_t last = insertion.textEnd();
  if (insertion.pointerTableStart != 0)
    last = std::max(last, insertion.pointerTableStart - 1 + static_cast<std::int64_t>(insertion.pointers.size()) * 2 - 1);
  return last;
}

}  // namespace

std::string englishRefusalMessage(const InsertRefusal& refusal, TextEncoding encoding) {
  switch (refusal.reason) {
    case InsertRefusalReason::PointerTooFar:
      return "a string starts 65536 or more bytes after the first byte written (at " +
             addressText(refusal.destinationOffset) + "); its pointer does not fit in 16 bits (the \"&\" line's offset is 0)";
    case InsertRefusalReason::NegativePointerOffset:
      return "the \"&\" line's pointer offset is negative; no pointer could be written right";
    case InsertRefusalReason::InvalidSequence:
      return "line " + std::to_string(refusal.line) + ", column " + std::to_string(refusal.column) +
             ": a byte sequence that is no character of the table's encoding (" + std::string(encodingName(encoding)) +
             ")";
    case InsertRefusalReason::PassesLimit:
      return "the text passes the limit " + addressText(refusal.limit);
    case InsertRefusalReason::MissingCharacters:
      return "line " + std::to_string(refusal.line) + ", column " + std::to_string(refusal.column) +
             ": a character without a table entry";
    case InsertRefusalReason::NoSoundSpelling:
      return "line " + std::to_string(refusal.line) + ", column " + std::to_string(refusal.column) + ": " +
             (refusal.character.empty() ? std::string("the text's end")
                                        : "'" + shownCharacter(refusal.character, encoding) + "'") +
             " has no spelling through the table's switches that reads back as the text";
  }
  return {};
}

int runInsertSubcommand(std::span<const std::string> words, BatchIo& io) {
  if (asksForScript(words)) return runScriptInsertion(words, io);
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"ROM", "TABLE"});
  const std::string& romName = args.positional()[0];
  const bool dryRun = args.has("--dry-run");
  const bool strict = args.has("--strict");
  const bool limited = args.has("--limit");
  const std::int64_t limit = limited ? addressOption(args, "--limit") : 0;
  const std::optional<TextEncoding> textEncoding = encodingOption(args, "--text-encoding");

  TableSet tables;
  loadBatchTables(tables, args.positional()[1], args);
  const std::optional<Source> chosen = chosenSource(args, tables, io);
  if (!chosen) return kBatchRefused;

  // The read-only opening proves the ROM exists before anything else happens;
  // then what an interrupted write left is put back before the ROM is read.
  auto rom = BinaryFile::open(romName, OpenMode::ReadOnly, kLocation);
  rom.reset();
  const std::int64_t journalLimit = journalLimitOption(args);
  // One writer at a time: a dry run writes nothing, but reads what a crash left put back.
  const std::unique_ptr<FileLock> lock = lockBatchRom(romName, dryRun ? RomUse::Recover : RomUse::Write, io);
  std::unique_ptr<Journal> journal = openBatchJournal(romName, io, !args.has("--no-journal"), true, journalLimit);
  if (dryRun && lock) lock->share();
  rom = BinaryFile::open(romName, OpenMode::ReadOnly, kLocation);
  const std::int64_t romLength = rom->length();

  // A missing text file is an error here: a build must not pass silently over a misspelt name.
  auto file = BinaryFile::open(chosen->fileName, OpenMode::ReadOnly, kLocation);
  // A typo in --at or a table's far address would make a 128 KiB ROM 256 MiB of zeros.
  if (chosen->address > romLength && !args.has("--grow")) {
    reportError(io, "the insertion would start at " + addressText(chosen->address) + ", past the ROM's end at " +
                        addressText(romLength) + "; nothing was written (--grow allows it)");
    return kBatchRefused;
  }

  // One pass: the text goes into the journal's writer as it is encoded, and
  // only a commit makes it the ROM's. A refusal, a text past --limit or (with
  // --strict) a character without an entry ends without one: nothing is written.
  // The entry begins with the first piece, so a text refused before it costs the journal nothing.
  // The ROM is opened for writing only then, so a refusal reads as one, whatever the ROM's rights.
  std::unique_ptr<BinaryFile> writable;
  std::optional<Journal::Writer> writer;
  const auto writing = [&]() -> Journal::Writer& {
    if (!writer) {
      writable = BinaryFile::open(romName, OpenMode::ReadWrite, kLocation);
      // Cut short from outside since it was measured: nothing goes past its new end.
      writable->expectLength(romLength);
      writer.emplace(*journal, JournalCommand::BatchInsertion, *writable, romName);
    }
    return *writer;
  };
  InsertBuffers buffers{kJournalBlock};
  buffers.match = matchOption(args);
  if (limited) buffers.limit = limit;
  buffers.refuseMissing = strict;
  buffers.destination = rom.get();
  buffers.textEncoding = textEncoding;
  buffers.textSink = [&](std::int64_t offset, std::span<const std::uint8_t> bytes) {
    if (!dryRun) writing().write(offset + 1, bytes);
  };
  const InsertEncoding encoding = encodeTextFile(tables, *file, chosen->address, buffers);
  const EncodedInsertion& insertion = encoding.insertion;
  const auto refusedWith = [&](InsertRefusalReason reason) {
    return encoding.refused() && encoding.refusal->reason == reason;
  };
  const bool measured = !encoding.refused() || refusedWith(InsertRefusalReason::PassesLimit) ||
                        refusedWith(InsertRefusalReason::MissingCharacters);
  if (measured) listMissing(io, insertion, dryRun || encoding.refused());
  if (refusedWith(InsertRefusalReason::PassesLimit)) {
    const std::int64_t over = insertion.textEnd() - limit;
    reportError(io, "the text needs " + addressText(insertion.startOffset) + "-" + addressText(insertion.textEnd()) +
                        " and would pass --limit " + addressText(limit) + " by " + std::to_string(over) +
                        (over == 1 ? " byte" : " bytes") + "; nothing was written");
    return kBatchRefused;
  }
  if (refusedWith(InsertRefusalReason::MissingCharacters)) {
    reportError(io, std::to_string(insertion.missingCount) +
                        (insertion.missingCount == 1 ? " character has" : " characters have") +
                        " no table entry (--strict); nothing was written");
    return kBatchRefused;
  }
  if (encoding.refused()) {
    reportError(io, "the insertion is refused: " + englishRefusalMessage(*encoding.refusal, insertion.textEncoding));
    reportError(io, "nothing was written");
    return kBatchRefused;
  }
  if (!insertion.writesNothing() && !args.has("--grow")) {
    const std::int64_t growth = lastAddressWritten(insertion) + 1 - romLength;
    if (growth > insertion.textLength) {
      reportError(io, "the insertion would grow the ROM by " + std::to_string(growth) + " bytes, more than the text's " +
                          std::to_string(insertion.textLength) + "; nothing was written (--grow allows it)");
      return kBatchRefused;
    }
  }
  if (!insertion.writesNothing() && lastAddressWritten(insertion) >= romLength) {
    reportNote(io, std::string(dryRun ? "the ROM would grow" : "the ROM grows") + " from " +
                       std::to_string(romLength) + " to " + std::to_string(lastAddressWritten(insertion) + 1) +
                       " bytes");
  }
  if (!dryRun && !insertion.writesNothing()) {
    const std::vector<std::uint8_t> table = pointerTableToWrite(insertion);
    if (!table.empty()) writing().write(insertion.pointerTableStart, table);
    writing().commit();
    writer.reset();
  }
  for (const std::string& message : journal->takeMessages()) reportNote(io, englishJournalMessage(message));
  if (dryRun || args.has("-v") || args.has("--verbose")) writeReport(io.out, insertion, dryRun);
  return kBatchSuccess;
}

std::span<const OptionRule> insertOptionRules() { return kOptions; }

}  // namespace vexilor
