/*
 * Searches a ROM for the bytes that a text encodes to, and hands the search on to the one by
 * meaning when --bytes is absent. TEXT is first brought into the table's encoding, then turned
 * into ROM bytes by the table, and both steps can refuse before the ROM is opened. Hits are
 * printed as they are found, and the exit status tells whether there were any.
 */
#include <algorithm>
#include <optional>
#include <ostream>
#include <utility>

#include "batch/batch.h"
#include "batch/progress_bar.h"
#include "batch/subcommands.h"
#include "console/cp437.h"
#include "console/fatal.h"
#include "console/shown_text.h"
#include "console/text_codec.h"
#include "search/find_hits.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "find";

// Four hex digits up to FFFF, six above: E9h gives U+00E9 and 1F600h gives U+01F600.
std::string codePointText(char32_t c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) hex += kDigits[(c >> shift) & 15];
  return "U+" + hex;
}

// TEXT, typed in UTF-8, in the table's encoding; a text that is not UTF-8 or
// holds a character the encoding lacks is refused with a message.
std::optional<std::string> textInEncoding(const std::string& utf8, TextEncoding encoding, BatchIo& io) {
  // The offset counts from 0 and the message from 1, so a bad first byte is reported as byte 1.
  if (auto invalid = firstInvalidSequence(utf8, TextEncoding::Utf8)) {
    reportError(io, "TEXT is not valid UTF-8 (byte " + std::to_string(*invalid + 1) + ")");
    return std::nullopt;
  }
  std::string out;
  for (char32_t c : fromUtf8(utf8)) {
    // One character the encoding lacks refuses the whole text, since a search for the remainder
    // would find something else.
    auto bytes = encodeCharacter(c, encoding);
    if (!bytes) {
      reportError(io, "TEXT holds " + toUtf8(std::u32string(1, c)) + " (" + codePointText(c) + "), which " +
                          std::string(encodingName(encoding)) + ", the table's encoding, cannot write");
      return std::nullopt;
    }
    out += *bytes;
  }
  return out;
}

// --bytes has already been found by the time these rules are used, but must be listed for the
// parser to accept it.
constexpr OptionRule kOptions[] = {
    {"--bytes", false}, {"--16bit", false}, {"--first", false}, {"--cp437", false},
    {"-v", false},      {"--verbose", false}, kTable2Option,    kActiveOption,
    kTableEncodingOption, kTable2EncodingOption, kTableFormatOption, kTable2FormatOption,
};

}  // namespace

int runFindSubcommand(std::span<const std::string> words, BatchIo& io) {
  // By meaning unless the bytes are asked for.
  if (std::find(words.begin(), words.end(), "--bytes") == words.end()) return runFindByMeaning(words, io);
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"ROM", "TABLE", "TEXT"});
  const std::string& romName = args.positional()[0];

  TableSet tables;
  loadBatchTables(tables, args.positional()[1], args);
  // A terminal types UTF-8; table texts are in their file's encoding. For a code
  // page 437 table TEXT is taken byte for byte unless --cp437 converts it.
  std::string text;
  // The order matters: --cp437 wins whatever the table's encoding is. Without it, a code page 437
  // table takes the typed bytes unchanged, and other encodings go through the conversion that can
  // refuse.
  if (args.has("--cp437")) {
    text = utf8ToCp437(args.positional()[2]);
  } else if (tables.active().encoding == TextEncoding::Cp437) {
    text = args.positional()[2];
  } else if (auto converted = textInEncoding(args.positional()[2], tables.active().encoding, io)) {
    text = std::move(*converted);
  } else {
    return kBatchRefused;
  }
  const InsertEncoding encoding = encodeSearchText(tables, text);
  if (encoding.refused()) {
    reportError(io, "the text cannot be encoded: " + englishRefusalMessage(*encoding.refusal, tables.active().encoding));
    return kBatchRefused;
  }
  const std::vector<std::uint8_t>& bytes = encoding.insertion.text;
  if (args.has("-v") || args.has("--verbose")) {
    // This note comes before the empty case is refused, so a verbose run shows (none) ahead of the
    // error.
    const std::string shown = hexList(bytes);
    reportNote(io, "searching for the bytes " + (shown.empty() ? std::string("(none)") : shown));
  }
  // A text can be encoded without refusal and still yield no bytes, and an empty pattern has no
  // place to match.
  if (bytes.empty()) {
    reportError(io, "the text stands for no bytes; nothing to search for");
    return kBatchRefused;
  }

  // An interrupted write is put back before the ROM is read.
  const std::unique_ptr<FileLock> lock = lockBatchRom(romName, RomUse::Recover, io);
  openBatchJournal(romName, io, true, false).reset();
  if (lock) lock->share();
  auto rom = BinaryFile::open(romName, OpenMode::ReadOnly, kLocation);
  const std::int64_t romLength = rom->length();
  ProgressBar bar(io.err, io.errIsTerminal, romLength, "find");
  const bool first = args.has("--first");
  std::int64_t hits = 0;
  findEveryHit(
      *rom, bytes, args.has("--16bit"), romLength,
      [&](Position hit) {
        // The bar is taken off before a hit is printed and the output flushed right after, so that
        // the two do not mix on a terminal. Without a bar the flush is left to the end.
        if (bar.enabled()) bar.clear();
        io.out << addressText(addressOf(hit)) << "\n";
        if (bar.enabled()) io.out.flush();
        ++hits;
        // Returning false ends the search, so --first stops after one hit has been printed.
        return !first;
      },
      [&](Position reached) { bar.update(reached - 1); });
  // Needed again after the search, because the bar may have been redrawn since the last hit.
  bar.clear();
  io.out.flush();
  if (!io.out) throw FatalError(fatal::kDeviceError, std::string(kLocation) + " (standard output)");
  // No hit gives status 1, so a script can test for the text without reading the output.
  return hits > 0 ? kBatchSuccess : kBatchRefused;
}

std::span<const OptionRule> findBytesOptionRules() { return kOptions; }

}  // namespace vexilor
