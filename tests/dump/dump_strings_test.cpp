/*
 * Checks that dumpStrings cuts a stretch into the same strings that decodeDump writes. The ranges
 * must follow one another without gap or overlap, and dumping each on its own and joining the
 * texts must give the dump of the whole stretch. Random tables and ROMs with fixed seeds cover the
 * Classic and the TFS format, and one long regular ROM goes past the read window.
 */
#include "dump/dump_strings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dump/dump_decoder.h"
#include "support/session.h"
#include "support/tables.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::tablesFrom;

std::string dumpOf(const TableSet& tables, ByteStore& rom, Position first, Position last) {
  StringDumpOutput out;
  decodeDump(tables, rom, first, last, out);
  return out.text;
}

TEST(DumpStrings, EachStringDumpedOnItsOwnGivesTheWholeDump) {
  std::mt19937 random(9);
  for (int round = 0; round < 300; ++round) {
    std::string table;
    for (int b = 0; b < 10; ++b)
      if (random() % 4 != 0) table += byteToHex(static_cast<std::uint8_t>(b)) + "=" + std::string(1 + random() % 2, 'a' + b) + "\r\n";
    for (int k = 0; k < 8; ++k)
      table += byteToHex(static_cast<std::uint8_t>(random() % 12)) + byteToHex(static_cast<std::uint8_t>(random() % 12)) + "=P\r\n";
    // 0B ends a string and 05 takes two parameters, so a 0B that is taken as a parameter must not
    // split the string.
    table += "/0B\r\n$05=2\r\n";
    if (round % 2 == 0) table += "*06\r\n";
    const TableSet tables = tablesFrom(table);
    Bytes bytes(std::uniform_int_distribution<std::size_t>(2, 80)(random));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 12);
    MemoryStore rom(bytes);
    const Position start = std::uniform_int_distribution<Position>(1, 4)(random);
    const auto end = static_cast<Position>(bytes.size());
    std::string joined;
    Position expectedFirst = start;
    for (const DumpString& s : dumpStrings(tables, rom, start, end)) {
      EXPECT_EQ(s.first, expectedFirst);
      // An end code fills a byte, so a string with one covers at least that byte. Without one,
      // last may be as low as first - 1, an empty range.
      EXPECT_LE(s.first, s.last + (s.endsWithCode ? 0 : 1));
      if (s.endsWithCode) {
        EXPECT_EQ(rom.byteAt(s.last), 0x0B);
      }
      // decodeDump writes nothing when first equals last, so a string that is its end code alone
      // gets the closing text directly.
      joined += s.first < s.last ? dumpOf(tables, rom, s.first, s.last) : std::string(kDumpStringEnd);
      expectedFirst = s.last + 1;
    }
    EXPECT_EQ(joined, dumpOf(tables, rom, start, end)) << "round " << round;
  }
}

TEST(DumpStrings, StringsAcrossTheReadWindow) {
  const TableSet tables = tablesFrom(std::string("41=A\r\n42=B\r\n4142=X\r\n/00\r\n$05=3\r\n"));
  // Pairs, control codes with parameters and an end code now and then, past one 64 KiB window.
  Bytes bytes(140000);
  // The literal is in two parts because the A and B after \x05 would otherwise be read as more hex
  // digits. 7919 leaves 7 when divided by 8, so the index walks the eight bytes backwards.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = i % 97 == 0 ? 0 : "ABA\x05" "ABB\x01"[i * 7919 % 8];
  MemoryStore rom(bytes);
  const auto end = static_cast<Position>(bytes.size());
  std::string joined;
  const std::vector<DumpString> strings = dumpStrings(tables, rom, 3, end);
  for (const DumpString& s : strings)
    joined += s.first < s.last ? dumpOf(tables, rom, s.first, s.last) : std::string(kDumpStringEnd);
  // 1,444 zeros are placed, one in 97 bytes. Three in eight fall among the parameters of a 05,
  // which leaves about 900 strings.
  EXPECT_GT(strings.size(), 800u);  // some end codes are parameters
  EXPECT_EQ(joined, dumpOf(tables, rom, 3, end));
}

// Through random TFS tables (keys of one to three bytes, end tokens with and
// without texts, linked entries, a switch): the strings are the dump's.
TEST(DumpStrings, TfsStringsAreTheDumpsStrings) {
  std::mt19937 random(24);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto key = [&] {
    std::string hex;
    for (int n = pick(1, 3); n > 0; --n) hex += byteToHex(static_cast<std::uint8_t>(pick(0, 9)));
    return hex;
  };
  for (int round = 0; round < 300; ++round) {
    std::string file;
    for (int line = pick(6, 14); line > 0; --line) {
      // Kind 0 is an end token with a text, 1 one without, 2 a linked entry with up to two
      // parameters and 3 a switch, in even rounds only; the rest are plain texts.
      const int kind = pick(0, 9);
      if (kind == 0) file += "/" + key() + "=e\\n\n";
      else if (kind == 1) file += "/" + key() + "\n";
      else if (kind == 2) file += "$" + key() + "=L," + std::to_string(pick(0, 2)) + "\n";
      else if (kind == 3 && round % 2 == 0) file += "!" + key() + "=[k],1\n";
      else file += key() + "=" + std::string(static_cast<std::size_t>(pick(1, 2)), static_cast<char>('a' + pick(0, 5))) + "\n";
    }
    file += "@k\n01=z\n";
    TableSet tables;
    loadTableFileIn(tables, Bytes(file.begin(), file.end()), std::nullopt, TableFormat::Tfs);
    buildIndices(tables);
    Bytes bytes(std::uniform_int_distribution<std::size_t>(2, 80)(random));
    // Keys use 0 to 9, so a byte of 10 matches no entry and has to come out as a tag.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(pick(0, 10));
    MemoryStore rom(bytes);
    const Position start = std::uniform_int_distribution<Position>(1, 4)(random);
    const auto end = static_cast<Position>(bytes.size());
    std::string joined;
    Position expectedFirst = start;
    // End tokens may have texts of their own here, so a fixed closing text cannot stand in for a
    // one-byte string. The byte added to its range is not dumped, since no string starts on the
    // last position of a stretch.
    for (const DumpString& s : dumpStrings(tables, rom, start, end)) {
      EXPECT_EQ(s.first, expectedFirst);
      EXPECT_LE(s.first, s.last);
      // A string of one byte is its end token alone: dumped with one byte more.
      joined += dumpOf(tables, rom, s.first, s.first < s.last ? s.last : s.last + 1);
      expectedFirst = s.last + 1;
    }
    EXPECT_EQ(joined, dumpOf(tables, rom, start, end)) << "round " << round << "\n" << file;
  }
}

}  // namespace
}  // namespace vexilor
