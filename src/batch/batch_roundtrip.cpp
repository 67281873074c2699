/*
 * Tests whether text dumped from a stretch of a ROM and inserted again gives the same bytes,
 * without changing the ROM. The stretch is split into strings, and the dump text of each is
 * encoded on its own and compared with the ROM's bytes. Where they differ, both byte sequences are
 * walked side by side in units as the dump reads them, and each distinct cause is printed. A
 * changed or refused string makes the result kBatchRefused. Words that ask for a script go to the
 * script's own round trip instead.
 */
#include <algorithm>
#include <ostream>

#include "batch/batch.h"
#include "batch/batch_script.h"
#include "batch/subcommands.h"
#include "console/fatal.h"
#include "console/shown_text.h"
#include "console/text_codec.h"
#include "dump/dump_decoder.h"
#include "dump/dump_strings.h"
#include "insert/insert_encoder.h"
#include "insert/longest_match_encoder.h"
#include "tables/hex_text.h"
#include "tables/table_unit.h"
#include "tables/tfs_table.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "roundtrip";
// Bytes shown of each spelling; the rest is only counted.
constexpr std::size_t kShownBytes = 24;
constexpr std::size_t kShownCharacters = 60;
// Further reasons for one string are only counted.
constexpr std::size_t kShownReasons = 6;

constexpr OptionRule kOptions[] = {{"--range", true}, kMatchOption,         kTable2Option,
                                   kActiveOption,     kTableEncodingOption, kTable2EncodingOption, kTableFormatOption, kTable2FormatOption};

using Bytes = std::vector<std::uint8_t>;

// One unit of bytes as the dump reads it: the single entry first, then the pair.
struct DumpUnit {
  std::size_t size = 1;
  std::string text;  // the dump's text (CR LF for a line break, a tag for a byte without an entry)
  bool lineBreak = false;
};

// Through a TFS table: the unit its file's own table reads there, as the dump writes it.
DumpUnit tfsDumpUnitAt(const TableSet& tables, const Bytes& bytes, std::size_t at) {
  // The reader is made anew for each call, so nothing it read before this position has a say in
  // the unit. The caller must pass a position inside bytes, since rest[0] is read below.
  TableUnitReader reader(tables);
  const std::span<const std::uint8_t> rest = std::span(bytes).subspan(at);
  const TableUnit unit = reader.next(rest);
  // Held between 1 and the bytes left: at least 1 so that a walk over the units moves on, at most
  // rest.size() so that it stays in bounds. A size of 0 becomes 1, and a size of 4 with 3 bytes
  // left becomes 3.
  const auto size = std::min<std::size_t>(static_cast<std::size_t>(std::max(unit.size, 1)), rest.size());
  std::string text = tfsTextWithCrLf(unit.text);
  switch (unit.kind) {
    case UnitKind::Unknown:
      // A byte without an entry is taken alone, whatever size the reader gave.
      return {1, std::string(hexTagOf(rest[0])), false};
    case UnitKind::LineBreak:
      return {size, text + std::string(kDumpLineEnd), true};
    case UnitKind::End:
      // An end token without a text of its own is written as the dump's end marker; one with a
      // text keeps that text.
      return {size, unit.entry && !unit.entry->hasText ? std::string(kDumpStringEnd) : text, false};
    case UnitKind::Linked:
      // The parameter bytes are the last ones of the unit and have no text, so each is added as a
      // tag: of 4 bytes with 2 parameters, those at 2 and 3. The inner minimum keeps the unsigned
      // subtraction from wrapping when the unit was cut short.
      for (std::size_t k = size - std::min(size, static_cast<std::size_t>(unit.parameters)); k < size; ++k)
        text += hexTagOf(rest[k]);
      return {size, text, false};
    case UnitKind::Text:
    case UnitKind::Switch:
      break;
  }
  return {size, text, false};
}

