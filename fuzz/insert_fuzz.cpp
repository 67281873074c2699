// Random tables and source texts through the insertion encoder, checked against
// the plain per-character procedure of the tests: the same refusals, the same
// destination bytes, nothing written where a position is bad. A text without CR
// goes through the LF-as-CR-LF reading half of the time, as a preset file does.
// The table's texts are read in each of the three encodings. The same table is
// also read in the TFS dialect, and both readings encode with the shortest
// match: it never writes more bytes than the longest match, nor refuses what
// that one encodes; through a TFS table the I command's way is the longest match.
// Through a TFS file whose own table switches, a text made of the tables' own
// texts encodes, in every mode, to bytes that the dump's unit reader reads as
// that text, or is refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "console/fatal.h"
#include "console/files.h"
#include "fuzz_support.h"
#include "insert/insert_encoder.h"
#include "insert/switch_search.h"
#include "tables/table_unit.h"
#include "tables/line_end_source.h"
#include "insert/reference_insert.h"

namespace {

// Input: table text, then source text (random-length strings: a backslash and
// another byte end each), then the destination's bytes; choices from the end.
struct InsertCase {
  bool tab = false;
  bool lineFeedsAsCrLf = false;
  std::size_t block = 1;
  std::uint16_t firstPick = 0;
  std::uint16_t lastPick = 0;
  bool wholeFile = false;
  std::int64_t startOffset = 0;
  bool farStart = false;
  unsigned encoding = 0;  // told by the table's bytes, or forced
  std::vector<std::uint8_t> table;
  std::vector<std::uint8_t> source;
  std::vector<std::uint8_t> destination;
};

InsertCase readCase(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  InsertCase c;
  c.tab = provider.ConsumeBool();
  c.lineFeedsAsCrLf = provider.ConsumeBool();
  const std::size_t blocks[] = {1, 2, 3, 5, 8, 64, std::size_t{1} << 20};
  c.block = blocks[provider.ConsumeIntegralInRange<std::size_t>(0, 6)];
  c.firstPick = provider.ConsumeIntegral<std::uint16_t>();
  c.lastPick = provider.ConsumeIntegral<std::uint16_t>();
  c.wholeFile = provider.ConsumeBool();
  c.startOffset = provider.ConsumeIntegralInRange<std::int64_t>(-2, 80);
  // Now and then a preset address at the ends of the number range, as a table can give.
  const std::int64_t far[] = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() - 70,
                              std::int64_t{1} << 62, std::numeric_limits<std::int64_t>::min()};
  c.farStart = c.startOffset == 80;
  if (c.farStart) c.startOffset = far[provider.ConsumeIntegralInRange<std::size_t>(0, 3)];
  c.encoding = provider.ConsumeIntegralInRange<unsigned>(0, 3);
  c.table = vexilor::fuzz::bytesOf(provider.ConsumeRandomLengthString(4096));
  c.source = vexilor::fuzz::bytesOf(provider.ConsumeRandomLengthString(4096));
  c.destination = provider.ConsumeRemainingBytes<std::uint8_t>();
  return c;
}

std::vector<std::uint8_t> lineFeedsAsCrLf(const std::vector<std::uint8_t>& text) {
  std::vector<std::uint8_t> out;
  for (std::uint8_t b : text) {
    if (b == 0x0A) out.push_back(0x0D);
    out.push_back(b);
  }
  return out;
}

// The shortest match against the longest, through tables read in either dialect.
void checkShortest(const vexilor::TableSet& tables, vexilor::ByteStore& source, vexilor::Position first,
                   vexilor::Position last, std::int64_t startOffset, std::size_t block) {
  using namespace vexilor;
  auto encoded = [&](InsertMatch match) {
    InsertBuffers buffers{block};
    buffers.match = match;
    return encodeInsertion(tables, source, first, last, startOffset, buffers);
  };
  const InsertEncoding longest = encoded(InsertMatch::Longest);
  const InsertEncoding shortest = encoded(InsertMatch::Shortest);
  if (tables.active().isTfs()) {
    const InsertEncoding chars = encoded(InsertMatch::Characters);
    fuzz::check(chars.refused() == longest.refused() && chars.insertion.text == longest.insertion.text,
                "through a TFS table the I command's way is not the longest match");
  }
  // Pointers depend on where strings start, which the two ways may place apart.
  // Through switches each way keeps only the cheapest reader states at a place.
  if (longest.refused() || tables.pointerTableStart != 0 || hasReachableSwitches(tables)) return;
  fuzz::check(!shortest.refused(), "the shortest match refuses what the longest match encodes");
  fuzz::check(shortest.insertion.textLength <= longest.insertion.textLength,
              "the shortest match writes more bytes than the longest match");
}

// What bytes read as through the dump's unit reader: each unit's text without
// its line ends, nothing for a switch, "<$XX>" for no entry; a new string after an end.
std::string readAs(const vexilor::TableSet& tables, const std::vector<std::uint8_t>& bytes) {
  using namespace vexilor;
  TableUnitReader reader(tables);
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const TableUnit unit = reader.next(std::span(bytes).subspan(at));
    if (at + static_cast<std::size_t>(unit.size) > bytes.size()) return "(a unit past the bytes)";
    if (unit.kind == UnitKind::Unknown) {
      out += hexTagOf(bytes[at]);
    } else {
      for (char ch : unit.text) if (ch != '\n') out += ch;
      for (int k = unit.size - unit.parameters; k < unit.size; ++k) out += hexTagOf(bytes[at + static_cast<std::size_t>(k)]);
    }
    if (unit.kind == UnitKind::End) reader.restart();
    at += static_cast<std::size_t>(unit.size);
  }
  return out;
}

