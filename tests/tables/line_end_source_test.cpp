/*
 * Checks the reading of text with LF line ends as though each LF were CR LF. holdsCarriageReturn
 * tells whether a store has a CR at all; LfAsCrLfSource wraps a store and answers length and
 * readAt in positions of the expanded text, counted from 1. Random reads are compared with a plain
 * expansion held in memory.
 */
#include "tables/line_end_source.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::bytesOf;

// Adds a CR even before an LF that already follows one, so it is a fair reference only for input
// without CR, such as the random bytes below.
std::vector<std::uint8_t> crlfExpanded(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> out;
  for (std::uint8_t b : raw) {
    if (b == '\n') out.push_back('\r');
    out.push_back(b);
  }
  return out;
}

TEST(LineEndSource, TellsWhetherAnyCrIsThere) {
  struct Case {
    std::string text;
    bool holdsCr;
  };
  const std::vector<Case> cases = {{"", false}, {"AB\nCD\n", false}, {"AB\r\nCD", true}, {"AB\rCD", true},
                                   {std::string(70000, 'A') + "\r", true}};
  for (const Case& c : cases) {
    MemoryStore store(bytesOf(c.text));
    EXPECT_EQ(holdsCarriageReturn(store), c.holdsCr) << c.text.size();
  }
}

TEST(LineEndSource, ReadsEveryLfAsCrLf) {
  MemoryStore raw(bytesOf("AB<END>\nC\n\n"));
  LfAsCrLfSource source(raw);
  // The raw text has 11 bytes and three LFs, so 14 when expanded; the last two of the 16 bytes
  // read lie past the end and are 0.
  EXPECT_EQ(source.length(), 14);
  std::vector<std::uint8_t> all(16);
  source.readAt(1, all);
  EXPECT_EQ(all, bytesOf(std::string("AB<END>\r\nC\r\n\r\n\0\0", 16)));
}

TEST(LineEndSource, AgreesWithTheExpandedTextForAnyRead) {
  std::mt19937 rng(5);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  for (int round = 0; round < 50; ++round) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(below(200000)));
    for (auto& b : raw) b = below(4) == 0 ? '\n' : static_cast<std::uint8_t>('A' + below(3));
    const std::vector<std::uint8_t> expanded = crlfExpanded(raw);
    MemoryStore store(raw);
    LfAsCrLfSource source(store);
    ASSERT_EQ(source.length(), static_cast<std::int64_t>(expanded.size()));
    Position position = 1;
    for (int read = 0; read < 40; ++read) {
      // Mostly forward, as the encoder reads, sometimes back.
      position = below(5) == 0 ? 1 + below(static_cast<int>(expanded.size()) + 10)
                               : position + below(70000);
      std::vector<std::uint8_t> got(static_cast<std::size_t>(below(70000)));
      source.readAt(position, got);
      // Starts as zeros because a position can lie beyond the text, where the read must leave
      // zeros.
      std::vector<std::uint8_t> want(got.size(), 0);
      const auto from = static_cast<std::size_t>(position - 1);
      for (std::size_t i = 0; i < want.size() && from + i < expanded.size(); ++i) want[i] = expanded[from + i];
      ASSERT_EQ(got, want) << "position " << position;
    }
  }
}

}  // namespace
}  // namespace vexilor