// Reads the unit at a position, which must lie inside bytes. The order of the tests is the order
// of precedence: a line-break code first, even if the byte also has a text, then the byte's own
// entry, a pair, and last the tag.
DumpUnit dumpUnitAt(const TableSet& tables, const Bytes& bytes, std::size_t at) {
  const TranslationTable& table = tables.active();
  if (table.isTfs()) return tfsDumpUnitAt(tables, bytes, at);
  const std::uint8_t b = bytes[at];
  const std::string hex = byteToHex(b);
  if (hex == table.lineBreakHex1 || hex == table.lineBreakHex2) return {1, "\r\n", true};
  // Slot 0 means that the byte has no entry; the same holds for entry 0 of the pairs below.
  if (const int slot = table.index.slotByHex[b]; slot != 0) return {1, table.singleText[slot], false};
  // The last byte has no partner, so it cannot start a pair and falls through to its tag.
  if (at + 1 < bytes.size())
    if (const int entry = tables.multiEntryForPair(b, bytes[at + 1]); entry != 0)
      return {2, tables.multiEntries[entry].text, false};
  return {1, std::string(hexTagOf(b)), false};
}

// A table text for the terminal: UTF-8, line ends shown as such, the other
// characters as the find context shows them.
std::string shownText(const std::string& text, TextEncoding encoding) {
  std::string shown;
  std::size_t at = 0;
  while (at <= text.size()) {
    // Without a further line end the search gives npos, which the minimum turns into the text's
    // end.
    const std::size_t lineEnd = std::min(text.find_first_of("\r\n", at), text.size());
    for (char32_t c : decodeText(std::string_view(text).substr(at, lineEnd - at), encoding))
      shown += toUtf8(std::u32string(1, contextCharacter(c)));
    if (lineEnd == text.size()) break;
    // A CR is dropped and an LF is spelled out, so CR LF shows as one line end and not as two.
    if (text[lineEnd] == '\n') shown += "\\n";
    at = lineEnd + 1;
  }
  return shown;
}

// Units from index at on until their texts hold at least length bytes.
std::size_t unitsCovering(const TableSet& tables, const Bytes& bytes, std::size_t at, std::size_t length) {
  std::size_t end = at;
  std::size_t covered = 0;
  // Ends early when the bytes run out. A unit with an empty text covers nothing but still moves
  // end on, since its size is at least 1. For a length of 3, the texts "a" and "bc" take two
  // units.
  while (end < bytes.size() && covered < length) {
    const DumpUnit unit = dumpUnitAt(tables, bytes, end);
    covered += unit.text.size();
    end += unit.size;
  }
  return end;
}

// One cause of a difference, with the positions at which whyItChanges resumes. At least one of the
// two lies past where the comparison stood, which is what brings that walk to an end.
struct Reason {
  std::string text;
  std::size_t romEnd = 0;       // where both go on after it
  std::size_t insertedEnd = 0;
};

