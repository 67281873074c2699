/*
 * Dumps a ROM's strings as script text, and checks whether such a script would write the same
 * bytes back. Both commands parse their words and call dumpFor, which turns the options into a
 * request, writes the script and hands the ROM's lock to its caller. The dump command sends the
 * text to standard output or a file; the roundtrip command plans it as an insertion and compares
 * the planned writes with the ROM instead of carrying them out. The lock must be taken before the
 * journal is opened, and the journal opened before the ROM is read.
 */
#include <algorithm>
#include <ostream>

#include "batch/batch.h"
#include "batch/batch_script.h"
#include "console/fatal.h"
#include "script/script_writer.h"

namespace vexilor {
namespace {

// Listing -o lets runScriptDump refuse it with its own message; without the entry it would be an
// unknown option.
constexpr OptionRule kDumpOptions[] = {
    {"--range", true}, {"--pointers", true}, {"--count", true}, {"--width", true},  {"--big-endian", false},
    {"--map", true},   {"--offset", true},   {"--script", true}, {"-o", true},
    kTableFormatOption,
};
// Here --script is a bare switch, while the dump's table gives it a value.
constexpr OptionRule kRoundtripOptions[] = {
    {"--range", true}, {"--pointers", true}, {"--count", true}, {"--width", true},   {"--big-endian", false},
    {"--map", true},   {"--offset", true},   {"--script", false}, kTableFormatOption,
};
constexpr std::size_t kShownBytes = 16;

// The option must have been given, since its value is taken without a test. The sign is cut off
// first because parseAddress accepts none: "-8000h" is read as 8000h, or 32768, and returned as
// -32768.
std::int64_t signedOption(const ParsedArguments& args, std::string_view name) {
  const std::string text = *args.value(name);
  const bool negative = text.starts_with("-");
  const auto value = parseAddress(negative ? std::string_view(text).substr(1) : std::string_view(text));
  if (!value) throw UsageError(std::string(name) + ": '" + text + "' is no number (hex as 8000h or 0x8000, - in front for a negative one)");
  return negative ? -*value : *value;
}

// The request the options make, the ROM and table named.
ScriptDumpRequest requestFrom(const ParsedArguments& args) {
  ScriptDumpRequest request;
  request.romName = args.positional()[0];
  request.tablePath = args.positional()[1];
  // Equal answers mean that both were given or neither was.
  if (args.has("--range") == args.has("--pointers")) throw UsageError("give either --range or --pointers with --count");
  if (args.has("--range")) {
    const std::string text = *args.value("--range");
    const auto range = parseRange(text);
    // The end is inclusive, so START equal to END is a valid range of one byte.
    if (!range || range->end < range->start) throw UsageError("--range: '" + text + "' is not START-END with START not after END");
    request.rangeStart = range->start;
    request.rangeEnd = range->end;
    for (std::string_view name : {"--count", "--width", "--big-endian", "--map", "--offset"})
      if (args.has(name)) throw UsageError(std::string(name) + " goes with --pointers");
    return request;
  }
  if (!args.has("--count")) throw UsageError("--pointers needs --count N");
  request.pointerTable = addressOption(args, "--pointers");
  request.count = countOption(args, "--count");
  ScriptPointerFormat format;
  format.width = pointerWidthOption(args);
  format.bigEndian = args.has("--big-endian");
  const std::string map = args.value("--map").value_or("linear");
  if (map == "linear") format.mapping = AddressMapping::Linear;
  else if (map == "lorom") format.mapping = AddressMapping::LoRom00;
  else if (map == "hirom") format.mapping = AddressMapping::HiRom;
  else if (map == "gb") format.mapping = AddressMapping::GameBoy;
  else throw UsageError("--map: '" + map + "' is none of linear, lorom, hirom, gb");
  if (args.has("--offset")) format.offset = signedOption(args, "--offset");
  request.format = format;
  return request;
}

// Reads under a shared lock on the ROM, which stays with the caller while it reads on.
ScriptDump dumpFor(const ParsedArguments& args, BatchIo& io, const std::string& location,
                   std::unique_ptr<FileLock>& lock) {
  // Request and table come before the lock, so a wrong option or table file ends the command
  // before the ROM is touched.
  const ScriptDumpRequest request = requestFrom(args);
  const std::unique_ptr<ScriptTable> table = ScriptTable::load(request.tablePath, formatOption(args, "--table-format"));
  lock = lockBatchRom(request.romName, RomUse::Recover, io);
  // Opening the journal puts back what an interrupted write left. It is closed at once because
  // nothing is written here, and the last argument keeps a new journal from being made.
  openBatchJournal(request.romName, io, true, false).reset();
  // Sharing any earlier would let others read the ROM while it is still being put back.
  if (lock) lock->share();
  auto rom = BinaryFile::open(request.romName, OpenMode::ReadOnly, location);
  ScriptDump dump = writeScriptDump(*table, *rom, request);
  for (const std::string& note : dump.notes) reportNote(io, note);
  return dump;
}

}  // namespace

std::span<const OptionRule> scriptDumpOptionRules() { return kDumpOptions; }
std::span<const OptionRule> scriptRoundtripOptionRules() { return kRoundtripOptions; }

int runScriptDump(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kDumpOptions);
  args.expectPositional({"ROM", "TABLE"});
  if (args.has("-o")) throw UsageError("with --script the script goes to the --script file; -o is not needed");
  const std::string output = *args.value("--script");
  // Checked before the dump reads anything; "-" means standard output and names no file to
  // protect.
  if (output != "-") refuseProtectedOutput(output, args.positional()[0], loadedTableNames(args, 1));
  std::unique_ptr<FileLock> lock;
  const ScriptDump dump = dumpFor(args, io, "dump", lock);
  if (output == "-") {
    io.out << dump.text;
    io.out.flush();
    // The flush above brings a failed write to light here, before success is returned.
    if (!io.out) throw FatalError(fatal::kDeviceError, "dump (standard output)");
    return kBatchSuccess;
  }
  // Created only once the dump has succeeded, so a failed dump leaves an existing output file as
  // it was.
  auto file = ReplacingFile::create(output, "dump");
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(dump.text.data()), dump.text.size());
  // File positions count from 1, so the text starts at position 1.
  if (!bytes.empty()) file->writeAt(1, bytes);
  file->commit();
  reportNote(io, "wrote " + output + ": " + std::to_string(dump.strings) + " strings, " +
                     std::to_string(dump.pointers) + " pointers");
  return kBatchSuccess;
}

