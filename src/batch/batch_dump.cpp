/*
 * Decodes a stretch of a ROM through a table and writes the text to a file or to standard output.
 * A script request is handed on at once. Otherwise the options are turned into 1-based inclusive
 * positions, recovery from an interrupted write runs under the lock, and only then is the ROM
 * opened. The decoder reads through a store that drives the progress bar and writes to whichever
 * output was chosen.
 */
#include <ostream>

#include "batch/batch.h"
#include "batch/batch_script.h"
#include "batch/progress_bar.h"
#include "batch/subcommands.h"
#include "console/fatal.h"
#include "dump/dump_decoder.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "dump";

constexpr OptionRule kOptions[] = {
    {"--range", true}, {"--preset", true}, {"-o", true}, kTable2Option, kActiveOption,
    kTableEncodingOption, kTable2EncodingOption, kTableFormatOption, kTable2FormatOption,
};

// Passes decoded bytes to a stream it does not own, which must outlive it. Write errors are not
// checked here; they stay in the stream's state until the end of runDumpSubcommand.
class StreamDumpOutput final : public DumpOutput {
 public:
  explicit StreamDumpOutput(std::ostream& out) : out_(out) {}
  void write(std::span<const std::uint8_t> bytes) override {
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::ostream& out_;
};

struct Stretch {
  Position start = 0;  // 1-based, inclusive
  Position end = 0;
};

// The stretch the options name, as the D command would be given it.
Stretch chosenStretch(const ParsedArguments& args, const TableSet& tables, BatchIo& io, bool& refused) {
  // Equal answers mean both options or neither, so one comparison refuses both cases.
  if (args.has("--range") == args.has("--preset")) throw UsageError("give either --range or --preset");
  if (args.has("--range")) {
    const std::string text = *args.value("--range");
    // 0x400-0x40F, for example, becomes positions 1025 to 1040, which is 16 bytes because both
    // ends count.
    auto range = parseRange(text);
    if (!range) throw UsageError("--range: '" + text + "' is not START-END (hex as 400h or 0x400, or decimal)");
    if (range->end < range->start) throw UsageError("--range: the end " + text + " lies before the start");
    // Shown addresses count from 0, file positions from 1.
    return {range->start + 1, range->end + 1};
  }
  const int n = countOption(args, "--preset");
  // The count is held to the capacity, so a larger number in the tables does not admit a preset
  // beyond it.
  const int presets = std::min(tables.dumpPresetCount, kDumpPresetCapacity);
  if (n > presets) {
    reportError(io, "the tables hold " + std::to_string(presets) + " dump presets, not " + std::to_string(n));
    // Asking for a preset the tables lack ends in status 1, not in a usage error. The flag tells
    // the caller that the empty stretch returned here must not be dumped.
    refused = true;
    return {};
  }
  // A preset's numbers are used as they stand, as 1-based positions.
  const DumpPreset& preset = tables.dumpPresets[n];
  return {preset.start, preset.end};
}

}  // namespace

int runDumpSubcommand(std::span<const std::string> words, BatchIo& io) {
  if (asksForScript(words)) return runScriptDump(words, io);
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"ROM", "TABLE"});
  const std::string& romName = args.positional()[0];
  const std::optional<std::string> outputName = args.value("-o");
  // Checked before the tables are loaded, so an output name that clashes with the ROM or a table
  // stops the run early.
  if (outputName) refuseProtectedOutput(*outputName, romName, loadedTableNames(args, 1));

  TableSet tables;
  loadBatchTables(tables, args.positional()[1], args);
  bool refused = false;
  const Stretch stretch = chosenStretch(args, tables, io, refused);
  if (refused) return kBatchRefused;

  // An interrupted write is put back before the ROM is read.
  const std::unique_ptr<FileLock> lock = lockBatchRom(romName, RomUse::Recover, io);
  openBatchJournal(romName, io, true, false).reset();
  // Sharing waits until the journal step above is over. The lock can be null, hence the test.
  if (lock) lock->share();
  auto rom = BinaryFile::open(romName, OpenMode::ReadOnly, kLocation);
  // A range such as 400h-400h passes the option check and arrives here with equal ends. It earns a
  // note but is still handed to the decoder.
  if (stretch.start >= stretch.end)
    reportNote(io, "a stretch of fewer than two bytes dumps as an empty text, as the D command writes it");
  else if (stretch.end > rom->length())
    reportNote(io, "the stretch reaches past the ROM's end at " + addressText(addressOf(rom->length())) +
                       "; the bytes there read as 00");

  ProgressBar bar(io.err, io.errIsTerminal, stretch.end - stretch.start + 1, "dump");
  // The decoder is given this wrapper instead of the ROM, so its reads move the bar.
  ProgressStore watched(*rom, stretch.start, bar);

  if (outputName) {
    // Written beside the name and put in place whole: a dump that fails leaves
    // an earlier file of that name as it was.
    auto file = ReplacingFile::create(*outputName, kLocation);
    StoreDumpOutput output(*file);
    decodeDump(tables, watched, stretch.start, stretch.end, output, kFileDumpBuffers);
    file->commit();
    return kBatchSuccess;
  }
  // Unlike a file, standard output cannot be replaced whole: text sent before a failure stays
  // sent.
  StreamDumpOutput output(io.out);
  decodeDump(tables, watched, stretch.start, stretch.end, output);
  // The flush comes before the test because a write error may show only once buffered bytes leave
  // the stream.
  io.out.flush();
  if (!io.out) throw FatalError(fatal::kDeviceError, std::string(kLocation) + " (standard output)");
  return kBatchSuccess;
}

std::span<const OptionRule> dumpOptionRules() { return kOptions; }

}  // namespace vexilor
