/*
 * Checks the viewer against the demo ROM and its table, first as a drawn page and then through the
 * demo's insert preset. The page test compares complete screen rows and picks out cells whose
 * colours depend on the kind of table entry. The insertion test reads the ROM back, follows its
 * pointers to the strings and compares the remaining bytes with the original. It needs the demo's
 * text file in a folder of that name below the working folder, so it switches folders for its
 * duration.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/session.h"

namespace vexilor {
namespace {

using testing::demoPath;
using testing::demoRom;
using testing::demoTable;
using testing::Session;

// Runs in another working folder until destroyed: the demo's insert preset names
// its text file relative to the folder the program is started in.
class WorkingFolder {
 public:
  // The old folder is saved in the initializer, before the body changes it.
  explicit WorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  // Restores the folder on each way out of the scope, a failed ASSERT included, so later tests do
  // not run in the wrong place.
  ~WorkingFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

TEST(DemoSession, FirstPage) {
  Session s(demoRom(), demoTable());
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
    // The hex part is 1 + 32 + 2 = 35 characters, so the text begins in column 36. One byte can
    // spell several letters, which is why the text of the item names is longer than 16 characters.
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
  // Text columns follow from the letters before them: in row 9, "Old Map/H" fills columns 36 to
  // 44, so the two-letter byte starts at 45. Hex digits of byte column 8 start at 2 × 8 = 16.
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

TEST(DemoSession, InsertPresetPutsTheGermanDialogueWhereThePointersPoint) {
  // Kept apart from the session's file for the comparison at the end.
  const auto original = demoRom();
  Session s(original, demoTable());
  std::filesystem::create_directory(s.dir.path() / "demo");
  std::filesystem::copy_file(demoPath("INSERT.TXT"), s.dir.path() / "demo" / "INSERT.TXT");
  // Declared after the session and so destroyed before it, which leaves the session's folder
  // before the session itself goes away.
  WorkingFolder folder(s.dir.path());
  s.open();
  s.play({Key::character('I'), keys::down(), keys::enter()});

  const auto rom = s.romBytes();
  ASSERT_EQ(rom.size(), original.size());
  // Eight pointers of two bytes take 300h to 30Fh; the strings have the block from 400h up to, but
  // not including, 800h.
  constexpr std::size_t kPointers = 0x300, kScript = 0x400, kScriptEnd = 0x800, kStrings = 8;
  std::vector<std::size_t> starts;
  // Pointers are stored low byte first and count from the start of the script block: the bytes 10
  // 01 would mean 110h, which is address 510h.
  for (std::size_t i = 0; i < kStrings; ++i) starts.push_back(rom[kPointers + 2 * i] | rom[kPointers + 2 * i + 1] << 8);
  EXPECT_EQ(starts[0], 0u);
  // A string starts right behind the end code of the one before it. Rising starts also rule out
  // two pointers to the same string.
  for (std::size_t i = 1; i < kStrings; ++i) {
    EXPECT_GT(starts[i], starts[i - 1]);
    EXPECT_EQ(rom[kScript + starts[i] - 1], 0xFF) << "string " << i << " follows an end code";
  }
  // "<Aldo>: Wo bin ich?" and the line break after it.
  const std::vector<std::uint8_t> first = {0xF8, 0x01, 0x67, 0x60, 0x96, 0xAE, 0x60, 0xA1, 0xA8, 0xAD,
                                           0x60, 0xA8, 0xA2, 0xA7, 0x64, 0xFE};
  EXPECT_EQ(std::vector<std::uint8_t>(rom.begin() + kScript, rom.begin() + kScript + first.size()), first);
  // The German dialogue is longer than the English one but stays in its block;
  // all else, the pointer table's unused places included, is as it was.
  std::size_t end = kScriptEnd;
  while (end > kScript && rom[end - 1] != 0xFF) --end;
  // Searching back from the block's end for FF finds the last end code, and the end lies just
  // behind it. 436 bytes reach from 400h up to 5B4h.
  EXPECT_EQ(end - kScript, 436u);
  for (std::size_t a = 0; a < rom.size(); ++a) {
    // The end bounds are exclusive. Script bytes from 5B4h to the end of the block count as
    // unwritten and must equal the original.
    bool written = (a >= kPointers && a < kPointers + 2 * kStrings) || (a >= kScript && a < end);
    if (!written) {
      ASSERT_EQ(rom[a], original[a]) << "address " << a;
    }
  }
  // Inserting at 300h does not move the cursor from its opening address.
  EXPECT_EQ(s.row(23).substr(0, 3), "97 ");
}

}  // namespace
}  // namespace vexilor