// Why the unit u at r of the ROM's bytes and v at n of the inserted ones differ.
Reason explain(const TableSet& tables, const Bytes& rom, std::size_t r, const Bytes& inserted, std::size_t n,
               InsertMatch match) {
  const TextEncoding encoding = tables.active().encoding;
  const DumpUnit u = dumpUnitAt(tables, rom, r);
  const DumpUnit v = dumpUnitAt(tables, inserted, n);
  const std::string romBytes = hexList(rom, r, u.size);
  const std::string newBytes = hexList(inserted, n, v.size);
  // This has to come first: an empty text is the start of any other text, so it would otherwise
  // pass for a shorter entry below. Only the ROM's side moves on, as the insertion has no bytes
  // for this unit.
  if (u.text.empty())
    return {romBytes + " has an empty text: the dump writes nothing for it, so nothing brings it back", r + u.size, n};
  // Comes before the comparison of texts, because two line-break codes can have the same text and
  // would then be explained as two ordinary entries.
  if (u.lineBreak && v.lineBreak)
    return {"a line end is " + romBytes + " here, and the insertion writes the first line-break code, " + newBytes,
            r + u.size, n + v.size};
  if (u.text == v.text) {
    // Two entries share one text, and the dump cannot tell which one the ROM had. The additions
    // below say why the insertion took the bytes it did.
    std::string why = "\"" + shownText(u.text, encoding) + "\" is the text of " + romBytes + " and of " + newBytes +
                      ": the insertion writes " + newBytes;
    if (v.size == 1 && tables.active().isEndCode(inserted[n]))
      why += " (the end code's \"/\" line gives it that text)";
    else if (v.size == 1 && tables.active().isLineBreak(inserted[n]))
      why += " (the line-break code's \"*\" line gives it that text)";
    else if (match == InsertMatch::Longest)
      why += " (a tie goes to the lowest bytes)";
    return {why, r + u.size, n + v.size};
  }
  // With entries for "t", "h" and "th", the ROM may hold the two single ones while the insertion
  // writes "th". Two characters have to be covered, so the ROM's side moves on by two units and
  // the inserted side by one.
  if (v.text.size() > u.text.size() && v.text.starts_with(u.text)) {
    const std::size_t end = unitsCovering(tables, rom, r, v.text.size());
    return {"the ROM spells \"" + shownText(v.text, encoding) + "\" with shorter entries (" + hexList(rom, r, end - r) +
                "); the insertion writes the longer entry " + newBytes,
            end, n + v.size};
  }
  // The reverse case: one entry "the" in the ROM that comes back as "t", "h", "e" moves the ROM's
  // side by one unit and the inserted side by three.
  if (u.text.size() > v.text.size() && u.text.starts_with(v.text)) {
    const std::size_t end = unitsCovering(tables, inserted, n, u.text.size());
    return {"the entry " + romBytes + " (\"" + shownText(u.text, encoding) + "\") comes back as " +
                hexList(inserted, n, end - n) + (match == InsertMatch::Characters ? ", one byte per character" : ""),
            r + u.size, end};
  }
  // Neither text starts with the other, so one unit is skipped on each side and the walk tries to
  // meet again after them.
  return {"the ROM has " + romBytes + " (\"" + shownText(u.text, encoding) + "\"), the insertion writes " + newBytes +
              " (\"" + shownText(v.text, encoding) + "\")",
          r + u.size, n + v.size};
}

// Why the inserted bytes differ from the ROM's: each way they part, once, walking both unit by unit.
std::vector<std::string> whyItChanges(const TableSet& tables, const Bytes& rom, const Bytes& inserted,
                                      InsertMatch match) {
  std::vector<std::string> reasons;
  auto note = [&](const std::string& why) {
    // The same cause often recurs within a string; since the reason's text holds the bytes, equal
    // texts mean an equal cause and one mention is enough.
    if (std::find(reasons.begin(), reasons.end(), why) == reasons.end()) reasons.push_back(why);
  };
  std::size_t r = 0;
  std::size_t n = 0;
  while (r < rom.size() && n < inserted.size()) {
    const DumpUnit u = dumpUnitAt(tables, rom, r);
    const DumpUnit v = dumpUnitAt(tables, inserted, n);
    // The sizes are compared first, so that equal reads the same number of bytes from both sides
    // and stays inside inserted.
    if (u.size == v.size && std::equal(rom.begin() + static_cast<std::ptrdiff_t>(r),
                                       rom.begin() + static_cast<std::ptrdiff_t>(r + u.size),
                                       inserted.begin() + static_cast<std::ptrdiff_t>(n))) {
      r += u.size;
      n += v.size;
      continue;
    }
    const Reason reason = explain(tables, rom, r, inserted, n, match);
    note(reason.text);
    r = reason.romEnd;
    n = reason.insertedEnd;
  }
  // The walk ends when one side is used up, so at most one of this and the next test holds.
  if (r < rom.size())
    note("the insertion writes " + std::to_string(rom.size() - r) + " bytes fewer at the end");
  if (n < inserted.size())
    note("the insertion writes " + std::to_string(inserted.size() - n) +
         " more bytes at the end (a string that the stretch cuts gets the end code that <END> stands for)");
  return reasons;
}

