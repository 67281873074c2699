/*
 * Finds a word without knowing the character table, by comparing the distances between bytes with
 * the distances between letters. relativeWordProblem vets the word first, and findRelative then
 * scans the ROM and reports each place with the byte that would stand for A. alphabetLetter and
 * alphabetTable turn such a start byte into letters or table lines. All byte arithmetic wraps
 * modulo 256.
 */
#include "search/relative_search.h"

#include <algorithm>
#include <vector>

#include "tables/hex_text.h"

namespace vexilor {
namespace {

// Candidates tested at once by the branch-free filter.
constexpr std::size_t kChunk = 64;

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

std::optional<std::string> relativeWordProblem(std::string_view word) {
  // Checked first, because the later tests call word.front().
  if (word.size() < 2) return "the word needs at least two letters";
  const bool upper = std::all_of(word.begin(), word.end(), isUpper);
  const bool lower = std::all_of(word.begin(), word.end(), isLower);
  if (!upper && !lower) return "the word must be letters A-Z of one case (all capitals or all small)";
  if (std::all_of(word.begin(), word.end(), [&](char c) { return c == word.front(); }))
    return "the letters must not all be the same: that finds every run of equal bytes";
  return std::nullopt;
}

// Needs a word of at least two letters, since offsets[1] is read without a check.
void findRelative(ByteStore& rom, std::string_view word, bool sixteenBit, std::int64_t romLength,
                  const RelativeHitReceiver& onHit, const ScanProgress& progress) {
  const std::size_t n = word.size();
  const std::size_t step = sixteenBit ? 2 : 1;
  // Distance of each letter from the first, as the bytes must show it.
  std::vector<std::uint8_t> offsets(n);
  // Negative distances wrap: "CAB" gives 0, 254, 255.
  for (std::size_t k = 0; k < n; ++k) offsets[k] = static_cast<std::uint8_t>(word[k] - word[0]);
  const std::uint8_t second = offsets[1];
  const std::uint8_t last = offsets[n - 1];
  const std::size_t lastAt = (n - 1) * step;
  // Place of the first letter in the alphabet. For "C" it is 2, so a hit whose first byte is 0x82
  // reports 0x80 as the alphabet's start.
  const auto firstLetter = static_cast<std::uint8_t>(word[0] - (isLower(word[0]) ? 'a' : 'A'));

  const auto span = static_cast<std::int64_t>((n - 1) * step);
  // The last position whose letters all fit in the ROM: three letters with sixteenBit span 4
  // bytes, so with romLength 10 it is 6, using bytes 6, 8 and 10.
  const Position lastCandidate = romLength - span;
  scanBlocks(rom, 1, lastCandidate, static_cast<std::size_t>(span), progress,
             [&](Position blockStart, const std::uint8_t* data, std::size_t candidates) {
               // Returns true to go on, also when nothing matched; false comes only from onHit and
               // ends the whole scan.
               auto test = [&](std::size_t i) {
                 const std::uint8_t base = data[i];
                 for (std::size_t k = 1; k < n; ++k)
                   if (static_cast<std::uint8_t>(data[i + k * step] - base) != offsets[k]) return true;
                 return onHit({blockStart + static_cast<Position>(i), static_cast<std::uint8_t>(base - firstLetter)});
               };
               std::size_t i = 0;
               // Chunks without branches first: the second and the last letter must fit.
               for (; i + kChunk <= candidates; i += kChunk) {
                 std::uint8_t any = 0;
                 for (std::size_t j = 0; j < kChunk; ++j) {
                   const std::uint8_t base = data[i + j];
                   any |= static_cast<std::uint8_t>((static_cast<std::uint8_t>(data[i + j + step] - base) == second) &
                                                    (static_cast<std::uint8_t>(data[i + j + lastAt] - base) == last));
                 }
                 if (any == 0) continue;
                 // The filter tells only that some candidate in the chunk may fit, and it ignores
                 // the middle letters, so each one gets the full test, in ROM order.
                 for (std::size_t j = 0; j < kChunk; ++j)
                   if (!test(i + j)) return false;
               }
               // Fewer than kChunk candidates are left here, too few for the filter.
               for (; i < candidates; ++i)
                 if (!test(i)) return false;
               return true;
             });
}

std::optional<char> alphabetLetter(std::uint8_t byte, std::uint8_t alphabetStart, bool lowerCase) {
  // The subtraction wraps, so an alphabet may run past 0xFF: with start 0xF0, byte 0x05 gives
  // index 21, the letter V. Bytes before the start become large indices and are turned away by the
  // same comparison.
  const auto index = static_cast<std::uint8_t>(byte - alphabetStart);
  if (index >= kAlphabetLetters) return std::nullopt;
  return static_cast<char>((lowerCase ? 'a' : 'A') + index);
}

std::string alphabetTable(std::uint8_t alphabetStart, bool lowerCase) {
  std::string lines;
  for (int i = 0; i < kAlphabetLetters; ++i) {
    lines += byteToHex(static_cast<std::uint8_t>(alphabetStart + i));
    lines += '=';
    lines += static_cast<char>((lowerCase ? 'a' : 'A') + i);
    lines += "\r\n";
  }
  return lines;
}

}  // namespace vexilor
