// The dump through tables read in the TFS dialect.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dump/dump_decoder.h"
#include "support/session.h"
#include "support/test_files.h"
#include "tables/table_set.h"

namespace vexilor {
namespace {

using testing::bytesOf;
using testing::hexBytes;
using testing::realdataPath;
using Bytes = std::vector<std::uint8_t>;

// Reads the text with the format fixed as TFS instead of detected, then builds the indices from
// what was loaded. The caller owns the set.
std::unique_ptr<TableSet> tfsTables(std::string_view text) {
  auto tables = std::make_unique<TableSet>();
  loadTableFileIn(*tables, bytesOf(text), std::nullopt, TableFormat::Tfs);
  buildIndices(*tables);
  return tables;
}

std::string dumped(const TableSet& tables, const Bytes& rom, Position start, Position end, DumpBuffers buffers = {}) {
  MemoryStore store(rom);
  StringDumpOutput output;
  decodeDump(tables, store, start, end, output, buffers);
  return output.text;
}

// A "\n" escape in a table text is a single line feed once loaded, and the dump writes it as CRLF;
// expected texts need the same change.
std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The plain procedure, for tables without switches: at each place every entry
// of the file's table is tried and the longest key wins, the later line of two.
std::string referenceDump(const TableSet& tables, const Bytes& rom, Position start, Position end) {
  const TfsTable& table = tables.active().tfs->tables.front();
  // Positions count from 1, and outside the ROM the byte is 00. That is why 41 F0 ends in <$00>:
  // the parameter of F0 lies past the last byte.
  auto byteAt = [&](Position p) { return p >= 1 && p <= static_cast<Position>(rom.size()) ? rom[static_cast<std::size_t>(p - 1)] : std::uint8_t{0}; };
  std::string out;
  Position s = start;
  while (s < end) {
    Position p = s;
    bool ended = false;
    while (p <= end && !ended) {
      const TfsEntry* best = nullptr;
      for (const TfsEntry& e : table.entries) {
        // Skips keys shorter than the best so far but lets equal ones through, so the later of two
        // equal keys replaces the earlier. An empty key is passed over, as it would match anywhere
        // without moving p.
        if (e.key.empty() || (best != nullptr && e.key.size() < best->key.size())) continue;
        bool matches = true;
        for (std::size_t k = 0; k < e.key.size() && matches; ++k)
          matches = static_cast<std::uint8_t>(e.key[k]) == byteAt(p + static_cast<Position>(k));
        if (matches) best = &e;
      }
      if (best == nullptr) {
        const std::string hex = "0123456789ABCDEF";
        out += std::string("<$") + hex[byteAt(p) >> 4] + hex[byteAt(p) & 15] + ">";
        ++p;
        continue;
      }
      // Moves over the whole key first, so a linked entry's parameters start at p. The key may
      // reach past the end of the stretch.
      p += static_cast<Position>(best->key.size());
      switch (best->kind) {
        case TfsKind::Text: out += crlf(best->text); break;
        // The break comes after the entry's text: *FE=<nl> gives <nl> and CRLF, while *FD gives
        // CRLF alone.
        case TfsKind::LineBreak: out += crlf(best->text) + "\r\n"; break;
        // A text of its own replaces the standard closing: /FF=[end]\n\n writes [end] and two line
        // breaks, /FC writes <END> and one.
        case TfsKind::End:
          out += best->hasText ? crlf(best->text) : "<END>\r\n";
          ended = true;
          break;
        case TfsKind::Linked:
          out += crlf(best->text);
          // Parameters are written as tags without a lookup, even where their byte is a key in the
          // table.
          for (int k = 0; k < best->count; ++k) {
            const std::string hex = "0123456789ABCDEF";
            out += std::string("<$") + hex[byteAt(p) >> 4] + hex[byteAt(p) & 15] + ">";
            ++p;
          }
          break;
        // Records a failure without stopping; p has already moved past the key, so the loop still
        // comes to an end.
        case TfsKind::Switch: ADD_FAILURE() << "no switches here"; break;
      }
    }
    // A string cut off by the end of the stretch is closed just when the table has an end token
    // without a text.
    if (!ended && table.hasPlainEnd) out += "<END>\r\n";
    // Nothing is added here, unlike in the Classic procedure, because the end token's key has
    // already been stepped over.
    s = p;
  }
  return out;
}

TEST(TfsDump, EveryKindOfEntry) {
  auto tables = tfsTables(
      "41=A\n4142=<AB>\n414243=<ABC>\n0a=a\n45=x\\ny\n"
      "*FE=<nl>\n*FD\n/FF=[end]\\n\\n\n/FC\n$F0=[area],id\n$F1=[w],2\n");
  struct Case {
    const char* rom;
    std::string expected;
  };
  // The first case shows the longest key winning: 41 42 43 is taken whole, then 41 42, then 41
  // alone. In the second, the key written as 0a matches the byte 0A, since case does not matter
  // for TFS keys.
  const Case cases[] = {
      {"41 42 43 41 42 41", "<ABC><AB>A<END>\r\n"},
      {"0A 45 37", "ax\r\ny<$37><END>\r\n"},
      {"41 FE 41 FD 41", "A<nl>\r\nA\r\nA<END>\r\n"},
      {"41 FF 41 FC 41 41", "A[end]\r\n\r\nA<END>\r\nAA<END>\r\n"},
      {"F0 05 F1 01 02 41", "[area]<$05>[w]<$01><$02>A<END>\r\n"},
      {"41 F0", "A[area]<$00><END>\r\n"},  // a unit begun in the stretch is completed past it
  };
  for (const Case& c : cases) {
    const Bytes rom = hexBytes(c.rom);
    EXPECT_EQ(dumped(*tables, rom, 1, static_cast<Position>(rom.size())), c.expected) << c.rom;
  }
  // Without a "/HEX" end, a string cut by the stretch's end closes with nothing.
  auto noPlainEnd = tfsTables("41=A\n/FF=<end>\\n\n");
  EXPECT_EQ(dumped(*noPlainEnd, hexBytes("41 FF 41 41"), 1, 4), "A<end>\r\nAA");
}

TEST(TfsDump, SwitchesReadTheirTable) {
  auto tables = tfsTables("41=A\n!F0=kana,2\n/FF\n@kana\n41=a\n");
  // F0 writes nothing itself and sends the next two matches to @kana, so 41 41 give aa and the
  // third 41 is A again. In the second string one match is still left when FF comes; @kana has no
  // FF, and the first table's end token closes the string.
  EXPECT_EQ(dumped(*tables, hexBytes("F0 41 41 41 FF F0 41 FF"), 1, 8), "aaA<END>\r\na<END>\r\n");
}

TEST(TfsDumpRealData, TheDoneWhenBytes) {
  VEXILOR_NEED_REALDATA();
  struct Case {
    const char* table;
    std::optional<TextEncoding> encoding;
    const char* rom;
    std::string expected;
  };
  const Case cases[] = {
      {"RodolfoFiais--FFIV-PSP-Pt-Br--table.tbl", std::nullopt, "F1 F5 02", "<Cecil>"},
      // こさし, the line break, ですぜ。, the end: no <$XX>.
      {"furrykef--animalland--animalhackj-windhex.tbl", TextEncoding::ShiftJis, "1A 1B 1C 7F A5 7E",
       "\x82\xB1\x82\xB3\x82\xB5\r\n\x82\xC5\x82\xB7\x82\xBA\x81\x42<END>\r\n"},
      {"Eight-Mansions--Ancient-Roman--sjis.tbl", TextEncoding::ShiftJis, "96 60", "\x96\x60"},  // 冒
      {"romhack--mgsgbLz--table.tbl", std::nullopt, "F0 05", "[area]<$05>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    TableSet tables;
    // Each of them is read as TFS without being told.
    loadTables(tables, realdataPath(std::string("tables/") + c.table), "", {c.encoding, std::nullopt});
    // Checked before the dump, since the expected texts hold for the TFS rules; a failure here
    // also leaves out the remaining cases.
    ASSERT_TRUE(tables.active().isTfs());
    const Bytes rom = hexBytes(c.rom);
    EXPECT_EQ(dumped(tables, rom, 1, static_cast<Position>(rom.size())), c.expected);
  }
}

// Every real table read as TFS, over random ROMs of its own keys and stray bytes.
TEST(TfsDumpRealData, AgreesWithThePlainProcedureOnEveryTable) {
  VEXILOR_NEED_REALDATA();
  std::mt19937 random(24);
  // The order of the files is unspecified, and one generator serves them all, so the ROM a table
  // gets can differ between machines despite the fixed seed.
  for (const auto& file : std::filesystem::directory_iterator(realdataPath("tables"))) {
    const std::string name = file.path().filename().string();
    SCOPED_TRACE(name);
    TableSet tables;
    loadTables(tables, file.path().string(), "", {}, {TableFormat::Tfs, std::nullopt});
    const TfsTable& table = tables.active().tfs->tables.front();
    Bytes rom;
    while (rom.size() < 4000) {
      const TfsEntry& e = table.entries[random() % table.entries.size()];
      // About one step in four adds a stray byte, which shifts the keys after it and leaves some
      // bytes without an entry. Entries with an empty key also add a byte, so the ROM grows on
      // each pass.
      if (random() % 4 == 0 || e.key.empty()) {
        rom.push_back(static_cast<std::uint8_t>(random()));
      } else {
        rom.insert(rom.end(), e.key.begin(), e.key.end());
      }
    }
    const auto last = static_cast<Position>(rom.size());
    const std::string expected = referenceDump(tables, rom, 1, last);
    for (DumpBuffers buffers : {DumpBuffers{}, DumpBuffers{7, 16}}) EXPECT_EQ(dumped(tables, rom, 1, last, buffers), expected);
    // A stretch inside the ROM may start in the middle of a key and end within one, where the dump
    // must still finish the last unit.
    EXPECT_EQ(dumped(tables, rom, 17, 900), referenceDump(tables, rom, 17, 900));
  }
}

}  // namespace
}  // namespace vexilor
