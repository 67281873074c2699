/*
 * Runs a new search and a repeated one over a small ROM in memory and checks where the view ends
 * up. A new search takes its text from the dialog and starts at the page shown; a repeated one
 * uses the stored text and window start and asks for no keys. The console keeps the two top rows
 * each time it is shown, so progress that the redrawn page later covers can still be checked.
 */
#include "commands/search_command.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "search/scan.h"
#include "support/scripted_console.h"
#include "support/session.h"
#include "support/tables.h"
#include "support/test_files.h"
#include "tables/table_set.h"

namespace vexilor {
namespace {

using testing::hexBytes;
using Bytes = std::vector<std::uint8_t>;

// Keeps rows 1 and 2 each time the screen is shown during a scan.
class PresentingConsole : public testing::ScriptedConsole {
 public:
  void present() override { shown.push_back({screen().rowText(1), screen().rowText(2)}); }
  std::vector<std::pair<std::string, std::string>> shown;
};

// A program over a ROM in memory, without files.
struct Harness {
  explicit Harness(Bytes rom) {
    program.tables = testing::tablesFrom({"41=A", "42=B", "58=X", "59=Y"});
    // The length has to be read before the bytes are moved into the store.
    program.view.romLength = static_cast<std::int64_t>(rom.size());
    program.romFile = std::make_unique<MemoryStore>(std::move(rom));
  }
  // The Esc closes the dialog, so the keys must be queued before startSearch is called.
  void type(std::string_view keys) {
    console.type(keys);
    console.press(keys::escape());
  }
  PresentingConsole console;
  Program program{console};
};

// Screen rows come padded with blanks, which would otherwise get in the way of a comparison with
// the bare message.
std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(StartSearch, ShowsTheMessageAndWhereTheScanStartsThenMovesToTheHit) {
  Bytes rom(1000, 0x00);
  // Index 700 is position 701, the page expected for the hit.
  rom[700] = 0x41;
  rom[701] = 0x42;
  Harness h(rom);
  h.program.view.pagePosition = 321;
  h.type("AB");
  startSearch(h.program);

  ASSERT_FALSE(h.console.shown.empty());
  EXPECT_EQ(trimmed(h.console.shown.front().first), "Die Suche läuft... Bitte warten!");
  EXPECT_EQ(trimmed(h.console.shown.front().second), " 321");
  EXPECT_EQ(h.program.search.searchText, hexBytes("41 42"));
  EXPECT_EQ(h.program.view.pagePosition, 701);
  EXPECT_EQ(h.program.view.cursorRow, 1);
  EXPECT_EQ(h.program.view.cursorColumn, 1);
  // The page is drawn at the hit.
  EXPECT_EQ(h.console.screen().rowText(1).substr(0, 6), "[41420");
}

TEST(StartSearch, NoHitLeavesPageAndCursorWhereTheyWere) {
  Harness h(Bytes(1000, 0x41));
  h.program.view.pagePosition = 17;
  h.type("B");
  startSearch(h.program);
  EXPECT_EQ(h.program.view.pagePosition, 17);
  // Row 10, column 8 is where the cursor of a new program stands; a hit would have set it to 1, 1.
  EXPECT_EQ(h.program.view.cursorRow, 10);
  EXPECT_EQ(h.program.view.cursorColumn, 8);
  EXPECT_EQ(h.console.screen().rowText(1).substr(0, 5), "[4141");
}

TEST(StartSearch, EmptyTextIsFoundNowhere) {
  Harness h(Bytes(100, 0x41));
  h.type("");
  startSearch(h.program);
  EXPECT_TRUE(h.program.search.searchText.empty());
  EXPECT_EQ(h.program.view.pagePosition, 1);
  EXPECT_EQ(h.program.view.cursorRow, 10);
}

TEST(StartSearch, SixteenBitToggleInTheDialogAppliesToTheScan) {
  // The { switches 16-bit search on and is not part of the text. A plain search for XY would stop
  // at position 1, on 58 59. With the switch on, the letters match with a byte between them, 58 00
  // 59, which begins at position 4.
  Harness h(hexBytes("58 59 00 58 00 59"));
  h.console.type("{XY");
  h.console.press(keys::escape());
  startSearch(h.program);
  EXPECT_TRUE(h.program.search.search16Bit);
  EXPECT_EQ(h.program.view.pagePosition, 4);
}

TEST(RepeatSearch, WritesTheProgressOverThePageAndKeepsTheScreen) {
  Bytes rom(1000, 0x00);
  rom[10] = 0x41;
  rom[900] = 0x41;
  Harness h(rom);
  h.program.search.searchText = {0x41};
  // Starting at 12 passes over the 41 at position 11, so the hit is the one at index 900, position
  // 901. The number shown is this start and not the page.
  h.program.search.windowStart = 12;
  repeatSearch(h.program);
  ASSERT_FALSE(h.console.shown.empty());
  EXPECT_EQ(h.console.shown.front().second.substr(0, 5), " 12  ");
  EXPECT_EQ(h.program.view.pagePosition, 901);
}

TEST(RepeatSearch, StartAtTheLastByteEndsAtOnceWithoutProgress) {
  Bytes rom(100, 0x41);
  Harness h(rom);
  h.program.search.searchText = {0x41};
  h.program.view.pagePosition = 99;
  // The last byte is itself a 41, yet a start on it is already the end of the search: nothing is
  // drawn and the page stays at 99.
  h.program.search.windowStart = 100;
  repeatSearch(h.program);
  EXPECT_TRUE(h.console.shown.empty());
  EXPECT_EQ(h.program.view.pagePosition, 99);
}

TEST(RepeatSearch, ProgressIsDrawnNotForEveryBlock) {
  // Nine blocks: drawn once at the start and then at most a few times a second.
  Harness h(Bytes(kScanBlockBytes * 8 + 1, 0x00));
  h.program.search.searchText = {0x41, 0x42};
  // The text does not occur, so the scan has to go through the whole ROM, and the extra byte after
  // eight full blocks makes the ninth.
  h.program.search.windowStart = 1;
  repeatSearch(h.program);
  EXPECT_GE(h.console.shown.size(), 1u);
  EXPECT_LE(h.console.shown.size(), 3u);
}

}  // namespace
}  // namespace vexilor
