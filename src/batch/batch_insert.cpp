#include <ostream>

#include "batch/batch.h"
#include "batch/subcommands.h"
#include "console/cp437.h"
#include "console/fatal.h"
#include "insert/insert_encoder.h"
#include "insert/longest_match_encoder.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "insert";

constexpr OptionRule kOptions[] = {
    {"--preset", true}, {"--text", true}, {"--at", true},   {"--limit", true},
    {"--dry-run", false}, {"--grow", false}, {"-v", false}, {"--verbose", false}, {"--no-journal", false},
    kTable2Option, kActiveOption, kMatchOption, kTableEncodingOption, kTable2EncodingOption, kTableFormatOption, kTable2FormatOption,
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
    out << "text: " << addressText(insertion.startOffset) << "-" << addressText(insertion.startOffset + length - 1)
        << " (" << length << " bytes) " << verb << "\n";
  }
  if (insertion.pointerTableStart == 0) return;
  const auto tableAddress = insertion.pointerTableStart - 1;
  const auto tableLength = static_cast<std::int64_t>(insertion.pointers.size()) * 2;
  out << "pointer table: " << addressText(tableAddress) << "-" << addressText(tableAddress + tableLength - 1) << " ("
      << insertion.pointers.size() << " pointers) " << verb << "\n";
  for (std::size_t i = 0; i < insertion.pointers.size(); ++i) {
    const InsertPointer& pointer = insertion.pointers[i];
    out << "  pointer " << i + 1 << " at " << addressText(tableAddress + static_cast<std::int64_t>(i) * 2)
        << ": value " << addressText(pointer.value) << ", string at " << addressText(pointer.destinationOffset)
        << "\n";
  }
}

// The last 0-based address the insertion writes, text or pointer table.
std::int64_t lastAddressWritten(const EncodedInsertion& insertion) {
  std::int64_t last = insertion.startOffset + insertion.textLength - 1;
  if (insertion.pointerTableStart != 0)
    last = std::max(last, insertion.pointerTableStart - 1 + static_cast<std::int64_t>(insertion.pointers.size()) * 2 - 1);
  return last;
}

}  // namespace

int runInsertSubcommand(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"ROM", "TABLE"});
  const std::string& romName = args.positional()[0];
  const bool dryRun = args.has("--dry-run");
  const bool limited = args.has("--limit");
  const std::int64_t limit = limited ? addressOption(args, "--limit") : 0;

  TableSet tables;
  loadBatchTables(tables, args.positional()[1], args);
  if (refusesTfsInsertion(tables, io)) return kBatchRefused;
  const std::optional<Source> chosen = chosenSource(args, tables, io);
  if (!chosen) return kBatchRefused;

  // The read-only opening proves the ROM exists before anything else happens;
  // then what an interrupted write left is put back before the ROM is read.
  auto rom = BinaryFile::open(romName, OpenMode::ReadOnly, kLocation);
  rom.reset();
  std::unique_ptr<Journal> journal = openBatchJournal(romName, io, !args.has("--no-journal"));
  rom = BinaryFile::open(romName, OpenMode::ReadOnly, kLocation);
  const std::int64_t romLength = rom->length();

  // A missing text file is an error here: a build must not pass silently over a misspelt name.
  auto file = BinaryFile::open(chosen->fileName, OpenMode::ReadOnly, kLocation);
  // Read as the I command reads a preset's file. The I command's way streams:
  // a first pass only measures and checks, dropping the bytes, so memory stays
  // small however long the text.
  const InsertMatch match = matchOption(args);
  const bool streamed = match == InsertMatch::Characters;
  InsertBuffers measuring;
  measuring.textSink = [](std::int64_t, std::span<const std::uint8_t>) {};
  const InsertEncoding encoding = streamed ? encodeTextFile(tables, *file, chosen->address, measuring)
                                           : encodeTextFileAs(tables, *file, chosen->address, match);
  if (encoding.refused()) {
    reportError(io, "the insertion is refused:");
    io.err << encoding.refusal->message << "\n";
    reportError(io, "nothing was written");
    return kBatchRefused;
  }
  const EncodedInsertion& insertion = encoding.insertion;
  const auto textEnd = insertion.startOffset + insertion.textLength - 1;
  if (limited && insertion.textLength > 0 && textEnd > limit) {
    const std::int64_t over = textEnd - limit;
    reportError(io, "the text needs " + addressText(insertion.startOffset) + "-" + addressText(textEnd) +
                        " and would pass --limit " + addressText(limit) + " by " + std::to_string(over) +
                        (over == 1 ? " byte" : " bytes") + "; nothing was written");
    return kBatchRefused;
  }
  // A typo in --at or a table's far address would make a 128 KiB ROM 256 MiB of zeros.
  if (!insertion.writesNothing() && !args.has("--grow")) {
    const std::int64_t growth = lastAddressWritten(insertion) + 1 - romLength;
    const std::int64_t textLength = insertion.textLength;
    if (insertion.startOffset > romLength || growth > textLength) {
      reportError(io, "the insertion would " +
                          (insertion.startOffset > romLength
                               ? "start at " + addressText(insertion.startOffset) + ", past the ROM's end at " +
                                     addressText(romLength)
                               : "grow the ROM by " + std::to_string(growth) + " bytes, more than the text's " +
                                     std::to_string(textLength)) +
                          "; nothing was written (--grow allows it)");
      return kBatchRefused;
    }
  }
  if (!insertion.writesNothing() && lastAddressWritten(insertion) >= romLength) {
    reportNote(io, std::string(dryRun ? "the ROM would grow" : "the ROM grows") + " from " +
                       std::to_string(romLength) + " to " + std::to_string(lastAddressWritten(insertion) + 1) +
                       " bytes");
  }

  if (!dryRun && !insertion.writesNothing()) {
    rom.reset();
    auto writable = BinaryFile::open(romName, OpenMode::ReadWrite, kLocation);
    if (!streamed) {
      applyInsertion(insertion, *writable, *journal, JournalCommand::BatchInsertion, romName);
    } else {
      // The second pass writes as it encodes, each block's old bytes in the
      // journal first; whatever stops it, the journal puts the ROM back.
      Journal::Writer writer(*journal, JournalCommand::BatchInsertion, *writable, romName);
      InsertBuffers writing{kJournalBlock};
      writing.textSink = [&](std::int64_t offset, std::span<const std::uint8_t> bytes) {
        writer.write(offset + 1, bytes);
      };
      const InsertEncoding written = encodeTextFile(tables, *file, chosen->address, writing);
      if (written.refused() || written.insertion.textLength != insertion.textLength)
        throw FatalError(fatal::kAccessError, std::string(kLocation) + " (" + chosen->fileName + " changed while read)");
      const std::vector<std::uint8_t> table = pointerTableToWrite(written.insertion);
      if (!table.empty()) writer.write(written.insertion.pointerTableStart, table);
      writer.commit();
    }
  }
  for (const std::string& message : journal->takeMessages()) reportNote(io, cp437ToUtf8(message));
  if (dryRun || args.has("-v") || args.has("--verbose")) writeReport(io.out, insertion, dryRun);
  return kBatchSuccess;
}

}  // namespace vexilor