void checkSwitchesReadBack(const vexilor::TableSet& tables, const std::vector<std::uint8_t>& picks, std::size_t block) {
  using namespace vexilor;
  if (!hasReachableSwitches(tables)) return;
  std::vector<const std::string*> texts;
  for (const TfsTable& t : tables.active().tfs->tables) {
    for (const TfsEntry& e : t.entries) {
      // An end without bytes writes nothing for its text.
      if (e.key.empty()) return;
      if (e.kind == TfsKind::Text && !e.text.empty() && e.text.find_first_of("\r\n<") == std::string::npos)
        texts.push_back(&e.text);
    }
  }
  if (texts.empty()) return;
  std::string text;
  for (std::size_t k = 0; k < std::min<std::size_t>(picks.size(), 12); ++k) text += *texts[picks[k] % texts.size()];
  MemoryStore source(std::vector<std::uint8_t>(text.begin(), text.end()));
  for (const InsertMatch match : {InsertMatch::Characters, InsertMatch::Longest, InsertMatch::Shortest}) {
    InsertBuffers buffers{block};
    buffers.match = match;
    const InsertEncoding encoding =
        encodeInsertion(tables, source, 1, static_cast<Position>(text.size()), 0, buffers);
    if (encoding.refused() || encoding.insertion.missingCount > 0) continue;
    fuzz::check(readAs(tables, encoding.insertion.text) == text, "bytes written through switches read otherwise");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexilor;
  const InsertCase c = readCase(data, size);
  auto tables = fuzz::loadFromBytes(c.table, nullptr, {fuzz::encodingChoice(c.encoding), std::nullopt});
  if (c.tab) exchangeTables(*tables);
  // A pointer table far out would make the in-memory destination huge; files are sparse.
  if (tables->pointerTableStart > 65536) return 0;

  MemoryStore raw(c.source);
  std::optional<LfAsCrLfSource> expanded;
  const bool expand = c.lineFeedsAsCrLf && !holdsCarriageReturn(raw);
  if (expand) expanded.emplace(raw);
  ByteStore& source = expand ? static_cast<ByteStore&>(*expanded) : raw;
  MemoryStore plainSource(expand ? lineFeedsAsCrLf(c.source) : c.source);
  fuzz::check(source.length() == plainSource.length(), "the LF reading has another length");

  // The stretch: a preset's whole file but its last character, or any positions around the text.
  const Position length = source.length();
  const Position first = c.wholeFile ? 1 : 1 + c.firstPick % (length + 3);
  const Position last = c.wholeFile ? length - 1 : first - 2 + c.lastPick % (length + 5);

  // No store holds such offsets: encoding them must be refused or sound, never overflow.
  if (c.farStart) {
    try {
      (void)encodeInsertion(*tables, source, first, last, c.startOffset, InsertBuffers{c.block});
    } catch (const FatalError& error) {
      fuzz::check(error.message() == fatal::kBadRecordNumber, "a far offset failed otherwise than as a bad position");
      fuzz::check(c.startOffset > 0, "a negative offset was refused by the encoder, not where it is written");
    }
    return 0;
  }
  checkShortest(*tables, source, first, last, c.startOffset, c.block);
  {
    auto tfs = std::make_unique<TableSet>();
    tfs->longestTextBound = 1;
    loadTableFileIn(*tfs, c.table, fuzz::encodingChoice(c.encoding), TableFormat::Tfs);
    buildIndices(*tfs);
    checkShortest(*tfs, source, first, last, c.startOffset, c.block);
    checkSwitchesReadBack(*tfs, c.source, c.block);
  }
  const InsertEncoding encoding = encodeInsertion(*tables, source, first, last, c.startOffset, InsertBuffers{c.block});
  // The reference subtracts the offset directly, which holds only for offsets of sane size.
  if (tables->pointerOffset > (std::int64_t{1} << 40) || tables->pointerOffset < -(std::int64_t{1} << 40)) return 0;

  MemoryStore expected(c.destination);
  std::optional<InsertRefusalReason> fault;
  bool referenceFailed = false;
  try {
    fault = testing::referenceInsertText(*tables, plainSource, first, last, expected, c.startOffset);
  } catch (const FatalError& error) {
    fuzz::check(error.message() == fatal::kBadRecordNumber, "the reference failed otherwise than at a bad position");
    referenceFailed = true;
  }

  if (encoding.refused()) {
    fuzz::check(referenceFailed || (fault && *fault == encoding.refusal->reason), "a refusal the reference does not see");
    return 0;
  }
  MemoryStore actual(c.destination);
  try {
    applyInsertion(encoding.insertion, actual);
  } catch (const FatalError& error) {
    fuzz::check(error.message() == fatal::kBadRecordNumber, "applying failed otherwise than at a bad position");
    fuzz::check(actual.bytes() == c.destination, "a refused write changed the destination");
    fuzz::check(referenceFailed, "the reference wrote where the encoder found a bad position");
    return 0;
  }
  fuzz::check(!referenceFailed, "the encoder wrote where the reference found a bad position");
  fuzz::check(!fault, "the reference refuses what the encoder wrote");
  fuzz::check(actual.bytes() == expected.bytes(), "the destination differs from the reference");
  return 0;
}
