/*
 * Inserts a script's strings and pointers into a ROM in two passes over the script. The first only
 * measures and checks, and a plan with refusals ends the run before anything is written. The
 * second encodes the script again and streams the text in blocks into a journal writer, with the
 * pointers that fall into a block patched in before it is handed over; the ROM changes at the
 * commit. Both passes must give the same text spans, or the run stops before that commit. The
 * first pass's plan also feeds the report, as lines or as JSON, for a dry run and a refusal too.
 */
#include "batch/batch_script.h"

#include <algorithm>
#include <limits>
#include <ostream>

#include "batch/batch.h"
#include "console/cp437.h"
#include "console/fatal.h"
#include "script/script_reader.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "insert";

constexpr OptionRule kOptions[] = {
    {"--script", true}, {"--dry-run", false}, {"--fill", true},     {"--json", false},
    {"--grow", false},  {"-v", false},        {"--verbose", false}, {"--no-journal", false},
    {"--journal-limit", true}, kTableFormatOption,
};

std::string readWholeFile(const std::string& name, const std::string& location) {
  auto file = BinaryFile::open(name, OpenMode::ReadOnly, location);
  std::string text(static_cast<std::size_t>(file->length()), '\0');
  // An empty file is not read at all. Position 1 is the first byte.
  if (!text.empty()) file->readAt(1, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  return text;
}

std::string plural(std::int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

using Span = std::pair<std::int64_t, std::int64_t>;
// Declared ahead because bytesWritten needs it; a Span is a start address and a length.
std::vector<ScriptWrite> outsideSpans(const ScriptWrite& w, const std::vector<Span>& sorted);

// Every byte the plan writes, once.
std::int64_t bytesWritten(const ScriptPlan& plan) {
  std::int64_t total = 0;
  // When the writes hold the text as well, their sizes are the whole sum. Otherwise the text is
  // known only by its spans, and pointer bytes that lie inside one are already counted there. A
  // span of 50 bytes at 100 and a 4-byte pointer at 148 give 52: the bytes at 148 and 149 belong
  // to the span.
  if (plan.textInWrites) {
    for (const ScriptWrite& w : plan.writes) total += static_cast<std::int64_t>(w.bytes.size());
    return total;
  }
  std::vector<Span> sorted = plan.textSpans;
  // outsideSpans searches by address and needs the spans in ascending order.
  std::sort(sorted.begin(), sorted.end());
  for (const Span& s : sorted) total += s.second;
  for (const ScriptWrite& w : flattenScriptWrites(plan.writes))
    for (const ScriptWrite& part : outsideSpans(w, sorted)) total += static_cast<std::int64_t>(part.bytes.size());
  return total;
}

void writeJson(std::ostream& out, const ScriptPlan& plan, bool dryRun, bool written) {
  out << "{\"dry_run\":" << (dryRun ? "true" : "false") << ",\"written\":" << (written ? "true" : "false")
      << ",\"bytes\":" << bytesWritten(plan) << ",\"strings\":" << plan.strings << ",\"pointers\":" << plan.pointers
      << ",\"blocks\":[";
  // A block without a bound has no room to state, so room and free are null; a 0 would read as a
  // full block.
  for (std::size_t i = 0; i < plan.blocks.size(); ++i) {
    const ScriptBlockReport& b = plan.blocks[i];
    out << (i ? "," : "") << "{\"line\":" << b.line << ",\"start\":" << b.start << ",\"end\":"
        << (b.end ? std::to_string(*b.end) : "null") << ",\"room\":" << (b.room() ? std::to_string(*b.room()) : "null")
        << ",\"used\":" << b.used << ",\"free\":" << (b.room() ? std::to_string(*b.room() - b.used) : "null")
        << ",\"strings\":" << b.strings << ",\"pointers\":" << b.pointers << ",\"longest\":" << b.longest
        << ",\"longest_line\":" << b.longestLine << ",\"longest_text\":" << jsonString(b.longestText)
        << ",\"filled\":" << b.filled << "}";
  }
  out << "],\"moves\":[";
  for (std::size_t i = 0; i < plan.moves.size(); ++i) {
    const ScriptMove& m = plan.moves[i];
    out << (i ? "," : "") << "{\"line\":" << m.line << ",\"text\":" << jsonString(m.text) << ",\"bytes\":" << m.bytes
        << ",\"from\":" << m.from << ",\"to\":" << m.to << ",\"pointers\":" << m.pointers << "}";
  }
  out << "],\"free\":[";
  for (std::size_t i = 0; i < plan.free.size(); ++i) {
    const ScriptFreeReport& f = plan.free[i];
    out << (i ? "," : "") << "{\"start\":" << f.start << ",\"end\":" << f.end << ",\"used\":" << f.used << "}";
  }
  out << "],\"refusals\":[";
  for (std::size_t i = 0; i < plan.refusals.size(); ++i) out << (i ? "," : "") << jsonString(plan.refusals[i]);
  out << "],\"notes\":[";
  for (std::size_t i = 0; i < plan.notes.size(); ++i) out << (i ? "," : "") << jsonString(plan.notes[i]);
  out << "]}\n";
}

// Must be called only when --fill was given, since its value is read without a test.
std::uint8_t fillOption(const ParsedArguments& args) {
  const std::string text = *args.value("--fill");
  const auto value = parseAddress(text);
  // Checked before the cast, which would quietly turn 256 into 0.
  if (!value || *value > 255) throw UsageError("--fill: '" + text + "' is no byte (0-255, hex as FFh or 0xFF)");
  return static_cast<std::uint8_t>(*value);
}

// Atlas's #ADDTBL names no dialect: --table-format, when given, holds for every table.
ScriptOptions scriptOptions(std::optional<std::uint8_t> fill, std::optional<TableFormat> format) {
  ScriptOptions options;
  options.fill = fill;
  // The format is captured by value because the function is called long after scriptOptions has
  // returned.
  options.loadTable = [format](const std::string& path) { return ScriptTable::load(path, format); };
  options.readFile = [](const std::string& path) { return readWholeFile(path, "#PTRLIST"); };
  return options;
}

// Takes its own copy to sort. Comparing neighbours is enough: if a span reaches into a later one,
// it also reaches into the one right after it. Spans that only touch do not overlap: 10 bytes at
// 100 end where a span at 110 starts.
bool overlapping(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end());
  for (std::size_t k = 1; k < spans.size(); ++k)
    if (spans[k - 1].first + spans[k - 1].second > spans[k].first) return true;
  return false;
}

// The parts of a write that no text span covers.
std::vector<ScriptWrite> outsideSpans(const ScriptWrite& w, const std::vector<Span>& sorted) {
  // Walks from the write's start to its end and keeps the gaps between spans. A 4-byte write at
  // 100 with spans of 11 bytes at 90 and 1 byte at 102 leaves one byte at 101 and one at 103. The
  // spans must be sorted and must not overlap, because only one span before the write is looked
  // at.
  std::vector<ScriptWrite> parts;
  std::int64_t at = w.address;
  const std::int64_t end = w.address + static_cast<std::int64_t>(w.bytes.size());
  // The largest possible length makes the search pass a span that starts exactly at the write's
  // address. One step back then gives the last span starting at or before it, the one that can
  // cover its first bytes.
  auto span = std::upper_bound(sorted.begin(), sorted.end(), Span{at, std::numeric_limits<std::int64_t>::max()});
  if (span != sorted.begin()) --span;
  for (; at < end; ++span) {
    // The clamp gives at when the span starts before it, so no part is made, and end when the span
    // starts beyond the write.
    const std::int64_t stop = span == sorted.end() ? end : std::clamp(span->first, at, end);
    if (stop > at)
      parts.push_back({at, std::vector<std::uint8_t>(w.bytes.begin() + (at - w.address), w.bytes.begin() + (stop - w.address))});
    // Has to come before the next line, which reads the span.
    if (span == sorted.end()) break;
    // A span that ends before the current address must not pull it back.
    at = std::max(at, span->first + span->second);
  }
  return parts;
}

// The second pass: the text streams into the journal in blocks, the pointers
// that fall inside it patched in, the others written after it. Text spans
// that overlap each other are put together in memory instead.
void writeScript(Journal::Writer& writer, const std::function<ScriptReader()>& open, ScriptOptions options,
                 const ScriptPlan& measured, const std::string& scriptName) {
  // Cuts a write into pieces of at most kJournalBlock bytes. The 1 is added because script
  // addresses count from 0 and positions from 1.
  auto put = [&writer](const ScriptWrite& w) {
    const std::span<const std::uint8_t> bytes(w.bytes);
    for (std::size_t at = 0; at < bytes.size(); at += kJournalBlock)
      writer.write(w.address + 1 + static_cast<Position>(at), bytes.subspan(at, std::min(kJournalBlock, bytes.size() - at)));
  };
  auto changed = [&scriptName] { return FatalError(fatal::kAccessError, std::string(kLocation) + " (" + scriptName + " changed while read)"); };
  if (overlapping(measured.textSpans)) {
    // Without a sink the text comes back in the plan's writes, so that list alone holds what has
    // to be written.
    options.textSink = nullptr;
    const ScriptPlan whole = planScript(open, options);
    // Tested before the first put. A difference means that the script, or a file it loads, no
    // longer gives what was measured and checked.
    if (whole.textSpans != measured.textSpans || !whole.refusals.empty()) throw changed();
    for (const ScriptWrite& w : whole.writes) put(w);
    return;
  }
  // The pointers in the order made; by address for the search. None is longer than 4 bytes.
  const std::vector<ScriptWrite>& pointers = measured.writes;
  // Indices are sorted and not the writes, because the order in which the pointers were made is
  // needed again when they are patched in.
  std::vector<std::size_t> byAddress(pointers.size());
  for (std::size_t k = 0; k < byAddress.size(); ++k) byAddress[k] = k;
  std::stable_sort(byAddress.begin(), byAddress.end(),
                   [&](std::size_t a, std::size_t b) { return pointers[a].address < pointers[b].address; });
  // The text gathered but not yet written. Its address plus its size is where the next text must
  // start to join it.
  ScriptWrite block;
  std::int64_t received = 0;  // text bytes handed over so far
  std::int64_t blockOrder = 0;  // how many came before the block's first byte
  std::vector<std::size_t> near;
  auto flush = [&] {
    if (block.bytes.empty()) return;
    const std::int64_t end = block.address + static_cast<std::int64_t>(block.bytes.size());
    // A pointer can start before the block and still reach into it: 4 bytes at 997 cover the first
    // byte of a block at 1000. The search therefore starts 4 addresses early, and bytes outside
    // the block are skipped below.
    auto p = std::lower_bound(byAddress.begin(), byAddress.end(), block.address - 4,
                              [&](std::size_t k, std::int64_t a) { return pointers[k].address < a; });
    near.clear();
    for (; p != byAddress.end() && pointers[*p].address < end; ++p) near.push_back(*p);
    // Back to the order in which they were made, so that where two pointers overlap the later one
    // wins.
    std::sort(near.begin(), near.end());
    // A pointer made after a text byte covers it; text made after a pointer covers that.
    for (std::size_t k : near)
      for (std::size_t b = 0; b < pointers[k].bytes.size(); ++b) {
        const std::int64_t at = pointers[k].address + static_cast<std::int64_t>(b);
        if (at < block.address || at >= end) continue;
        // Text bytes are numbered in the order they arrive, and a pointer's order is compared with
        // that number. In a block at 1000 with blockOrder 200, the byte at 1005 has number 205: a
        // pointer with order 206 replaces it, one with order 205 leaves the text.
        if (pointers[k].order > blockOrder + (at - block.address))
          block.bytes[static_cast<std::size_t>(at - block.address)] = pointers[k].bytes[b];
      }
    put(block);
    // Moved on only after the patching, which still needs the number of the block's first byte.
    // The address moves to the block's end, so text that follows directly starts the next block
    // without a jump.
    blockOrder += static_cast<std::int64_t>(block.bytes.size());
    block.address = end;
    block.bytes.clear();
  };
  options.textSink = [&](std::int64_t address, std::span<const std::uint8_t> bytes) {
    // A block ends where the text jumps to another address or when it is full. It can grow past
    // kJournalBlock by the last piece added, which put then splits.
    if (block.address + static_cast<std::int64_t>(block.bytes.size()) != address || block.bytes.size() >= kJournalBlock) {
      flush();
      block.address = address;
    }
    block.bytes.insert(block.bytes.end(), bytes.begin(), bytes.end());
    received += static_cast<std::int64_t>(bytes.size());
  };
  // The sink above runs during this call, so text is already going to the writer while the script
  // is read.
  const ScriptPlan again = planScript(open, options);
  // The last block is still waiting, as the sink flushes only when more text comes. This has to
  // precede the test, which compares the bytes received with the bytes flushed.
  flush();
  if (again.textSpans != measured.textSpans || !again.refusals.empty() || received != blockOrder) throw changed();
  // Pointer bytes inside the text were patched into the blocks, so only the bytes outside it are
  // left. A pointer across the edge of a span is written in two shares.
  std::vector<Span> sorted = measured.textSpans;
  std::sort(sorted.begin(), sorted.end());
  for (const ScriptWrite& w : flattenScriptWrites(pointers))
    for (const ScriptWrite& part : outsideSpans(w, sorted)) put(part);
}

}  // namespace

