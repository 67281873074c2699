/*
 * Checks a table file and reports what loading makes of it: the lines as they are read, the text
 * each byte ends up with, and findings about line ends, keys, lists and characters. Walk's
 * constructor prepares the readable bytes, indexes their line feeds and runs the loader; run then
 * calls readLines first, because the finding methods work on the lines, start positions and flags
 * it leaves behind. Line-end findings look at the original bytes, since mending changes exactly
 * what they are about. shownTableText makes raw bytes fit to display in the messages.
 */
#include "tables/table_check.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "console/shown_text.h"
#include "tables/hex_text.h"
#include "tables/line_end_source.h"
#include "tables/table_set.h"

namespace vexilor {
namespace {

// Characters of a line shown in a finding.
constexpr std::size_t kExcerptLength = 48;

// The bytes of a sequence as hex, for a report: "C3 28".
std::string hexBytes(std::string_view bytes) {
  // For the bytes C3 and 28 the blank goes in only before the second, since out is still empty at
  // the first.
  std::string out;
  for (char c : bytes) out += (out.empty() ? "" : " ") + byteToHex(static_cast<std::uint8_t>(c));
  return out;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Holds the state of one check. Positions are 1-based and refer to file_.bytes, the text after its
// line ends were mended, not to original_. An object serves for a single run: starts_, the
// lost-byte flag and invalidSequences_ are filled along the way and not reset.
class Walk {
 public:
  // file_ must be declared before lineFeeds_ is filled from it, and the positions are collected in
  // ascending order, which the binary searches in locate and fileNextLine rely on.
  Walk(const std::vector<std::uint8_t>& original, std::optional<TextEncoding> forced)
      : original_(original), file_(readableTableFile(original, forced)) {
    for (std::size_t i = 0; i < bytes().size(); ++i)
      if (bytes()[i] == kLf) lineFeeds_.push_back(static_cast<Position>(i + 1));
    // What the loader keeps of each line is the loader's to say.
    tables_.longestTextBound = 1;
    // The loader is given the original bytes and the same forced encoding. Its report is later
    // matched to the walker's lines by index alone, so loader and walker have to count lines in
    // the same way.
    loadTableFile(tables_, original, forced, &loaded_);
    buildIndices(tables_);
  }

  TableCheck run();

 private:
  const std::vector<std::uint8_t>& bytes() const { return file_.bytes; }
  TextEncoding encoding() const { return file_.encoding.encoding; }
  std::string shownText(std::string_view text) const { return shownTableText(text, encoding()); }
  void readLines(TableCheck& check);
  void noteInvalidSequences(const TableFileLine& read, const TableLine& line);
  void addLineEndFindings(TableCheck& check) const;
  void addKeyFindings(TableCheck& check) const;
  void addListFindings(TableCheck& check) const;

  // The file's line and column of a position, counting line feeds before it.
  void locate(Position position, TableLine& line) const {
    auto it = std::lower_bound(lineFeeds_.begin(), lineFeeds_.end(), position);
    line.line = static_cast<int>(it - lineFeeds_.begin()) + 1;
    const Position lineStart = it == lineFeeds_.begin() ? 1 : *(it - 1) + 1;
    line.column = static_cast<int>(position - lineStart) + 1;
  }
  // Where the file's next line begins after the one holding position.
  Position fileNextLine(Position position) const {
    // Without a further line feed the answer is one past the last byte, the same kind of
    // past-the-end position that readLines compares with the walker's next.
    auto it = std::lower_bound(lineFeeds_.begin(), lineFeeds_.end(), position);
    return it == lineFeeds_.end() ? static_cast<Position>(bytes().size()) + 1 : *it + 1;
  }
  std::string excerpt(Position position) const {
    std::string text;
    // The limit counts raw bytes, before shownText may turn one byte into an escape of four
    // characters, so the shown excerpt can be longer than the limit.
    for (auto p = static_cast<std::size_t>(position - 1); p < bytes().size() && text.size() < kExcerptLength; ++p) {
      const std::uint8_t b = bytes()[p];
      if (b == kCr || b == kLf) break;
      text += static_cast<char>(b);
    }
    return shownText(text);
  }
  // The column is named only when reading began in the middle of a line of the file, which happens
  // after a line that was split.
  std::string where(const TableLine& line) const {
    std::string text = "line " + std::to_string(line.line);
    if (line.column > 1) text += " from column " + std::to_string(line.column);
    return text;
  }
  std::string detail(const TableLine& line, Position start) const { return where(line) + ": " + excerpt(start); }

  // Only a reference: the caller's bytes must outlive the Walk. checkTableFile meets this by
  // creating and running it in one expression.
  const std::vector<std::uint8_t>& original_;
  TableFileText file_;
  TableSet tables_;
  TableLoadReport loaded_;
  std::vector<Position> lineFeeds_;
  // Grows in step with check.lines, so index i in one belongs to index i in the other; the finding
  // methods take their excerpts through it.
  std::vector<Position> starts_;  // where each line of check.lines begins
  bool lastByteLost_ = false;
  int lastByteLine_ = 0;
  std::vector<std::string> invalidSequences_;
};

// Checks the file name and the text of a line separately, each with the position where it begins,
// so that a bad sequence is placed exactly even when the text runs over several lines of the file.
void Walk::noteInvalidSequences(const TableFileLine& read, const TableLine& line) {
  for (const auto& [text, at] : {std::pair{std::string_view(read.fileName), read.fileNameAt},
                                 std::pair{std::string_view(read.text), read.textAt}}) {
    std::size_t offset = 0;
    while (offset < text.size()) {
      const DecodedCharacter d = decodeCharacter(text.substr(offset), encoding());
      if (d.valid) {
        offset += d.length;
        continue;
      }
      // Bytes that are no character in a row make one sequence (a cut-off one, say).
      std::size_t end = offset + 1;
      while (end < text.size() && !decodeCharacter(text.substr(end), encoding()).valid) ++end;
      // Works on a copy: locate overwrites line and column, and the entry itself must keep the
      // place where it starts.
      TableLine place = line;
      locate(at + static_cast<Position>(offset), place);
      std::string note = "line " + std::to_string(place.line) + ", column " + std::to_string(place.column) + ": " +
                         hexBytes(text.substr(offset, end - offset));
      if (end == text.size()) note += " at the end of the field";
      invalidSequences_.push_back(note + " in \"" + shownText(text) + "\"");
      offset = end;
    }
  }
}

// Replays the file line by line and keeps the same table of byte texts a load would build, so that
// a stray line can be shown with the text it pushed out. Each line is also paired with the
// loader's verdict on whether it was stored.
void Walk::readLines(TableCheck& check) {
  const auto last = static_cast<Position>(bytes().size());
  std::array<std::string, 256>& slotText = check.byteTexts;
  // Starts at byte 0, so a stray line ahead of the first single-byte entry replaces the text of
  // byte 00.
  int lastSingle = 0;
  std::size_t readIndex = 0;
  Position pointerLineEnd = 0;

  TableLineWalker walker(bytes());
  TableFileLine read;
  while (walker.next(read)) {
    const Position p = read.start;
    TableLine line;
    locate(p, line);
    line.kind = read.kind;
    // The index advances for each line the walker gives, also for the one dropped after a pointer
    // table, or the later verdicts would shift by one. A line beyond the end of the report counts
    // as stored.
    line.stored = readIndex < loaded_.stored.size() ? loaded_.stored[readIndex] : true;
    ++readIndex;
    bool fixedWidth = false;
    switch (read.kind) {
      case TableLineKind::ControlCode:
        line.key = read.key.substr(0, 2);
        fixedWidth = true;
        break;
      case TableLineKind::Favourite:
      case TableLineKind::DumpPreset:
        line.text = read.text;
        break;
      case TableLineKind::InsertPreset:
        line.key = read.fileName;
        line.text = read.text;
        break;
      case TableLineKind::MarkFollows:
      case TableLineKind::HideUnknown:
      case TableLineKind::Empty:
        fixedWidth = true;
        break;
      case TableLineKind::MarkOne:
      case TableLineKind::MarkTwo:
        line.key = read.key;
        fixedWidth = true;
        break;
      case TableLineKind::LineBreak:
      case TableLineKind::EndCode:
        line.key = read.key;
        // The byte takes the sign as its text, but lastSingle stays as it was: a stray line after
        // "*0D" still goes to the single-byte entry before it.
        slotText[hexToNumber(line.key)] = read.kind == TableLineKind::LineBreak ? "*" : "/";
        fixedWidth = true;
        break;
      case TableLineKind::PointerTable:
        // The two numbers as written: the table's address and the offset.
        line.key = read.numbers[0];
        line.text = read.numbers[1];
        pointerLineEnd = read.next;
        break;
      case TableLineKind::SingleEntry:
        line.key = read.key;
        line.text = read.text;
        // hexToNumber stops at the first character that is no hex digit, so a key such as "G1" is
        // filed under byte 0 and "4G" under byte 4. addKeyFindings reports such keys.
        lastSingle = static_cast<int>(hexToNumber(line.key));
        slotText[static_cast<std::size_t>(lastSingle)] = line.text;
        break;
      case TableLineKind::MultiEntry:
        line.key = read.key;
        line.text = read.text;
        break;
      case TableLineKind::Stray:
        line.text = read.text;
        // The old text has to be saved before the slot is overwritten. With "41=A" followed by a
        // stray line, the line records byte 65 and the text A; a second stray line then records
        // the first one's text.
        line.replacedByte = lastSingle;
        line.replacedText = slotText[static_cast<std::size_t>(lastSingle)];
        slotText[static_cast<std::size_t>(lastSingle)] = line.text;
        break;
    }
    if (read.lostLastByte) {
      lastByteLost_ = true;
      lastByteLine_ = line.line;
    }
    if (fixedWidth) {
      const Position fileNext = fileNextLine(p);
      // These kinds are read at a set width, so the walker may go on somewhere other than the
      // file's next line. Going on at 6 when the next line begins at 9 is a split. When both
      // places lie beyond the last byte nothing is left to be misread, and no split is noted.
      line.splitsLine = read.next != fileNext && std::min(read.next, fileNext) <= last;
    }
    // The CR that ends a pointer line is read again as an empty line: it belongs to that line.
    if (p != pointerLineEnd) {
      // Must come before the move into check.lines, which leaves line without its texts.
      noteInvalidSequences(read, line);
      ++check.counts[static_cast<std::size_t>(line.kind)];
      check.lines.push_back(std::move(line));
      starts_.push_back(p);
    }
  }
}

void Walk::addLineEndFindings(TableCheck& check) const {
  std::vector<std::string> lfOnly;
  std::vector<std::string> crOnly;
  int line = 1;
  for (std::size_t i = 0; i < original_.size(); ++i) {
    const std::uint8_t b = original_[i];
    if (b == kLf) {
      if (!file_.lineEndsMended && (i == 0 || original_[i - 1] != kCr)) lfOnly.push_back("line " + std::to_string(line));
      ++line;
    } else if (b == kCr && (i + 1 == original_.size() || original_[i + 1] != kLf)) {
      crOnly.push_back("line " + std::to_string(line));
    }
  }
  // A file without any line feed has no line end to tell about, so mending alone gives no finding.
  if (file_.lineEndsMended && !lineFeeds_.empty()) {
    check.findings.push_back(
        {FindingKind::LfOnlyMended, false,
         "The line ends are LF only. The table format expects CR LF and misreads LF alone (a text runs on to the "
         "next CR), but this file holds no CR at all, so the editor reads every LF as CR LF and the file loads as "
         "intended. Add a single CR anywhere and that no longer holds.",
         {}});
  }
  if (!lfOnly.empty()) {
    check.findings.push_back(
        {FindingKind::LfOnlyMisread, true,
         plural(lfOnly.size(), "line ends", "lines end") +
             " in LF without CR. The file also holds CRs, so it is read as written: the text of such a line runs "
             "on into the following lines, up to the next CR. Write CR LF after every line.",
         lfOnly});
  }
  if (!crOnly.empty()) {
    check.findings.push_back({FindingKind::CrWithoutLf, true,
                              plural(crOnly.size(), "line ends", "lines end") +
                                  " in CR without LF. The loader skips the byte after a CR, so the next line loses "
                                  "its first character.",
                              crOnly});
  }
  if (lastByteLost_) {
    check.findings.push_back({FindingKind::LastByteLost, true,
                              "The file does not end with a line end. The loader never takes the file's last byte "
                              "into a text, so the last line loses its last character.",
                              {"line " + std::to_string(lastByteLine_)}});
  }
}

// Sorts the keys into groups first and reports them afterwards. Here the two widths follow
// opposite rules: the last of several single-byte entries counts, but the first of several
// two-byte entries.
void Walk::addKeyFindings(TableCheck& check) const {
  // Grouped by value, so "4a" and "4A" are duplicates of one byte. The pairs below are grouped by
  // their text as written, so "81ab" and "81AB" stay two different keys.
  std::map<int, std::vector<std::size_t>> singles;
  std::map<std::string, std::vector<std::size_t>> pairs;
  Finding neverFound{FindingKind::KeyNeverFound, true,
                     "single-byte keys are not two upper-case hex digits. The dump looks bytes up by their "
                     "upper-case hex digits and never finds these: it writes a <$XX> tag instead (the page view "
                     "still shows their text).",
                     {}};
  Finding neverMatched{FindingKind::PairKeyNeverMatched, true,
                       "two-byte keys are not four upper-case hex digits. Neither the page view nor the dump ever "
                       "matches them.",
                       {}};
  Finding lineBreaks{FindingKind::LineBreakNotFound, true,
                     "line-break codes are not written in upper-case hex. The dump compares the code's text with "
                     "the upper-case hex digits of each byte and never takes these for a line break.",
                     {}};
  for (std::size_t i = 0; i < check.lines.size(); ++i) {
    const TableLine& line = check.lines[i];
    if (line.kind == TableLineKind::SingleEntry) {
      singles[static_cast<int>(hexToNumber(line.key))].push_back(i);
      // Tests the spelling, not the value: "4a" has a value as a number but fails here because its
      // digit is lower case. The reason added to the detail tells the two cases apart.
      if (upperHexValue(line.key, 2) < 0) {
        std::string why = isHexText(line.key) ? " (lower-case hex)" : " (not hex: filed under byte " +
                                                                      byteToHex(static_cast<std::uint8_t>(hexToNumber(line.key))) + ")";
        neverFound.details.push_back(detail(line, starts_[i]) + why);
      }
    } else if (line.kind == TableLineKind::MultiEntry && line.stored) {
      // Only stored entries take part; those dropped for lack of room are counted in
      // addListFindings instead.
      pairs[line.key].push_back(i);
      if (upperHexValue(line.key, 4) < 0) neverMatched.details.push_back(detail(line, starts_[i]));
    } else if (line.kind == TableLineKind::LineBreak && upperHexValue(line.key, 2) < 0) {
      lineBreaks.details.push_back(detail(line, starts_[i]));
    }
  }

  Finding duplicates{FindingKind::DuplicateKey, true, "", {}};
  for (const auto& [value, indices] : singles) {
    if (indices.size() < 2) continue;
    std::string text = "byte " + byteToHex(static_cast<std::uint8_t>(value)) + " on lines";
    for (std::size_t i : indices) text += (i == indices.front() ? " " : ", ") + std::to_string(check.lines[i].line);
    duplicates.details.push_back(text + "; line " + std::to_string(check.lines[indices.back()].line) + " wins");
  }
  if (!duplicates.details.empty()) {
    duplicates.summary = plural(duplicates.details.size(), "byte is", "bytes are") +
                         " defined more than once. Each later line replaces the earlier one's text.";
    check.findings.push_back(std::move(duplicates));
  }
  Finding pairDuplicates{FindingKind::DuplicatePairKey, true, "", {}};
  for (const auto& [key, indices] : pairs) {
    if (indices.size() < 2) continue;
    std::string text = "key " + shownText(key) + " on lines";
    for (std::size_t i : indices) text += (i == indices.front() ? " " : ", ") + std::to_string(check.lines[i].line);
    pairDuplicates.details.push_back(text + "; only line " + std::to_string(check.lines[indices.front()].line) +
                                     " is used");
  }
  if (!pairDuplicates.details.empty()) {
    pairDuplicates.summary = plural(pairDuplicates.details.size(), "two-byte key is", "two-byte keys are") +
                             " defined more than once. The first line is used; the later ones never are.";
    check.findings.push_back(std::move(pairDuplicates));
  }
  // The summaries were written without their number, because it is known only after the loop over
  // the lines. A finding without details is dropped.
  for (Finding* f : {&neverFound, &neverMatched, &lineBreaks}) {
    if (f->details.empty()) continue;
    f->summary = std::to_string(f->details.size()) + " " + f->summary;
    check.findings.push_back(std::move(*f));
  }
}

// Reports on groups of lines rather than on keys: full lists, stray and split lines, and codes
// that are absent or given too often. The code rules at the end depend on check.lines being in
// reading order, since the first and last line of a kind have a special part.
void Walk::addListFindings(TableCheck& check) const {
  struct List {
    TableLineKind kind;
    const char* name;
    int capacity;
    const char* scope;
  };
  const List lists[] = {
      {TableLineKind::ControlCode, "control codes (\"$\")", kControlCodeCapacity, "per file"},
      {TableLineKind::MultiEntry, "two-byte entries", kMultiEntryCapacity, "per file"},
      {TableLineKind::Favourite, "favourites (\"(\")", kFavouriteCapacity, "over both table files"},
      {TableLineKind::DumpPreset, "dump presets (\"[\")", kDumpPresetCapacity, "over both table files"},
      {TableLineKind::InsertPreset, "insert presets (\"{\")", kInsertPresetCapacity, "over both table files"},
  };
  Finding beyond{FindingKind::BeyondCapacity, true, "", {}};
  for (const List& list : lists) {
    int dropped = 0;
    int firstDropped = 0;
    for (const TableLine& line : check.lines) {
      // The loader's verdict decides, not a count against the capacity, which serves only for the
      // message.
      if (line.kind != list.kind || line.stored) continue;
      if (dropped++ == 0) firstDropped = line.line;
    }
    if (dropped == 0) continue;
    beyond.details.push_back(std::to_string(dropped) + " " + list.name + " from line " +
                             std::to_string(firstDropped) + " on (the list holds " + std::to_string(list.capacity) +
                             " " + list.scope + ")");
  }
  if (!beyond.details.empty()) {
    beyond.summary = "Lines beyond a list's capacity are ignored:";
    check.findings.push_back(std::move(beyond));
  }

  Finding strays{FindingKind::StrayLine, true, "", {}};
  Finding splits{FindingKind::SplitLine, true, "", {}};
  for (std::size_t i = 0; i < check.lines.size(); ++i) {
    const TableLine& line = check.lines[i];
    if (line.kind == TableLineKind::Stray) {
      strays.details.push_back(where(line) + ": \"" + shownText(line.text) + "\" replaced the text of byte " +
                               byteToHex(static_cast<std::uint8_t>(line.replacedByte)) + " (\"" +
                               shownText(line.replacedText) + "\")");
    }
    // A line can be split whatever its key says, so this stands apart from the stray test. The
    // kind is added because the excerpt alone does not show how the line was read.
    if (line.splitsLine) {
      splits.details.push_back(detail(line, starts_[i]) + " (read as " + tableLineKindName(line.kind) + ")");
    }
  }
  if (!strays.details.empty()) {
    strays.summary = plural(strays.details.size(), "line is", "lines are") +
                     " of no kind the loader knows (comments, bare keys, keys of three bytes, blanks in front). "
                     "Each replaced the text of the most recent single-byte entry before it.";
    check.findings.push_back(std::move(strays));
  }
  if (!splits.details.empty()) {
    splits.summary = plural(splits.details.size(), "line is", "lines are") +
                     " longer or shorter than their kind reads (\"$XX=N\", \"*XX\", \"/XX\", \"!XX\", \"@XX\", \">\", "
                     "\"#\"): the loader goes on reading in the middle of a line, or skips the start of the next one.";
    check.findings.push_back(std::move(splits));
  }

  // Gives pointers into check.lines in reading order. They hold as long as no line is added or
  // removed; adding findings does not disturb them.
  auto linesOf = [&](TableLineKind kind) {
    std::vector<const TableLine*> found;
    for (const TableLine& line : check.lines)
      if (line.kind == kind) found.push_back(&line);
    return found;
  };
  const auto endCodes = linesOf(TableLineKind::EndCode);
  const auto breakCodes = linesOf(TableLineKind::LineBreak);
  if (endCodes.empty()) {
    check.findings.push_back({FindingKind::NoEndCode, true,
                              "There is no end code (\"/\" line): a dump writes the whole stretch as one string, "
                              "and an insertion writes no byte for an <END> tag.",
                              {}});
  }
  if (breakCodes.empty()) {
    check.findings.push_back({FindingKind::NoLineBreakCode, true,
                              "There is no line-break code (\"*\" line): a dump writes no line ends, and an "
                              "insertion writes nothing for a line end of a text.",
                              {}});
  }
  // Index 0 is the code that ends strings, so the details start at the second line. This is
  // information and not a problem, as the false flag says.
  if (endCodes.size() >= 2) {
    Finding second{FindingKind::SecondEndCode, false,
                   "The dump and the insertion end strings only at the first end code, " + shownText(endCodes[0]->key) +
                       " (line " + std::to_string(endCodes[0]->line) +
                       "); a later \"/\" line's byte only shows as \"/\" on the page and in a dump.",
                   {}};
    for (std::size_t i = 1; i < endCodes.size(); ++i)
      second.details.push_back("line " + std::to_string(endCodes[i]->line) + ": /" + shownText(endCodes[i]->key));
    check.findings.push_back(std::move(second));
  }
  if (breakCodes.size() >= 3) {
    Finding extra{FindingKind::ExtraLineBreaks, false,
                  "Only the first and the last \"*\" lines give line-break codes; each one between was replaced by "
                  "the next.",
                  {}};
    // Leaves out both ends: with four "*" lines the second and third are listed. With two lines
    // there is none between, hence the limit of three above.
    for (std::size_t i = 1; i + 1 < breakCodes.size(); ++i)
      extra.details.push_back("line " + std::to_string(breakCodes[i]->line) + ": *" + shownText(breakCodes[i]->key));
    check.findings.push_back(std::move(extra));
  }
  const auto hides = linesOf(TableLineKind::HideUnknown);
  if (!hides.empty()) {
    Finding hide{FindingKind::HidesUnknownBytes, false,
                 "A \"#\" line hides bytes without an entry: a dump writes nothing for them, nor for control codes "
                 "and their parameters, so such a dump does not insert back to the same bytes.",
                 {}};
    for (const TableLine* line : hides) hide.details.push_back("line " + std::to_string(line->line));
    check.findings.push_back(std::move(hide));
  }
}

TableCheck Walk::run() {
  TableCheck check;
  check.encoding = file_.encoding;
  check.fileLength = static_cast<std::int64_t>(original_.size());
  // A last line without a line feed counts too: "A", CR, LF, "B" has one line feed and two lines,
  // while an empty file has none.
  check.fileLines = static_cast<int>(lineFeeds_.size()) + (!original_.empty() && original_.back() != kLf ? 1 : 0);
  readLines(check);
  addLineEndFindings(check);
  addKeyFindings(check);
  addListFindings(check);
  // Takes the tables as the loader built them, so this step looks at what was really kept rather
  // than at the lines of the file.
  addRoundTripWarnings(check, tables_);
  if (!invalidSequences_.empty()) {
    check.findings.push_back(
        {FindingKind::InvalidSequence, true,
         plural(invalidSequences_.size(), "byte sequence is", "byte sequences are") + " no character in " +
             std::string(encodingName(encoding())) +
             ". The page shows each as \uFFFD; the insertion never matches such a text.",
         invalidSequences_});
  }
  return check;
}

}  // namespace

// Gives UTF-8 for any encoding and takes one character per round. It relies on decodeCharacter
// giving a length of at least 1 for invalid bytes too, or the loop would not end.
std::string shownTableText(std::string_view bytes, TextEncoding encoding, bool lineFeedAsEscape) {
  std::string out;
  while (!bytes.empty()) {
    const DecodedCharacter d = decodeCharacter(bytes, encoding);
    const auto b = static_cast<std::uint8_t>(bytes[0]);
    // Has to come before the control character test, which would otherwise write the line feed as
    // \x0A.
    if (lineFeedAsEscape && d.valid && d.character == U'\n') {
      out += "\\n";
    } else if (!d.valid || b < 0x20 || b == 0x7F || (d.character >= 0x80 && d.character < 0xA0)) {
      // Escapes byte by byte, so the exact bytes can be read off the message. The test on b uses
      // the raw byte, so in code page 437 the values below 0x20 are escaped even where that page
      // has a picture for them.
      for (std::size_t i = 0; i < d.length; ++i) out += "\\x" + byteToHex(static_cast<std::uint8_t>(bytes[i]));
    } else if (isBidiControl(d.character)) {
      // Direction controls would reorder the rest of the message on screen, so a visible mark
      // stands in for them.
      out += toUtf8(std::u32string(1, kReplacementCharacter));
    } else if (encoding == TextEncoding::Cp437 || b >= 0x80) {
      // Code page 437 goes through the decoded character for its lower half as well; in the other
      // encodings a byte below 0x80 is already UTF-8 and is copied as it is.
      out += toUtf8(std::u32string(1, d.character));
    } else {
      out += bytes.substr(0, d.length);
    }
    bytes.remove_prefix(d.length);
  }
  return out;
}


// Counts only lines the loader kept, whereas counts includes those dropped as well.
int TableCheck::stored(TableLineKind kind) const {
  int n = 0;
  for (const TableLine& line : lines)
    if (line.kind == kind && line.stored) ++n;
  return n;
}

bool TableCheck::hasProblems() const {
  return std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.problem; });
}