// The whole dump cut after each "<END>" line: each string's text as the dump
// file holds it. Empty when a table text makes that cut unsure (a text "<END>"
// before a line break); each string is then dumped on its own.
std::vector<std::string> dumpPieces(const TableSet& tables, ByteStore& rom, Position start, Position end,
                                    std::size_t strings) {
  StringDumpOutput whole;
  // The stretch is decoded in one go and cut afterwards, so the pieces are what a dump of the
  // whole stretch contains.
  decodeDump(tables, rom, start, end, whole);
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < whole.text.size()) {
    const std::size_t cut = whole.text.find(kDumpStringEnd, at);
    // Text left over after the last end marker makes the cut fail. The empty result is no error:
    // the caller then dumps string by string.
    if (cut == std::string::npos) return {};
    pieces.push_back(whole.text.substr(at, cut + kDumpStringEnd.size() - at));
    at = cut + kDumpStringEnd.size();
  }
  // The caller pairs pieces and strings by index, so a different count would set texts against the
  // wrong bytes.
  if (pieces.size() != strings) return {};
  return pieces;
}

// Both ends are included: positions 101 to 104 give 4 bytes. last must not lie before first.
Bytes readBytes(ByteStore& rom, Position first, Position last) {
  Bytes bytes(static_cast<std::size_t>(last - first + 1));
  rom.readAt(first, bytes);
  return bytes;
}

}  // namespace

