#include <ctime>
#include <ostream>

#include "batch/batch.h"
#include "batch/subcommands.h"
#include "console/cp437.h"
#include "console/fatal.h"
#include "console/text_codec.h"
#include "dump/dump_decoder.h"
#include "journal/journal.h"

namespace vexilor {
namespace {

constexpr OptionRule kLogOptions[] = {{"--json", false}, kTable2Option, kActiveOption, kTableEncodingOption,
                                     kTable2EncodingOption, kTableFormatOption, kTable2FormatOption};
constexpr OptionRule kUndoOptions[] = {{"--all", false}, {"--to", true}};
// The log shows this much of each text; --json says when it cut one.
constexpr std::size_t kShownBytes = 240;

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
  if (bytes.empty()) return {};
  // The dump takes two bytes at least; a single one is shown as its tag.
  if (bytes.size() == 1) return dumpHexTag(bytes[0]);
  MemoryStore store(bytes);
  StringDumpOutput output;
  decodeDump(tables, store, 1, static_cast<Position>(bytes.size()), output);
  // The dump ends every stretch as a string; bytes that do not end in the end
  // code show without that last "<END>".
  if (dumpEndCode(tables.active) != bytes.back() && output.text.ends_with(kDumpStringEnd))
    output.text.resize(output.text.size() - kDumpStringEnd.size());
  // Code page 437 keeps its control bytes (line ends) as they are.
  if (tables.active.encoding == TextEncoding::Cp437) return cp437ToUtf8(output.text);
  return toUtf8(decodeText(output.text, tables.active.encoding));
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Line ends and tabs shown as escapes, so one entry stays on one line.
std::string oneLine(std::string_view text) {
  std::string out;
  for (const char c : text) {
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
  return out;
}

}  // namespace

std::unique_ptr<Journal> openBatchJournal(const std::string& romName, BatchIo& io, bool wanted, bool create) {
  if (!wanted) return Journal::temporary();
  std::vector<std::string> messages;
  auto journal = Journal::open(romName, messages, create);
  for (const std::string& message : messages) reportNote(io, cp437ToUtf8(message));
  return journal;
}

int runLogSubcommand(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kLogOptions);
  args.expectPositional({"ROM", "TABLE"});
  TableSet tables;
  loadBatchTables(tables, args.positional()[1], args);
  auto journal = openBatchJournal(args.positional()[0], io, true, false);
  const bool json = args.has("--json");
  if (json) io.out << "[";
  bool first = true;
  for (const JournalEntry& entry : journal->entries()) {
    const std::uint32_t total = entry.blocks.empty() ? 0 : entry.blocks.front().newCount;
    const std::vector<std::uint8_t> oldBytes = journal->blockBytes(entry, 0, false, kShownBytes);
    const std::vector<std::uint8_t> newBytes = journal->blockBytes(entry, 0, true, kShownBytes);
    const bool cut = total > kShownBytes;
    const std::string oldText = decoded(tables, oldBytes);
    const std::string newText = decoded(tables, newBytes);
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
             << "  " << stateName(entry.state) << "  " << entry.path << "\n"
             << "    old: " << oneLine(oldText) << (cut ? " ..." : "") << "\n"
             << "    new: " << oneLine(newText) << (cut ? " ..." : "") << "\n";
    }
    first = false;
  }
  if (json) io.out << (first ? "]\n" : "\n]\n");
  io.out.flush();
  return kBatchSuccess;
}

int runUndoSubcommand(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kUndoOptions);
  args.expectPositional({"ROM"});
  if (args.has("--all") && args.has("--to")) throw UsageError("give either --all or --to N");
  std::uint64_t keep = 0;  // entries up to this number stay
  bool many = args.has("--all");
  if (auto to = args.value("--to")) {
    const std::optional<int> number = *to == "0" ? 0 : parseCount(*to);
    if (!number) throw UsageError("--to: '" + *to + "' is not an entry number");
    keep = static_cast<std::uint64_t>(*number);
    many = true;
  }
  auto journal = openBatchJournal(args.positional()[0], io, true, false);
  if (!journal->keepsHistory()) {
    reportError(io, "no journal to undo from");
    return kBatchRefused;
  }
  int undone = 0;
  for (;;) {
    const JournalEntry* last = journal->nextStep(true);
    if (!last || last->number <= keep) break;
    const Journal::StepResult result = journal->undo();
    if (!result.done) {
      reportError(io, cp437ToUtf8(result.message));
      return kBatchRefused;
    }
    io.out << cp437ToUtf8(result.message) << "\n";
    ++undone;
    if (!many) break;
  }
  if (undone == 0) io.out << "nothing to undo\n";
  return kBatchSuccess;
}

}  // namespace vexilor