// Independent of hasProblems: a finding carries the two flags separately, and informative ones may
// set neither.
bool TableCheck::hasWarnings() const {
  return std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.warning; });
}

// Gives the first finding of the kind, or null. The pointer goes into findings and is lost when
// that list grows.
const Finding* TableCheck::find(FindingKind kind) const {
  for (const Finding& f : findings)
    if (f.kind == kind) return &f;
  return nullptr;
}

TableCheck checkTableFile(const std::vector<std::uint8_t>& fileBytes, std::optional<TextEncoding> forced) {
  return Walk(fileBytes, forced).run();
}

// The names go into the split-line details. Without a default label, compilers can warn when a
// newly added kind has no name here; a value outside the list gives an empty text, never null.
const char* tableLineKindName(TableLineKind kind) {
  switch (kind) {
    case TableLineKind::ControlCode: return "control codes ($XX=N)";
    case TableLineKind::Favourite: return "favourites ((address)description)";
    case TableLineKind::DumpPreset: return "dump presets ([start-end]description)";
    case TableLineKind::InsertPreset: return "insert presets ({address-file}description)";
    case TableLineKind::MarkFollows: return "mark-follows flags (>)";
    case TableLineKind::HideUnknown: return "hide-unknown-bytes flags (#)";
    case TableLineKind::Empty: return "empty lines";
    case TableLineKind::MarkOne: return "mark-one codes (!XX)";
    case TableLineKind::MarkTwo: return "mark-two codes (@XX)";
    case TableLineKind::LineBreak: return "line-break codes (*XX)";
    case TableLineKind::EndCode: return "end codes (/XX)";
    case TableLineKind::PointerTable: return "pointer tables (&start-offset)";
    case TableLineKind::SingleEntry: return "single-byte entries (XX=text)";
    case TableLineKind::MultiEntry: return "two-byte entries (XXXX=text)";
    case TableLineKind::Stray: return "stray lines (no known kind)";
  }
  return "";
}

}  // namespace vexilor
