#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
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

  // True for a stretch whose first position is not below its last.
  bool writesNothing() const { return text.empty() && textLength == 0 && pointerTableStart == 0; }
  // The pointer table as written: two bytes per pointer, low byte first.
  std::vector<std::uint8_t> pointerTableBytes() const;
};

enum class InsertRefusalReason {
  PointerTooFar,          // a string 65536 or more bytes after the start, with offset 0
  NegativePointerOffset,  // the "&" line's offset is below 0
  InvalidSequence,        // bytes of the source that are no character of the table's encoding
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
};

struct InsertEncoding {
  EncodedInsertion insertion;  // complete only when nothing is refused
  std::optional<InsertRefusal> refusal;
  bool refused() const { return refusal.has_value(); }
};

// Read window of one encoding; tests pass tiny ones so units meet its edges.
struct InsertBuffers {
  std::size_t readBlock = std::size_t{1} << 20;
  // When set, the text goes here in pieces of about readBlock bytes (0-based
  // destination offset, bytes) as it is encoded, instead of into the result:
  // memory stays bounded whatever the text's size. Pieces already handed over
  // stay handed over when the insertion is refused later on.
  std::function<void(std::int64_t, std::span<const std::uint8_t>)> textSink = nullptr;
};

// Encodes the source positions first..last (1-based, inclusive) through the
// active table into bytes meant for startOffset (0-based) of a destination, with
// the pointer table when the tables name one. Tags "<$", "<E" (the end code, or
// no byte for a table without one; it ends the string either way), "<L", "<D",
// CR as the first line-break code, or nothing for a table without one (skipping
// the character after it either way), lone LF dropped,
// 0x20 for characters without a slot, pair mode. A character is one of the
// active table's encoding, its bytes matched against one-character texts; a
// byte sequence that is no character refuses the insertion. Reads past the end of the
// source give 0x00. Needs the tables' lookup indices (buildIndices). Read errors
// throw FatalError, and so does a start offset beyond any file ("Bad record number").
InsertEncoding encodeInsertion(const TableSet& tables, ByteStore& source, Position first, Position last,
                               std::int64_t startOffset, const InsertBuffers& buffers = {});

// The last position a text file's insertion reads: the end of the file but a
// final line end (LF or CR), which belongs to the last line and not to its text.
Position lastTextPosition(ByteStore& file);

// A text file as an insert preset reads it: the whole file but a final line end
// (a last character that is LF or CR), for startOffset = the preset's address. A file without any CR byte is read as if every LF were CR
// LF (LfAsCrLfSource); the encoding's positions then count in that reading.
InsertEncoding encodeTextFile(const TableSet& tables, ByteStore& file, std::int64_t startOffset,
                              const InsertBuffers& buffers = {});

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
