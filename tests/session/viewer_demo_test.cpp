#include <gtest/gtest.h>

#include <string>

#include "support/session.h"

namespace vexilor {
namespace {

using testing::demoPath;
using testing::readFileBytes;
using testing::readFileText;
using testing::Session;

TEST(DemoSession, FirstPage) {
  Session s(readFileBytes(demoPath("DEMO.ROM")), readFileText(demoPath("DEMO.TBL")));
  s.open();
  struct Row {
    const char* hex;
    const char* text;
  };
  const Row rows[] = {
      {"56455851554553540100000308000004", "################"},
      {"938784608B808D9384918D608E856095", "THE LANTERN OF V"},
      {"8497888B8E8DFF8F9184929260929380", "EXILON/PRESS STA"},
      {"9193FF68826960717979746096849780", "RT/(C) 1994 WEXA"},
      {"60928E8593FF8DA4B66086A0ACA4FF82", " SOFT/New Game/C"},
      {"AEADB3C3B4A4FF8EAFB3A8AEADB2FF00", "ontinue/Options/#"},
      {"00000000000000000000000000000000", "################"},
      {"00000000000000000000000000000000", "################"},
      {"8EABA3608CA0AFFF87C2A1FFC5FF8AA4", "Old Map/Herb/Lantern/Ke"},
      {"B8FF8FAEB3A8AEADFF00000000000000", "y/Potion/#######"},
      {"00000000000000000000000000000000", "################"},
      {"00000000000000000000000000000000", "################"},
      {"00000000000000000000000000000000", "################"},
      {"F801FFF802FFF803FF00000000000000", "Aldo/Mira/Vexilon/#######"},
      {"86AEABA3676070717270FF8BA4B5A4AB", "Gold: 0120/Level"},
      {"6077FF00000000000000000000000000", " 7/#############"},
      {"2C0E34121325222E31210D133E122D02", "################"},
      {"29260E243C23171A0D2017212A06152E", "################"},
      {"020A140313282814171E3C1D2E2E1E00", "################"},
      {"0A11111F1D3B113E021324162D2E2538", "################"},
  };
  int r = 1;
  for (const Row& row : rows) {
    std::string expected = "[" + std::string(row.hex) + "] " + row.text;
    expected.resize(80, ' ');
    EXPECT_EQ(s.row(r), expected) << "row " << r;
    ++r;
  }
  EXPECT_EQ(s.row(23).substr(0, 12), "97 ( 151 )  ");
  EXPECT_EQ(s.row(24).substr(0, 10), "Table # 1 ");

  struct Colour {
    int row, column, foreground, background;
  };
  const Colour colours[] = {
      {2, 36, 4, 0},    // T: a letter
      {9, 45, 12, 0},   // er: two characters in one byte
      {9, 49, 13, 0},   // Lantern
      {9, 56, 15, 0},   // the end code
      {14, 36, 15, 0},  // Aldo: a byte pair
      {10, 42, 4, 0},
      {10, 43, 15, 7},  // the cursor on address 97: the n of Potion
      {10, 16, 15, 7},
  };
  for (const Colour& c : colours) {
    EXPECT_EQ(s.cell(c.row, c.column).foreground, c.foreground) << c.row << "," << c.column;
    EXPECT_EQ(s.cell(c.row, c.column).background, c.background) << c.row << "," << c.column;
  }
}

}  // namespace
}  // namespace vexilor
