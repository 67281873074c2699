#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/table_encoding.h"
#include "tables/table_lines.h"
#include "tables/table_set.h"

namespace vexilor {

// A table's text in UTF-8 for a report: control characters (C1 too) and bytes that are
// no character as \xNN (a line feed as \n when asked), bidi controls as U+FFFD.
std::string shownTableText(std::string_view bytes, TextEncoding encoding, bool lineFeedAsEscape = false);

// One line as the loader reads it: where it begins may lie inside a line of the
// file when the line before was longer than its kind reads.
struct TableLine {
  TableLineKind kind = TableLineKind::Empty;
  int line = 1;     // the file's line (counted by line feeds) where it begins
  int column = 1;
  std::string key;   // entries: the characters read as the key; "*", "/", "!", "@": the two after the mark
  std::string text;  // entry or stray text, or a favourite's or preset's description
  bool stored = true;        // false when its list was full and the loader dropped it
  bool splitsLine = false;   // the loader's next line begins elsewhere than the file's next line
  int replacedByte = -1;     // stray line: the byte whose text it replaced
  std::string replacedText;  // ... and that text before
};

enum class FindingKind {
  DuplicateKey,         // two single-byte entry lines for one byte
  DuplicatePairKey,     // two two-byte entry lines with the same key
  BeyondCapacity,       // lines of a list that was full
  StrayLine,            // a line of no kind, which replaced an entry's text
  SplitLine,            // a line longer (or shorter) than its kind reads
  LfOnlyMisread,        // LF without CR in a file that has CRs
  LfOnlyMended,         // LF-only line ends throughout, which the loader mends
  CrWithoutLf,          // CR without LF: the next line loses its first character
  LastByteLost,         // the file's last byte belonged to a text
  NoEndCode,
  NoLineBreakCode,
  KeyNeverFound,        // a single-byte key the dump never finds (lower-case or not hex)
  PairKeyNeverMatched,  // a two-byte key nothing ever matches
  LineBreakNotFound,    // a "*" line in lower case: the dump compares its text
  SecondEndCode,        // the dump ends strings only at the first end code
  ExtraLineBreaks,      // a third "*" line replaces the second code
  HidesUnknownBytes,    // a "#" line
  InvalidSequence,      // a text with bytes that are no character of the file's encoding
  // Warnings: what makes a dump not insert back to the same bytes.
  CodeTakesText,        // a "/" or "*" code's byte is lower than a real entry with the same text
  EmptyText,            // an entry whose text is empty
  SharedText,           // two or more bytes with the same text
  NoBlank,              // no entry has the text " "
  PointerOffset,        // an "&" offset out of range, negative or read as 0
  MojibakeText,         // UTF-8 texts in a file read as code page 437
};

struct Finding {
  FindingKind kind = FindingKind::StrayLine;
  bool problem = true;  // false for a note: worth knowing, nothing to fix
  std::string summary;
  std::vector<std::string> details;  // one per affected line
  bool warning = false;  // no problem, but a dump does not insert back the same (check --strict fails)
};

struct TableCheck {
  EncodingChoice encoding;  // as the loader chooses it
  std::int64_t fileLength = 0;
  int fileLines = 0;  // lines of the file, counted by line feeds (a last line without one counts)
  std::array<int, kTableLineKinds> counts{};  // lines read of each kind, stored or not
  std::vector<TableLine> lines;
  std::vector<Finding> findings;
  std::array<std::string, 256> byteTexts;  // the text each byte's slot holds after the last line

  int count(TableLineKind kind) const { return counts[static_cast<std::size_t>(kind)]; }
  // Lines of a kind that its list kept.
  int stored(TableLineKind kind) const;
  bool hasProblems() const;
  bool hasWarnings() const;
  const Finding* find(FindingKind kind) const;
};

// Walks the lines of one table file exactly as the loader reads them (its
// encoding chosen, LF-only files mended as the loader does) and says what a
// user should know. Texts in the details are in UTF-8; control characters and
// bytes that are no character of the file's encoding are shown as \xNN.
TableCheck checkTableFile(const std::vector<std::uint8_t>& fileBytes,
                          std::optional<TextEncoding> forced = std::nullopt);

// The warnings of what breaks a round trip (a dump inserted back), from the
// lines read and the tables the loader made of them: one detail per line.
void addRoundTripWarnings(TableCheck& check, const TableSet& tables);

// "single-byte entries (XX=text)" and so on.
const char* tableLineKindName(TableLineKind kind);

}  // namespace vexilor
