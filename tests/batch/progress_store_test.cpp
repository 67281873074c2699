#include "batch/progress_bar.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "support/breaking_store.h"

namespace vexilor {
namespace {

using testing::BreakingStore;

// The wrapper must hand every part of a whole-or-nothing write on, the undo
// included: a write that grew the store and then failed is cut back.
TEST(ProgressStore, WholeWriteThroughItIsWholeOrNothing) {
  const std::vector<std::uint8_t> before = {1, 2, 3, 4};
  const std::vector<std::uint8_t> text = {9, 9, 9, 9, 9, 9};  // from position 3: grows the store
  const std::vector<std::uint8_t> table = {7, 7};
  const WritePiece pieces[] = {{3, text}, {1, table}};
  std::ostringstream err;
  ProgressBar bar(err, false, 4, "test");
  for (int failing : {1, 2}) {
    BreakingStore inner(before, failing);
    ProgressStore watched(inner, 1, bar);
    EXPECT_THROW(watched.writeWhole(pieces), FatalError);
    EXPECT_EQ(inner.bytes(), before) << "write " << failing;
  }
  BreakingStore inner(before, 0);
  ProgressStore watched(inner, 1, bar);
  watched.writeWhole(pieces);
  EXPECT_EQ(inner.bytes(), (std::vector<std::uint8_t>{7, 7, 9, 9, 9, 9, 9, 9}));
}

}  // namespace
}  // namespace vexilor
