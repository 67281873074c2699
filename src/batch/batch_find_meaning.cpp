/*
 * Searches the text a ROM decodes to, so a place is found by what it reads as and not by one fixed
 * byte spelling. TEXT is brought into the table's encoding and checked before the ROM is opened,
 * and --range narrows the search. Two handles read the ROM under one lock: one for the search, one
 * for the bytes and context printed with a hit. The status is success when at least one hit was
 * found.
 */
#include <ostream>

#include "batch/batch.h"
#include "batch/progress_bar.h"
#include "batch/subcommands.h"
#include "console/fatal.h"
#include "console/text_codec.h"
#include "search/meaning_search.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "find";
// The decoded context after a place: about one screen row of text.
constexpr std::size_t kContextCharacters = 40;

constexpr OptionRule kOptions[] = {
    {"--bytes", false}, {"--first", false}, {"--range", true}, {"-v", false}, {"--verbose", false},
    kTable2Option,      kActiveOption,      kTableEncodingOption, kTable2EncodingOption, kTableFormatOption, kTable2FormatOption,
};

// TEXT as the table's bytes: typed in UTF-8 on a terminal, converted to the
// table's encoding; anything that is not UTF-8 is taken byte for byte.
std::optional<std::string> tableBytesOf(const std::string& typed, TextEncoding encoding) {
  // Bytes that are not UTF-8 pass through unchanged, so an empty result comes only from a valid
  // text with a character the encoding lacks.
  if (firstInvalidSequence(typed, TextEncoding::Utf8)) return typed;
  return encodeText(fromUtf8(typed), encoding);
}

// The end lies one past the last byte: from 101 to 104 lists the three bytes at 101, 102 and 103.
// An end at or before the start gives an empty list without reading.
std::string hexListAt(ByteStore& rom, Position from, Position end) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<Position>(end - from, 0)));
  if (!bytes.empty()) rom.readAt(from, bytes);
  return hexList(bytes);
}

}  // namespace

int runFindByMeaning(std::span<const std::string> words, BatchIo& io) {
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"ROM", "TABLE", "TEXT"});
  const std::string& romName = args.positional()[0];
  std::optional<AddressRange> range;
  if (auto given = args.value("--range")) {
    // Judged before the tables are loaded, so a mistyped range fails at once. Equal ends are
    // accepted.
    range = parseRange(*given);
    if (!range || range->end < range->start)
      throw UsageError("--range: '" + *given + "' is not START-END with START not after END");
  }

  TableSet tables;
  loadBatchTables(tables, args.positional()[1], args);
  const std::optional<std::string> text = tableBytesOf(args.positional()[2], tables.active().encoding);
  if (!text) {
    reportError(io, std::string("the text holds a character that the table's encoding (") +
                        std::string(encodingName(tables.active().encoding)) + ") does not have");
    return kBatchRefused;
  }
  if (text->empty()) {
    reportError(io, "the text is empty; nothing to search for");
    return kBatchRefused;
  }
  // The limit is measured in bytes after conversion, so in a multi-byte encoding it is reached
  // with fewer characters.
  if (text->size() > kMeaningTextLimit) {
    reportError(io, "the text is longer than " + std::to_string(kMeaningTextLimit) + " bytes");
    return kBatchRefused;
  }
  if (args.has("-v") || args.has("--verbose")) {
    const std::string shown = hexList(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
    reportNote(io, "searching the decoded text for the characters " + shown);
  }

  // Held until the function returns, so it covers the search and the second handle's reads.
  const std::unique_ptr<FileLock> lock = lockBatchRom(romName, RomUse::Read, io);
  auto rom = BinaryFile::open(romName, OpenMode::ReadOnly, kLocation);
  const std::int64_t romLength = rom->length();
  const Position first = range ? positionOf(Address(range->start)) : 1;
  // The ROM's length is also the position of its last byte. On a ROM of 1000 bytes a range
  // reaching further is cut to 1000, while without --range the search covers 1 to 1000.
  const Position last = range ? std::min<Position>(positionOf(Address(range->end)), romLength) : romLength;
  // Both ends count, hence the added 1; progress is later reported as the distance from the first
  // position.
  ProgressBar bar(io.err, io.errIsTerminal, last - first + 1, "find");
  const bool firstOnly = args.has("--first");
  std::int64_t hits = 0;
  // The context reads the ROM again; the search holds its own blocks.
  auto reader = BinaryFile::open(romName, OpenMode::ReadOnly, kLocation);
  findEveryMeaning(
      tables, *rom, *text, first, first, last,
      [&](const MeaningHit& hit) {
        if (bar.enabled()) bar.clear();
        // A line holds the address, the bytes that matched and the decoded text from there on. The
        // context is given the search's last position as its bound, so --range limits it too.
        io.out << addressText(addressOf(hit.position)) << "  " << hexListAt(*reader, hit.position, hit.end) << "  "
               << shownPageText(tables, *reader, hit.position, last, kContextCharacters) << "\n";
        if (bar.enabled()) io.out.flush();
        ++hits;
        // False ends the search, which is how --first stops after one printed hit.
        return !firstOnly;
      },
      [&](Position reached) { bar.update(reached - first); });
  bar.clear();
  io.out.flush();
  // Tested after the flush, so a full disk or closed pipe becomes an error and not a successful
  // search with lost hits.
  if (!io.out) throw FatalError(fatal::kDeviceError, std::string(kLocation) + " (standard output)");
  return hits > 0 ? kBatchSuccess : kBatchRefused;
}

// These rules belong to the search by meaning; the byte search has its own list, with --16bit and
// --cp437 but without --range.
std::span<const OptionRule> findOptionRules() { return kOptions; }

}  // namespace vexilor
