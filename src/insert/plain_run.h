#pragma once

#include <cstddef>
#include <cstdint>

namespace vexilor {

// What the encoder's loop for runs of plain bytes needs of a table, shared by
// its plain and its vector build.
struct PlainRunTables {
  std::uint8_t map[256];      // the byte of a plain character
  std::uint8_t special[256];  // 0xFF for a byte that is no plain character
  std::int8_t hexDigit[256];  // -1 for no hex digit
  bool inPlace = false;    // one byte per character: line ends and hex tags handled in the loop
  bool crInPlace = false;  // a CR and the character after it handled in the loop
  bool crWrites = false;   // ... writing the line break
  std::uint8_t lineBreak = 0;
  bool lfInPlace = true;   // a lone LF dropped in the loop
  // The longest match's reading of the dump's pieces: a CR only before an LF
  // (both taken), a hex tag only as "<$", two digits and ">".
  bool strict = false;
};

// A line end or hex tag at u, written to out without a branch on which it is
// (they alternate at random in a script): the bytes it takes, or 0 for any
// other unit. u has at least five bytes readable.
inline std::size_t plainRunUnit(const PlainRunTables& t, const std::uint8_t* u, std::uint8_t*& out) {
  const int high = t.hexDigit[u[2]];
  const int low = t.hexDigit[u[3]];
  const bool lf = u[0] == 0x0A && t.lfInPlace;
  const bool cr = u[0] == 0x0D && t.crInPlace && (!t.strict || u[1] == 0x0A);
  const bool tag = u[0] == '<' && u[1] == '$' && t.inPlace && (!t.strict || (high >= 0 && low >= 0 && u[4] == '>'));
  if (!(lf || cr || tag)) return 0;
  const int value = high < 0 ? 0 : (low < 0 ? high : high * 16 + low);
  *out = tag ? static_cast<std::uint8_t>(value) : t.lineBreak;
  out += static_cast<std::size_t>(tag || (cr && t.crWrites));
  return tag ? 5 : (cr ? 2 : 1);  // the character after a CR is skipped, whatever it is
}

// The longest match's loop: a place that the table's texts decide by its
// first two bytes is looked up by them in pairs (65536 entries, first * 256 +
// second): the byte written (bits 0-7), the source bytes taken (bits 8-9; 0:
// not decided there, 3: a text goes on past them) and whether it writes the
// byte (bit 10). Where a text goes on, deeper looks further, up to end.
struct MatchRunTables {
  PlainRunTables run;  // the plain bytes, and hex tags in place
  const std::uint16_t* pairs = nullptr;
  std::size_t (*deeper)(const void* context, const std::uint8_t* u, const std::uint8_t* end,
                        std::uint8_t*& out) = nullptr;
  const void* context = nullptr;
  const std::uint8_t* end = nullptr;
};

inline std::size_t matchRunUnit(const MatchRunTables& t, const std::uint8_t* u, std::uint8_t*& out) {
  const std::uint16_t e = t.pairs[static_cast<std::size_t>(u[0]) << 8 | u[1]];
  const std::size_t taken = e >> 8 & 3;
  if (taken == 0) return plainRunUnit(t.run, u, out);
  if (taken == 3) return t.deeper(t.context, u, t.end, out);
  *out = static_cast<std::uint8_t>(e);
  out += e >> 10 & 1;
  return taken;
}

// The vector build: 64 bytes at a time while at + 64 <= limit, out with room
// for 64 bytes past what it writes. Returns where it stopped; stopped tells
// that a unit other than a plain character, line end or hex tag stands there.
bool plainRunVectorAvailable();
std::size_t plainRunAvx512(const PlainRunTables& t, const std::uint8_t* bytes, std::size_t limit,
                           std::uint8_t*& out, bool& stopped);
std::size_t matchRunAvx512(const MatchRunTables& t, const std::uint8_t* bytes, std::size_t limit,
                           std::uint8_t*& out, bool& stopped);

}  // namespace vexilor
