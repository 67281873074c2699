#pragma once

#include <cstdint>

#include "console/files.h"
#include "insert/insert_encoder.h"
#include "tables/table_set.h"

namespace vexilor {

// Encodes the source positions first..last (1-based, inclusive) as
// encodeInsertion does, but each place with the longest table text that
// matches there: single-byte entries (multi-character texts and the line-break
// and end codes' texts included) and the two-byte list, ties going to the
// fewest bytes, then the lowest. Through a TFS table: its file's own table's
// keys of any length and tokens (see encodeInsertion). The dump's own pieces come first: "<$XX>" is that byte, CR (LF)
// the first line-break code (nothing when the table has none), "<END>" and the
// line end after it the first end code (nothing when the table has none) and,
// with a pointer table, the next string's pointer. A lone LF is dropped; a
// character no text matches writes 0x20 and is listed as missing, and a byte
// sequence that is no character of the table's encoding refuses the insertion
// with its line and column. Everything else (pointers, refusals, the limit,
// the sink) is encodeInsertion's; a stretch of one character is encoded too.
InsertEncoding encodeLongestMatch(const TableSet& tables, ByteStore& source, Position first, Position last,
                                  std::int64_t startOffset, InsertBuffers buffers = {});

// The same, for many texts through one table: what the tables give is
// prepared once.
class LongestMatchEncoder {
 public:
  explicit LongestMatchEncoder(const TableSet& tables);
  InsertEncoding encode(ByteStore& source, Position first, Position last, std::int64_t startOffset) const;

 private:
  const TableSet& tables_;
  InsertPreparation prepared_;
};

// A text file as encodeTextFile reads it (a final line end left out, LF-only
// files read as CR LF), encoded the way match says.
InsertEncoding encodeTextFileAs(const TableSet& tables, ByteStore& file, std::int64_t startOffset, InsertMatch match);

}  // namespace vexilor
