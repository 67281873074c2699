// The page, row 24 and the start-up screen over a table in the TFS dialect.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "support/session.h"
#include "support/test_files.h"
#include "commands/jump_command.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

using testing::hexBytes;
using testing::Session;
using Bytes = std::vector<std::uint8_t>;

const std::string kTable =
    "41=A\n"
    "a2=b\n"
    "414243=<ABC>\n"
    "$F1=[wait],1\n"
    "*FE=<nl>\n"
    "/FF=<end>\\n\n"
    "2E=.\n";

Bytes rom() {
  Bytes bytes(1000, 0x2E);
  const Bytes row = hexBytes("41 42 43 41 A2 F1 07 FE FF 2E 2E 2E 2E 2E 41 42");
  std::copy(row.begin(), row.end(), bytes.begin());
  bytes[16] = 0x43;  // the three-byte key that begins in column 15 reaches into row 2
  return bytes;
}

TEST(TfsSession, ThePageShowsTheLongestKeyLinkedEntriesAndCodes) {
  Session s(rom(), kTable);
  s.open();
  ASSERT_TRUE(s.program().tables.active().isTfs());
  EXPECT_EQ(s.rowTrimmed(1).substr(35), "<ABC>Ab[wait]<$07><nl><end>.....<ABC>");
  EXPECT_EQ(s.rowTrimmed(2).substr(35, 3), "#..") << "each row starts at its own first byte (43 has no entry)";
  // <ABC>: five characters, light magenta; the line break yellow; the end white.
  EXPECT_EQ(s.cell(1, 36).foreground, static_cast<std::uint8_t>(PcColour::LightMagenta));
  EXPECT_EQ(s.cell(1, 42).foreground, static_cast<std::uint8_t>(PcColour::Red));
  EXPECT_EQ(s.cell(1, 54).foreground, static_cast<std::uint8_t>(PcColour::Yellow));
  EXPECT_EQ(s.cell(1, 58).foreground, static_cast<std::uint8_t>(PcColour::White));
  EXPECT_EQ(s.rowTrimmed(24), "Table # 1 TFS");
  s.play({keys::tab()});
  EXPECT_EQ(s.rowTrimmed(24), "Table # 2 classic");
}

TEST(TfsSession, TheCursorLightsTheWholeUnit) {
  Session s(rom(), kTable);
  s.open();
  s.program().view.cursorRow = 1;
  s.program().view.cursorColumn = 2;  // inside <ABC>
  redrawPage(s.program());
  for (int c = 36; c <= 40; ++c) EXPECT_EQ(s.cell(1, c).background, static_cast<std::uint8_t>(PcColour::LightGrey)) << c;
  EXPECT_EQ(s.cell(1, 41).background, static_cast<std::uint8_t>(PcColour::Black));
}

TEST(TfsSession, TheOptionKeepsAFileClassicAndTheStartUpScreenSaysWhy) {
  Session classic(rom(), kTable);
  classic.program().tableFormats.first = TableFormat::Classic;
  classic.open();
  EXPECT_FALSE(classic.program().tables.active().isTfs());
  EXPECT_EQ(classic.rowTrimmed(24), "Table # 1");

  Session s(rom(), kTable);
  s.open();
  s.program().console.screen().clear();
  showTableEncodings(s.program());
  EXPECT_EQ(s.rowTrimmed(1), "Format der Table-File: TFS, ein Schlüssel in Kleinbuchstaben (Zeile 2)");
}

TEST(TfsSession, AFavouriteIsNotAppendedToATfsFile) {
  // A "(" line would make the file read as classic the next time.
  Session s(rom(), kTable);
  s.open();
  addFavourite(s.program(), Address(0x10));
  EXPECT_EQ(testing::readFileText(s.tablePath), kTable);
  EXPECT_TRUE(s.program().statusMessageIsError);
  EXPECT_EQ(s.program().tables.favouriteCount, 0);
}

// The I command through a TFS table: the longest text at each place, tokens and linked entries included.
TEST(TfsSession, TheManualInsertionEncodesThroughTheTable) {
  const std::string text = "<ABC>b[wait]<$07><nl>\r\n<end>\r\n";
  Bytes bytes(512, 0xEE);
  std::copy(text.begin(), text.end(), bytes.begin() + 0x97);  // where the cursor starts
  Session s(bytes, kTable);
  s.open();
  ASSERT_TRUE(s.program().tables.active().isTfs());
  const Bytes before = s.romBytes();
  s.play({Key::character('i'), keys::enter()});
  for (std::size_t i = 1; i < text.size(); ++i) s.console().press(keys::right());
  s.console().press(Key::character('i'));
  s.console().typeLine(s.file("out.bin"));
  s.playQueued();
  EXPECT_EQ(testing::readFileBytes(s.file("out.bin")), hexBytes("41 42 43 A2 F1 07 FE FF"));
  EXPECT_EQ(s.romBytes(), before);
  EXPECT_EQ(s.rowTrimmed(25), "8 Bytes an 0h-7h geschrieben, 0 Zeiger: " + s.file("out.bin"));
}

}  // namespace
}  // namespace vexilor
