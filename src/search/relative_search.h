#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/files.h"
#include "search/scan.h"

namespace vexilor {

inline constexpr int kAlphabetLetters = 26;

// Why WORD cannot be searched for relatively, or nothing: it must be letters of
// one case, at least two, and not all the same letter (that would match every
// run of equal bytes).
std::optional<std::string> relativeWordProblem(std::string_view word);

struct RelativeHit {
  Position position = 0;           // 1-based position of the word's first letter
  std::uint8_t alphabetStart = 0;  // the byte that would stand for A (or a)
  bool operator==(const RelativeHit&) const = default;
};

using RelativeHitReceiver = std::function<bool(const RelativeHit& hit)>;

// Every place in the first romLength bytes where the differences between the
// bytes of consecutive letters (every second byte with sixteenBit) equal the
// differences between the letters of word, counted modulo 256, in ROM order;
// returning false from onHit stops. One pass in large blocks. word must pass
// relativeWordProblem.
void findRelative(ByteStore& rom, std::string_view word, bool sixteenBit, std::int64_t romLength,
                  const RelativeHitReceiver& onHit, const ScanProgress& progress = {});

// The letter that byte stands for in the alphabet starting at alphabetStart, or
// nothing.
std::optional<char> alphabetLetter(std::uint8_t byte, std::uint8_t alphabetStart, bool lowerCase);

// Table file lines, each "XX=letter" and CR LF, for the 26 letters from
// alphabetStart on (bytes counted modulo 256).
std::string alphabetTable(std::uint8_t alphabetStart, bool lowerCase);

}  // namespace vexilor
