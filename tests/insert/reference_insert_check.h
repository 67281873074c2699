#pragma once

#include <gtest/gtest.h>

#include "insert/reference_insert.h"

// Kept apart from the reference itself, which the insertion fuzzer shares
// without GoogleTest.
namespace vexilor::testing {

// Encodes one insertion into a copy of `before` and checks it against the
// plain procedure: the same refusal, or the same bytes.
inline void expectInsertionAsReference(const TableSet& tables, ByteStore& source, Position first, Position last,
                                       const std::vector<std::uint8_t>& before, std::int64_t startOffset,
                                       std::size_t readBlock) {
  MemoryStore expected(before);
  const auto fault = referenceInsertText(tables, source, first, last, expected, startOffset);
  const InsertEncoding encoding = encodeInsertion(tables, source, first, last, startOffset, InsertBuffers{readBlock});
  ASSERT_EQ(encoding.refused(), fault.has_value()) << (fault ? "reference refuses" : encoding.refusal->message);
  if (fault) {
    EXPECT_EQ(encoding.refusal->reason, *fault);
    return;
  }
  MemoryStore actual(before);
  applyInsertion(encoding.insertion, actual);
  ASSERT_EQ(actual.bytes(), expected.bytes());
}

}  // namespace vexilor::testing