int runRoundtripSubcommand(std::span<const std::string> words, BatchIo& io) {
  // Has to come before the parsing, because kOptions has no --script and its positional words
  // differ.
  if (asksForScript(words)) return runScriptRoundtrip(words, io);
  const ParsedArguments args(words, kOptions);
  args.expectPositional({"ROM", "TABLE"});
  if (!args.has("--range")) throw UsageError("--range START-END is needed");
  const std::string given = *args.value("--range");
  const std::optional<AddressRange> range = parseRange(given);
  if (!range || range->end < range->start)
    throw UsageError("--range: '" + given + "' is not START-END with START not after END");
  const InsertMatch asked = matchOption(args);

  TableSet tables;
  loadBatchTables(tables, args.positional()[1], args);
  // Through a TFS table the I command's way is the longest match, and the reasons say so.
  const InsertMatch match = asked == InsertMatch::Characters && tables.active().isTfs() ? InsertMatch::Longest : asked;
  const std::unique_ptr<FileLock> lock = lockBatchRom(args.positional()[0], RomUse::Read, io);
  auto rom = BinaryFile::open(args.positional()[0], OpenMode::ReadOnly, kLocation);
  const std::int64_t romLength = rom->length();
  const Position start = positionOf(Address(range->start));
  // Only the end is cut to the ROM. A start beyond the ROM then lies after end and is refused
  // below, as is a range of one address such as 10h-10h.
  const Position end = std::min<Position>(positionOf(Address(range->end)), romLength);
  if (start >= end) {
    reportError(io, "the stretch " + given + " holds fewer than two bytes of the ROM (" + std::to_string(romLength) +
                        " bytes)");
    return kBatchRefused;
  }

  // Each string goes back on its own, so that one that changes length does not
  // make the ones after it look changed. Pointers play no part.
  TableSet withoutPointers = tables;
  // A start of 0 stands for no pointer table. The change is made on a copy; the dump goes on using
  // tables as loaded.
  withoutPointers.pointerTableStart = 0;
  // Built once for all strings, from the same tables and match that each encoding below gets.
  // buffers keeps only a pointer to it, so it has to live as long as they are used.
  const InsertPreparation prepared(withoutPointers, match);
  InsertBuffers buffers;
  buffers.match = match;
  buffers.prepared = &prepared;
  const std::vector<DumpString> strings = dumpStrings(tables, *rom, start, end);
  const std::vector<std::string> pieces = dumpPieces(tables, *rom, start, end, strings.size());
  std::size_t changed = 0;
  // The sum of the length changes, where a shorter string can cancel out a longer one.
  std::int64_t growth = 0;
  for (std::size_t i = 0; i < strings.size(); ++i) {
    const DumpString& string = strings[i];
    StringDumpOutput dumped;
    // pieces is either empty or has one entry per string, so this holds for every string or for
    // none.
    if (i < pieces.size()) dumped.text = pieces[i];
    else if (string.first < string.last) decodeDump(tables, *rom, string.first, string.last, dumped);
    // A string of its end alone: through a TFS table the end token's own text.
    else if (tables.active().isTfs()) dumped.text = dumpUnitAt(tables, readBytes(*rom, string.first, string.last), 0).text;
    else dumped.text = std::string(kDumpStringEnd);
    MemoryStore source(Bytes(dumped.text.begin(), dumped.text.end()));
    const auto length = static_cast<Position>(dumped.text.size());
    // The address the string has in the ROM is passed on, so the string is encoded for the place
    // it came from.
    const std::int64_t offset = addressOf(string.first).value();
    const InsertEncoding encoding = encodeInsertion(withoutPointers, source, 1, length, offset, buffers);
    const Bytes original = readBytes(*rom, string.first, string.last);
    const std::string where = addressText(addressOf(string.first)) + "-" + addressText(addressOf(string.last));
    // "<END>" is left off; a TFS end token's own text is shown.
    const std::string_view body = std::string_view(dumped.text).ends_with(kDumpStringEnd)
                                      ? std::string_view(dumped.text).substr(0, dumped.text.size() - kDumpStringEnd.size())
                                      : std::string_view(dumped.text);
    const std::string text = shownText(std::string(body), tables.active().encoding);
    const std::string shown = text.size() > kShownCharacters ? text.substr(0, kShownCharacters) + "..." : text;
    // A refused string counts as changed but adds nothing to growth, as there are no inserted
    // bytes to measure.
    if (encoding.refused()) {
      ++changed;
      io.out << "string " << i + 1 << " at " << where << " cannot go back: the insertion is refused\n"
             << "  text:     " << shown << "\n"
             << "  why:      " << englishRefusalMessage(*encoding.refusal, tables.active().encoding) << "\n";
      continue;
    }
    const Bytes& inserted = encoding.insertion.text;
    if (inserted == original) continue;
    ++changed;
    // Both sizes are unsigned, so they are cast before the subtraction: 5 bytes in place of 8 must
    // give -3 and not a huge number.
    growth += static_cast<std::int64_t>(inserted.size()) - static_cast<std::int64_t>(original.size());
    io.out << "string " << i + 1 << " at " << where << " would change (" << original.size() << " bytes in the ROM, "
           << inserted.size() << " inserted)\n"
           << "  ROM:      " << cutHexList(original, 0, kShownBytes) << "\n"
           << "  inserted: " << cutHexList(inserted, 0, kShownBytes) << "\n"
           << "  text:     " << shown << "\n";
    const std::vector<std::string> reasons = whyItChanges(tables, original, inserted, match);
    // With 9 reasons, 6 are printed and the line after them counts the other 3.
    for (std::size_t k = 0; k < std::min(reasons.size(), kShownReasons); ++k) io.out << "  why:      " << reasons[k] << "\n";
    if (reasons.size() > kShownReasons)
      io.out << "  and " << reasons.size() - kShownReasons << " more such places\n";
  }
  if (changed == 0) {
    io.out << "all " << strings.size() << (strings.size() == 1 ? " string comes" : " strings come")
           << " back byte for byte\n";
  } else {
    io.out << changed << " of " << strings.size() << (strings.size() == 1 ? " string" : " strings")
           << " would change";
    // Left out when the lengths balance: one string 2 bytes longer and one 2 bytes shorter still
    // make two changed strings.
    if (growth != 0) io.out << "; the text would be " << std::abs(growth) << (growth > 0 ? " bytes longer" : " bytes shorter");
    io.out << "\n";
  }
  io.out.flush();
  if (!io.out) throw FatalError(fatal::kDeviceError, std::string(kLocation) + " (standard output)");
  return changed == 0 ? kBatchSuccess : kBatchRefused;
}

std::span<const OptionRule> roundtripOptionRules() { return kOptions; }

}  // namespace vexilor
