#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/files.h"
#include "journal/journal.h"
#include "tables/table_set.h"

namespace vexilor {

// Single characters are looked up in slots 1..257; pairs in 1..singleScanCount.
inline constexpr int kInsertSingleSlotBound = 257;

// One pointer of the pointer table: the destination offset of a string's first
// byte and the 16-bit value written for it (low byte first).
struct InsertPointer {
  std::int64_t destinationOffset = 0;
  std::uint16_t value = 0;
  bool operator==(const InsertPointer&) const = default;
};

// The pointer of a string whose first byte goes to offset (0-based) of a text
// written from startOffset on: its distance from startOffset when the "&" line's
// offset is 0, else offset minus pointerOffset, modulo 65536. None when that
// distance is 65536 or more (only with pointerOffset 0).
std::optional<std::uint16_t> insertPointerValue(std::int64_t offset, std::int64_t startOffset,
                                                std::int64_t pointerOffset);

// How an insertion turns characters into bytes.
enum class InsertMatch {
  Characters,  // the I command's way: one byte per character, pairs of characters in pair mode
  Longest,     // at each place the longest table text that stands there, as script inserters do
  Shortest,    // the fewest bytes over the whole text, ties to the longest text at each place
};

// A character of the text that no table entry has; 0x20 was written for it.
struct MissingCharacter {
  Position sourcePosition = 0;
  // From 1: lines counted by LF from the first position, columns in characters.
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::string character;  // its bytes, in the text's encoding
  std::int64_t destinationOffset = 0;
};
// Missing characters listed one by one; past these they are only counted.
inline constexpr std::size_t kListedMissingCharacters = 1000;

// A pointer table longer than the one the destination held: the destination's
// pointers are the run from the table's start whose values, before the
// insertion, point into the inserted stretch and do not fall.
struct PointerGrowth {
  std::size_t romPointers = 0;  // that run, counted up to the pointers written
  std::size_t pointers = 0;     // the pointers this insertion writes
  bool grows() const { return pointers > romPointers; }
  // 0-based addresses the pointers past the run overwrite (when it grows).
  std::int64_t firstAddress() const;
  std::int64_t lastAddress() const;
  std::int64_t tableAddress = 0;
};

// What an insertion would write. Nothing is written while it is computed.
struct EncodedInsertion {
  Position firstPosition = 0;  // the stretch asked for, 1-based, inclusive
  Position lastPosition = 0;
  Position endPosition = 0;         // first source position left unread by the units
  std::int64_t startOffset = 0;     // 0-based destination offset of text[0]
  std::vector<std::uint8_t> text;   // one contiguous run from startOffset on (empty when streamed)
  std::int64_t textLength = 0;      // bytes of text, also when they went to a text sink
  Position pointerTableStart = 0;   // 1-based; 0 = no pointer table is written
  std::vector<InsertPointer> pointers;
  // The encoding the text's characters were read in (a text file may be UTF-8
  // whatever the table's encoding).
  TextEncoding textEncoding = TextEncoding::Cp437;
  // Characters without an entry: how many, and the first kListedMissingCharacters.
  std::int64_t missingCount = 0;
  std::vector<MissingCharacter> missing;
  // Set when the encoding was given the destination and a pointer table is written.
  std::optional<PointerGrowth> pointerGrowth;

  // True for a stretch whose first position is not below its last.
  bool writesNothing() const { return text.empty() && textLength == 0 && pointerTableStart == 0; }
  // The pointer table as written: two bytes per pointer, low byte first.
  std::vector<std::uint8_t> pointerTableBytes() const;
  // The last 0-based address of the text (startOffset - 1 when there is none).
  std::int64_t textEnd() const { return startOffset + textLength - 1; }
};

enum class InsertRefusalReason {
  PointerTooFar,          // a string 65536 or more bytes after the start, with offset 0
  NegativePointerOffset,  // the "&" line's offset is below 0
  InvalidSequence,        // bytes of the source that are no character of the table's encoding
  PassesLimit,            // the text reaches past the limit it was given
  MissingCharacters,      // characters without an entry, where they were to refuse it
  NoSoundSpelling,        // through a table's switches no bytes read back as the text at a character
};

// Why an insertion cannot be done right; nothing may be written then.
struct InsertRefusal {
  InsertRefusalReason reason = InsertRefusalReason::PointerTooFar;
  Position sourcePosition = 0;         // where the encoder stood in the source
  std::int64_t destinationOffset = 0;  // the offset the pointer or byte would have had
  std::string message;                 // German, UTF-8, one sentence per line
  // InvalidSequence: where it stands in the text, from 1, counting lines by LF
  // from the first position and columns in characters.
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::int64_t limit = 0;  // PassesLimit: the limit given
  std::string character{};  // NoSoundSpelling: the character's bytes, in the text's encoding (empty at its end)
};

struct InsertEncoding {
  // Complete only when nothing is refused, and also when the refusal is
  // PassesLimit or MissingCharacters: the whole text is measured then.
  EncodedInsertion insertion;
  std::optional<InsertRefusal> refusal;
  bool refused() const { return refusal.has_value(); }
};

class InsertPreparation;

// How one encoding runs. Tests pass tiny read windows so units meet its edges.
struct InsertBuffers {
  std::size_t readBlock = std::size_t{1} << 20;
  // When set, the text goes here in pieces of about readBlock bytes (0-based
  // destination offset, bytes) as it is encoded, instead of into the result:
  // memory stays bounded whatever the text's size. Pieces already handed over
  // stay handed over when the insertion is refused later on; once the text
  // passes the limit, or has a missing character under refuseMissing, no
  // piece is handed over any more.
  std::function<void(std::int64_t, std::span<const std::uint8_t>)> textSink = nullptr;
  InsertMatch match = InsertMatch::Characters;
  // The last 0-based address the text may fill: a longer text is refused
  // (PassesLimit), measured to its end.
  std::optional<std::int64_t> limit = std::nullopt;
  // Characters without an entry refuse the insertion (all of them are still listed).
  bool refuseMissing = false;
  // The destination as it is before the insertion: its pointer table is read
  // (before anything is encoded) to say whether the new one grows past it.
  ByteStore* destination = nullptr;
  // Text files: the encoding their characters are read in; without it a file
  // that is valid UTF-8 with a character of several bytes is UTF-8, any other
  // is read in the table's encoding.
  std::optional<TextEncoding> textEncoding = std::nullopt;
  // What the tables give, prepared once for many encodings (for these tables and match).
  const InsertPreparation* prepared = nullptr;
  // Runs of plain bytes (and line ends and hex tags between them) go through a
  // tight loop, in every way of matching but through a table's switches;
  // tests turn it off to check it against the unit-by-unit way.
  bool fastPath = true;
  // Its vector build where the processor has one; off: its plain build.
  bool vectorPath = true;
};

// The byte maps (and, for the longest match, the text trie) of one table,
// built once.
class InsertPreparation {
 public:
  InsertPreparation(const TableSet& tables, InsertMatch match);
  ~InsertPreparation();
  InsertPreparation(const InsertPreparation&) = delete;
  InsertPreparation& operator=(const InsertPreparation&) = delete;
  struct Data;
  const Data& data() const { return *data_; }