// Looks at the raw words, because the answer decides which option rules they are parsed with. Both
// spellings count, with the value as the next word or after "=", and words after a lone "--" do
// not.
bool asksForScript(std::span<const std::string> words) {
  for (const std::string& word : words) {
    if (word == "--") return false;
    if (word == "--script" || word.starts_with("--script=")) return true;
  }
  return false;
}

// Plans a script held in memory and writes nothing. No text sink is set here, unlike in
// runScriptInsertion.
ScriptPlan planScriptText(std::string_view script, std::optional<std::uint8_t> fill,
                          std::optional<TableFormat> format, std::int64_t limit) {
  ScriptOptions options = scriptOptions(fill, format);
  options.limit = limit;
  return planScript(script, options);
}

void writeScriptReport(std::ostream& out, const ScriptPlan& plan, bool json, bool dryRun, bool written) {
  if (json) {
    writeJson(out, plan, dryRun, written);
    return;
  }
  for (std::size_t i = 0; i < plan.blocks.size(); ++i) {
    const ScriptBlockReport& b = plan.blocks[i];
    out << "block " << i + 1 << " (line " << b.line << ") at " << addressText(b.start);
    // The end is read without a test of its own, so a block may have a room only if it has an end.
    if (b.room())
      out << "-" << addressText(*b.end) << ": " << b.used << " of " << *b.room() << " bytes used, "
          << *b.room() - b.used << " free";
    else
      out << ", unbounded: " << b.used << " bytes used";
    out << ", " << plural(b.strings, "string", "strings") << ", " << plural(b.pointers, "pointer", "pointers");
    // A block without strings has no longest one to name.
    if (b.strings > 0) out << ", longest " << b.longest << " bytes (line " << b.longestLine << ": " << b.longestText << ")";
    if (b.filled > 0) out << ", " << b.filled << " bytes filled";
    out << "\n";
  }
  for (const ScriptMove& m : plan.moves)
    out << "moved: the string at line " << m.line << " (" << m.text << "), " << m.bytes << " bytes, from "
        << addressText(m.from) << " to " << addressText(m.to) << ", " << plural(m.pointers, "pointer", "pointers")
        << " rewritten\n";
  for (const ScriptFreeReport& f : plan.free)
    out << "free " << addressText(f.start) << "-" << addressText(f.end) << ": " << f.used << " of "
        << f.end - f.start + 1 << " bytes used\n";
  for (const std::string& note : plan.notes) out << "note: " << note << "\n";
  // The closing line is left out for a refused plan, whose reasons the caller reports. Text spans
  // are added to the number of stretches only when the writes do not hold the text already.
  if (plan.refusals.empty())
    out << (written ? "wrote " : dryRun ? "would write " : "wrote nothing of ") << bytesWritten(plan) << " bytes in "
        << plural(static_cast<std::int64_t>(plan.textInWrites ? plan.writes.size() : plan.writes.size() + plan.textSpans.size()),
                  "stretch", "stretches")
        << ": "
        << plural(plan.strings, "string", "strings") << ", " << plural(plan.pointers, "pointer", "pointers") << "\n";
}

