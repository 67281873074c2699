#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vexilor {

// The two dialects of the table file: the classic one of fixed places, and the
// Table File Standard (TFS) that Atlas, Cartographer and abcde read.
enum class TableFormat : std::uint8_t { Classic, Tfs };

// Why a file was read in its dialect.
enum class FormatReason : std::uint8_t {
  NoFile,           // the empty table
  Forced,           // --table-format or --table2-format
  NothingTfs,       // classic: no line only TFS reads
  ClassicOnlyLine,  // classic: a "(", "[", "{", "&" or ">" line
  LongKey,          // TFS: a key of three bytes or more
  LowerCaseKey,     // TFS: a key with lower-case hex digits
  CodeWithText,     // TFS: "/XX=text", "*XX=text" or "$XX=text,N"
  TableId,          // TFS: an "@name" line
  Switch,           // TFS: a "!XX=name,N" line
  ManyPairs,        // TFS: more two-byte entries than the classic dialect keeps
};

struct FormatChoice {
  TableFormat format = TableFormat::Classic;
  FormatReason reason = FormatReason::NoFile;
  int line = 0;         // the file's line that decided it (0: none)
  std::string excerpt;  // that line's first characters, as the file's bytes
};

// The dialect of one table file's bytes (line ends as the loader reads them):
// forced, or TFS when the file has none of the lines only the classic dialect
// knows and at least one thing only TFS reads. A classic file stays classic.
FormatChoice chooseTableFormat(std::span<const std::uint8_t> bytes, std::optional<TableFormat> forced);

// "tfs" or "classic", in any case.
std::optional<TableFormat> formatFromOption(std::string_view name);
std::string_view formatName(TableFormat format);  // "TFS" or "classic"
// Why, in English, for check and the batch notes: "a key of three bytes (line 6: F1F500=<NoName1>)".
std::string formatReasonText(const FormatChoice& choice);
// The same in German for the start-up screen (code page 437 is left to the caller).
std::string formatReasonGerman(const FormatChoice& choice);

// Longer keys, and linked entries with more parameters, are lines TFS has no
// reading for here: no game's text unit is that long.
inline constexpr int kLongestTfsKey = 255;

// What an entry of a TFS table is.
enum class TfsKind : std::uint8_t {
  Text,       // HEX=text
  LineBreak,  // *HEX=text or *HEX
  End,        // /HEX=text, /HEX, or /text (no bytes)
  Linked,     // $HEX=label,N or $HEX=label,name,...: N parameter bytes follow
  Switch,     // !HEX=name,N: the next N matches come from the named table
};

struct TfsEntry {
  TfsKind kind = TfsKind::Text;
  std::string key;   // the key's bytes (not its hex digits); empty for /text
  std::string hex;   // the key as written
  std::string text;  // a backslash-n read as LF; a label for Linked; empty for Switch
  std::string shown; // as the page shows it: without line ends; "*" or "/" for the classic codes
  bool hasText = true;  // false for "/HEX" and "*HEX": the classic codes
  int count = 0;        // Linked: parameter bytes; Switch: matches (0 while it matches, -1 back at once)
  std::vector<std::string> parameterNames;  // Linked with a list of names
  std::string target;   // Switch: the table's name as written
  int targetTable = -1; // Switch: its index in TfsTables::tables, -1 when no table has that name
  int line = 0;         // the file's line
};

// One table of a TFS file: its entries and an index by key.
struct TfsTable {
  std::string id;  // the "@" line's name; empty for the lines before the first one
  int idLine = 0;
  std::vector<TfsEntry> entries;  // in the file's order, each line given twice included

  // What the readers of units need of each entry, packed: its texts as places
  // in pool, its kind, its key's length and its parameter count.
  struct Unit {
    std::uint32_t text = 0;
    std::uint32_t textLength = 0;
    std::uint32_t shown = 0;
    std::uint32_t shownLength = 0;
    TfsKind kind = TfsKind::Text;
    std::uint8_t keyLength = 0;
    std::uint8_t count = 0;
  };
  // The index: the entry each key names (the later line wins), -1 for none.
  // Per first byte: its single-byte entry, the longest key that starts with
  // it, and its row of pairs (0: none) in pairRows, 256 entries a row.
  struct First {
    std::int32_t single = -1;
    std::uint16_t pairRow = 0;
    std::uint8_t longest = 0;
    Unit singleUnit;  // the single-byte entry's, so that the common unit needs no second look
  };
  std::array<First, 256> first{};
  std::vector<std::int32_t> pairRows;
  // By first * 256 + second: the entry that keys of one and two bytes give
  // there (the pair's, else the first byte's) times two, plus one for a pair;
  // -1 for none, kLongerKey where a longer key starts (match() then). A page
  // needs one look per unit, and the unit's length comes with it. Empty for a
  // table without entries.
  std::vector<std::int32_t> shortKeys;
  static constexpr std::int32_t kLongerKey = -2;
  std::unordered_map<std::string, std::int32_t> longer;  // keys of three bytes and more
  int longestKey = 0;
  bool hasPlainEnd = false;  // a "/HEX" line without a text
  std::vector<Unit> units;  // by entry
  std::string pool;

  void buildIndex();
  // The entry of the longest key at the start of bytes, or -1.
  int match(std::span<const std::uint8_t> bytes) const {
    if (bytes.empty()) return -1;
    const First& f = first[bytes[0]];
    if (f.longest >= 3 && bytes.size() >= 3) return matchLonger(bytes, std::min<std::size_t>(f.longest, bytes.size()));
    return matchShort(f, bytes);
  }

 private:
  int matchShort(const First& f, std::span<const std::uint8_t> bytes) const {
    if (f.pairRow != 0 && bytes.size() >= 2) {
      const std::int32_t e = pairRows[static_cast<std::size_t>(f.pairRow) << 8 | bytes[1]];
      if (e >= 0) return e;
    }
    return f.single;
  }
  int matchLonger(std::span<const std::uint8_t> bytes, std::size_t reach) const;
};

// A whole TFS file: the file's own table first, then the further "@" tables.
struct TfsTables {
  std::vector<TfsTable> tables;
  // Lines the dialect has no reading for, by the file's line: skipped.
  std::vector<std::pair<int, std::string>> unreadLines;
  int longestText = 0;  // bytes of the longest text, for the typed-text editor
};

// Reads a TFS file's lines (LF ends them, a CR before it is dropped).
TfsTables readTfsTables(std::span<const std::uint8_t> bytes);

// A TFS text as it was written: LF back to a backslash-n.
std::string tfsWrittenText(std::string_view text);
// A TFS text as the dump writes it: each LF as CR LF.
std::string tfsTextWithCrLf(std::string_view text);
// A TFS text without its line ends, as the page shows it and inserting also
// takes it (line ends in the inserted text are formatting there).
std::string tfsTextWithoutLineEnds(std::string_view text);

}  // namespace vexilor