int runScriptRoundtrip(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kRoundtripOptions);
  args.expectPositional({"ROM", "TABLE"});
  std::unique_ptr<FileLock> lock;
  // The lock lives until the return, so it still covers the second opening of the ROM below.
  const ScriptDump dump = dumpFor(args, io, "roundtrip", lock);
  ScriptPlan plan;
  // A script that cannot be parsed again is a result of this check, reported with the refused
  // status.
  try {
    plan = planScriptText(dump.text, std::nullopt, formatOption(args, "--table-format"));
  } catch (const ScriptError& error) {
    reportError(io, std::string("the written script does not read back: ") + error.what());
    return kBatchRefused;
  }
  for (const std::string& why : plan.refusals) io.out << "refused: " << why << "\n";
  auto rom = BinaryFile::open(args.positional()[0], OpenMode::ReadOnly, "roundtrip");
  std::int64_t changed = 0;
  std::int64_t total = 0;
  for (const ScriptWrite& w : plan.writes) {
    std::vector<std::uint8_t> held(w.bytes.size());
    // Script addresses count from 0 and file positions from 1.
    rom->readAt(w.address + 1, held);
    total += static_cast<std::int64_t>(held.size());
    if (held == w.bytes) continue;
    // Needs no bound: both runs have the same length and are known to differ. With 41 42 43 held
    // and 41 42 44 planned, k stops at 2 and the address shown is w.address + 2.
    std::size_t k = 0;
    while (held[k] == w.bytes[k]) ++k;
    ++changed;
    io.out << "at " << addressText(w.address + static_cast<std::int64_t>(k)) << " the script would change the ROM\n"
           << "  ROM:    " << cutHexList(held, k, kShownBytes) << "\n"
           << "  script: " << cutHexList(w.bytes, k, kShownBytes) << "\n";
  }
  if (changed == 0 && plan.refusals.empty())
    io.out << "the script of " << dump.strings << " strings and " << dump.pointers << " pointers writes back all "
           << total << " bytes byte for byte\n";
  else
    io.out << changed << " of " << plan.writes.size() << " stretches would change\n";
  io.out.flush();
  if (!io.out) throw FatalError(fatal::kDeviceError, "roundtrip (standard output)");
  // A refusal alone fails the check, even when no planned write differs.
  return changed == 0 && plan.refusals.empty() ? kBatchSuccess : kBatchRefused;
}

}  // namespace vexilor