std::span<const OptionRule> scriptInsertOptionRules() { return kOptions; }

int runScriptInsertion(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"ROM"});
  const std::string& romName = args.positional()[0];
  const std::string scriptName = *args.value("--script");
  const bool dryRun = args.has("--dry-run");
  const bool json = args.has("--json");
  ScriptOptions options = scriptOptions(args.has("--fill") ? std::optional(fillOption(args)) : std::nullopt,
                                        formatOption(args, "--table-format"));

  // The ROM must exist; what an interrupted write left is put back before it is measured.
  BinaryFile::open(romName, OpenMode::ReadOnly, kLocation).reset();
  // A dry run may still put back what an interrupted write left, so it asks for Recover and not
  // for Read.
  const std::unique_ptr<FileLock> lock = lockBatchRom(romName, dryRun ? RomUse::Recover : RomUse::Write, io);
  std::unique_ptr<Journal> journal =
      openBatchJournal(romName, io, !args.has("--no-journal"), !dryRun, journalLimitOption(args));
  const std::int64_t romLength = BinaryFile::open(romName, OpenMode::ReadOnly, kLocation)->length();
  // Without --grow the plan is held to the ROM's present length.
  if (!args.has("--grow")) options.limit = romLength;

  // The script is read in blocks, again for each pass: the first measures and
  // checks, keeping no text, the second writes the text as it is encoded.
  auto script = BinaryFile::open(scriptName, OpenMode::ReadOnly, kLocation);
  // Each call gives a reader with its own position, starting at the script's first byte, so every
  // pass reads from the beginning. The open file is shared by reference and has to outlive the
  // readers.
  const auto open = [&script] {
    Position next = 1;
    return ScriptReader([&script, next](std::span<char> out) mutable {
      const std::int64_t left = script->length() - (next - 1);
      // The count is held between 0 and the room offered. A script of 5000 bytes read into 4096
      // gives 4096, then 904, then 0.
      const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(left, 0, static_cast<std::int64_t>(out.size())));
      if (count > 0) script->readAt(next, std::span(reinterpret_cast<std::uint8_t*>(out.data()), count));
      next += static_cast<Position>(count);
      return count;
    });
  };
  ScriptPlan plan;
  // Takes the text and drops it, so this pass keeps the spans and the pointers and its memory does
  // not grow with the text.
  options.textSink = [](std::int64_t, std::span<const std::uint8_t>) {};
  try {
    plan = planScript(open, options);
  } catch (const ScriptError& error) {
    reportError(io, scriptName + ": " + error.what() + "; nothing was written");
    return kBatchRefused;
  }
  // plan.end is one past the last byte written, hence the 1 taken off in the message.
  if (plan.beyondLimit)
    plan.refusals.push_back("the script writes up to " + addressText(plan.end - 1) + ", past the ROM's end at " +
                            addressText(romLength - 1) + (args.has("--grow") ? "" : " (--grow allows it)"));
  if (!plan.refusals.empty()) {
    reportError(io, "the script " + scriptName + " is refused:");
    for (const std::string& why : plan.refusals) io.err << "  " << why << "\n";
    reportError(io, "nothing was written");
    // The report still goes out, with written as false, so a JSON reader gets its object and the
    // refusals in it.
    writeScriptReport(io.out, plan, json, dryRun, false);
    return kBatchRefused;
  }
  if (plan.end > romLength)
    reportNote(io, std::string(dryRun ? "the ROM would grow" : "the ROM grows") + " from " + std::to_string(romLength) +
                       " to " + std::to_string(plan.end) + " bytes");
  // A script that writes nothing does not open the ROM for writing.
  const bool writes = !plan.writes.empty() || !plan.textSpans.empty();
  if (!dryRun && writes) {
    auto writable = BinaryFile::open(romName, OpenMode::ReadWrite, kLocation);
    // One entry for the whole script: it stages every stretch and changes the ROM at commit.
    Journal::Writer writer(*journal, JournalCommand::BatchInsertion, *writable, romName);
    // The options are passed as a copy, in which writeScript sets its own sink. If it throws, the
    // commit below is not reached.
    writeScript(writer, open, options, plan, scriptName);
    writer.commit();
  }
  // The journal's messages are in code page 437 and are converted to UTF-8 for the notes.
  for (const std::string& message : journal->takeMessages()) reportNote(io, cp437ToUtf8(message));
  writeScriptReport(io.out, plan, json, dryRun, !dryRun && writes);
  io.out.flush();
  if (!io.out) throw FatalError(fatal::kDeviceError, std::string(kLocation) + " (standard output)");
  return kBatchSuccess;
}

}  // namespace vexilor
