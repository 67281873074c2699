#include <algorithm>
#include <ostream>

#include "batch/batch.h"
#include "batch/progress_bar.h"
#include "batch/subcommands.h"
#include "console/cp437.h"
#include "console/fatal.h"
#include "search/find_hits.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "find";

constexpr OptionRule kOptions[] = {
    {"--bytes", false}, {"--16bit", false}, {"--first", false}, {"--cp437", false},
    {"-v", false},      {"--verbose", false}, kTable2Option,    kActiveOption,
};

}  // namespace

int runFindSubcommand(std::span<const std::string> words, BatchIo& io) {
  // By meaning unless the bytes are asked for.
  if (std::find(words.begin(), words.end(), "--bytes") == words.end()) return runFindByMeaning(words, io);
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"ROM", "TABLE", "TEXT"});
  const std::string& romName = args.positional()[0];
  // Table texts are bytes of the table file's code page; a terminal types UTF-8.
  const std::string text = args.has("--cp437") ? utf8ToCp437(args.positional()[2]) : args.positional()[2];

  TableSet tables;
  loadBatchTables(tables, args.positional()[1], args);
  const InsertEncoding encoding = encodeSearchText(tables, text);
  if (encoding.refused()) {
    reportError(io, "the text cannot be encoded:");
    io.err << encoding.refusal->message << "\n";
    return kBatchRefused;
  }
  const std::vector<std::uint8_t>& bytes = encoding.insertion.text;
  if (args.has("-v") || args.has("--verbose")) {
    std::string shown;
    for (std::uint8_t b : bytes) shown += (shown.empty() ? "" : " ") + byteToHex(b);
    reportNote(io, "searching for the bytes " + (shown.empty() ? std::string("(none)") : shown));
  }
  if (bytes.empty()) {
    reportError(io, "the text stands for no bytes; nothing to search for");
    return kBatchRefused;
  }

  // An interrupted write is put back before the ROM is read.
  openBatchJournal(romName, io, true, false).reset();
  auto rom = BinaryFile::open(romName, OpenMode::ReadOnly, kLocation);
  const std::int64_t romLength = rom->length();
  ProgressBar bar(io.err, io.errIsTerminal, romLength, "find");
  const bool first = args.has("--first");
  std::int64_t hits = 0;
  findEveryHit(
      *rom, bytes, args.has("--16bit"), romLength,
      [&](Position hit) {
        if (bar.enabled()) bar.clear();
        io.out << addressText(hit - 1) << "\n";
        if (bar.enabled()) io.out.flush();
        ++hits;
        return !first;
      },
      [&](Position reached) { bar.update(reached - 1); });
  bar.clear();
  io.out.flush();
  if (!io.out) throw FatalError(fatal::kDeviceError, std::string(kLocation) + " (standard output)");
  return hits > 0 ? kBatchSuccess : kBatchRefused;
}

}  // namespace vexilor
