/*
 * Fixes the way of matching and hands the work to encodeInsertion or encodeTextFile;
 * LongestMatchEncoder also prepares its tables once and reuses that in each encode call.
 */
#include "insert/longest_match_encoder.h"

namespace vexilor {

InsertEncoding encodeLongestMatch(const TableSet& tables, ByteStore& source, Position first, Position last,
                                  std::int64_t startOffset, InsertBuffers buffers) {
  buffers.match = InsertMatch::Longest;
  // A preparation holds for one way of matching, and the caller's may have been made for another.
  buffers.prepared = nullptr;
  return encodeInsertion(tables, source, first, last, startOffset, buffers);
}

// tables_ is a reference, so the tables must outlive the encoder.
LongestMatchEncoder::LongestMatchEncoder(const TableSet& tables)
    : tables_(tables), prepared_(tables, InsertMatch::Longest) {}

InsertEncoding LongestMatchEncoder::encode(ByteStore& source, Position first, Position last,
                                           std::int64_t startOffset) const {
  InsertBuffers buffers;
  buffers.match = InsertMatch::Longest;
  buffers.prepared = &prepared_;
  return encodeInsertion(tables_, source, first, last, startOffset, buffers);
}

InsertEncoding encodeTextFileAs(const TableSet& tables, ByteStore& file, std::int64_t startOffset, InsertMatch match) {
  InsertBuffers buffers;
  buffers.match = match;
  return encodeTextFile(tables, file, startOffset, buffers);
}

}  // namespace vexilor
