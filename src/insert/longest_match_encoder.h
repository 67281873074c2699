#pragma once

#include <cstdint>
#include <memory>

#include "console/files.h"
#include "insert/insert_encoder.h"
#include "tables/table_set.h"

namespace vexilor {

// How an insertion turns characters into bytes.
enum class InsertMatch {
  Characters,  // the I command's way: one byte per character, pairs of characters in pair mode
  Longest,     // at each place the longest table text that stands there, as script inserters do
};

// Encodes the source positions first..last (1-based, inclusive) as
// encodeInsertion does, but each place with the longest table text that
// matches there: single-byte entries (multi-character texts and the line-break
// and end codes' texts included) and the two-byte list, ties going to the
// lowest bytes. The dump's own pieces come first: "<$XX>" is that byte, CR (LF)
// the first line-break code (nothing when the table has none), "<END>" and the
// line end after it the first end code (nothing when the table has none) and,
// with a pointer table, the next string's pointer. A lone LF is dropped; a
// character no text matches writes 0x20, and a byte sequence that is no
// character of the table's encoding refuses the insertion with its line and
// column. Pointers and refusals are those of encodeInsertion; a stretch of one character is encoded too. The stretch is
// read in one piece: it is a text, not a ROM.
InsertEncoding encodeLongestMatch(const TableSet& tables, ByteStore& source, Position first, Position last,
                                  std::int64_t startOffset);

// The same, for many texts through one table: what the tables give is
// prepared once.
class LongestMatchEncoder {
 public:
  explicit LongestMatchEncoder(const TableSet& tables);
  ~LongestMatchEncoder();
  LongestMatchEncoder(const LongestMatchEncoder&) = delete;
  LongestMatchEncoder& operator=(const LongestMatchEncoder&) = delete;
  InsertEncoding encode(ByteStore& source, Position first, Position last, std::int64_t startOffset) const;

 private:
  class Encoder;
  std::unique_ptr<Encoder> encoder_;
};

// A text file as encodeTextFile reads it (a final line end left out, LF-only
// files read as CR LF), encoded the way match says.
InsertEncoding encodeTextFileAs(const TableSet& tables, ByteStore& file, std::int64_t startOffset, InsertMatch match);

}  // namespace vexilor