 private:
  std::unique_ptr<Data> data_;
};

// Encodes the source positions first..last (1-based, inclusive) through the
// active table into bytes meant for startOffset (0-based) of a destination, with
// the pointer table when the tables name one. Tags "<$", "<E" (the end code, or
// no byte for a table without one; it ends the string either way), "<L", "<D",
// CR as the first line-break code, or nothing for a table without one (skipping
// the character after it either way), lone LF dropped,
// pair mode. A character without a one-character text in the single-byte
// slots is the two-byte entry whose text is exactly that character (the lowest
// bytes), else 0x20, and is listed as missing. A character is one of the
// active table's encoding, its bytes matched against one-character texts; a
// byte sequence that is no character refuses the insertion. Reads past the end of the
// source give 0x00. Needs the tables' lookup indices (buildIndices). Read errors
// throw FatalError, and so does a start offset beyond any file ("Bad record number").
// Through a table read as TFS the I command's way is the longest match, over
// the file's own table: each key's text as the dump writes it (a "\n" as CR
// LF) and without its line ends, "/HEX=text" ending the string, "/HEX" from
// "<END>" and its line end, "*HEX" from a line end, linked entries from their
// labels; "<$XX>" is that byte; a line end no text takes, and "<END>" without
// a "/HEX" line, write nothing. A file whose own table switches to others is
// encoded through all of its tables, every mode by a search over the reader's
// states (switch_search.h): what is written reads back as the text, or the
// insertion is refused (NoSoundSpelling).
InsertEncoding encodeInsertion(const TableSet& tables, ByteStore& source, Position first, Position last,
                               std::int64_t startOffset, const InsertBuffers& buffers = {});

// The last position a text file's insertion reads: the end of the file but a
// final line end (LF or CR), which belongs to the last line and not to its text.
Position lastTextPosition(ByteStore& file);

// A text file as an insert preset reads it: the whole file but a final line end
// (a last character that is LF or CR), for startOffset = the preset's address.
// A file without any CR byte is read as if every LF were CR LF
// (LfAsCrLfSource); the encoding's positions then count in that reading. Its
// characters are read in textFileEncoding (or the one forced), the tables'
// texts converted to it; a UTF-8 byte order mark is left out.
InsertEncoding encodeTextFile(const TableSet& tables, ByteStore& file, std::int64_t startOffset,
                              const InsertBuffers& buffers = {});

// The encoding a text file's characters are read in: UTF-8 for a file that is
// valid UTF-8 throughout and holds a character of more than one byte, else the
// table's. Read in blocks.
TextEncoding textFileEncoding(ByteStore& file, TextEncoding tableEncoding);

// A table's text in another encoding, or none when a character has no place
// there. ASCII bytes stay as they are.
std::optional<std::string> convertTableText(std::string_view text, TextEncoding from, TextEncoding to);
// The tables with the active table's texts and the two-byte entries' texts in
// encoding (texts it cannot hold emptied), indices rebuilt.
TableSet tablesInEncoding(const TableSet& tables, TextEncoding encoding);

// Writes an encoding into the destination: the text from startOffset on in large
// writes, then the pointer table at pointerTableStart (it wins where they
// overlap), then flushes. Positions below 1 are "Bad record number" before
// anything is written. Write errors throw FatalError.
void applyInsertion(const EncodedInsertion& insertion, ByteStore& destination);
// The same as one journal entry: the destination's old bytes go into the
// journal first, and a failed write is put back from it.
void applyInsertion(const EncodedInsertion& insertion, ByteStore& destination, Journal& journal,
                    JournalCommand command, const std::string& destinationName);
// The pointer table as written (its position and bytes), or an empty piece.
std::vector<std::uint8_t> pointerTableToWrite(const EncodedInsertion& insertion);

// The German message lines for a refusal (UTF-8).
std::string insertRefusalMessage(InsertRefusalReason reason);

// The refusal of a byte sequence that is no character of the table's encoding,
// standing at line and column (from 1) of the text, at position of the source.
InsertRefusal invalidSequenceRefusal(TextEncoding encoding, Position position, std::int64_t destinationOffset,
                                     std::int64_t line, std::int64_t column);

}  // namespace vexilor
