/*
 * Runs the plain menu and the paged menu on scripted keys and compares the chosen index, the drawn
 * cells, the cursor and the keys left over. For the plain menu a recording console captures the
 * screen at every wait for a key, so the path of the highlight is checked and not just its end.
 * The paged menu is held against the plain one while its list is short, then walked page by page
 * once it is longer. Items and choices count from 1. Keys must be queued before the menu is
 * started.
 */
#include "widgets/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_console.h"

namespace vexilor {
namespace {

using testing::ScriptedConsole;

// What the screen shows each time the menu waits for a key.
struct Snapshot {
  int highlighted = 0;  // the item drawn in yellow, 0 = none or several
  int cursorRow = 0;
  int cursorColumn = 0;
};

// Takes a snapshot before handing out each key, so snapshot n shows the screen as it stood after n
// keys. It keeps a reference to the items, which therefore have to outlive the console.
class RecordingConsole : public ScriptedConsole {
 public:
  explicit RecordingConsole(const MenuItems& items, int count) : items_(items), count_(count) {}
  Key waitKey() override {
    snapshots.push_back(snapshot());
    return ScriptedConsole::waitKey();
  }
  std::vector<Snapshot> snapshots;

 private:
  // Looks at the first cell of each item only. The last yellow item found is kept, then dropped to
  // 0 unless exactly one was yellow, so a highlight that was not removed from the old item shows
  // up as a mismatch.
  Snapshot snapshot() const {
    Snapshot s{0, screen().cursorRow(), screen().cursorColumn()};
    int yellow = 0;
    for (int i = 1; i <= count_; ++i) {
      if (screen().cellAt(items_[i].row, items_[i].column).foreground == 14) {
        s.highlighted = i;
        ++yellow;
      }
    }
    if (yellow != 1) s.highlighted = 0;
    return s;
  }
  const MenuItems& items_;
  int count_;
};

// Items at irregular places, so the widget is seen to use each item's own.
MenuItems sampleItems() {
  MenuItems items;
  items[1] = {"Eins", 2, 10};
  items[2] = {"Zwei", 7, 30};
  items[3] = {"Drei", 12, 1};
  items[4] = {"ALT", 20, 5};  // never shown: beyond every count below
  return items;
}

TEST(ShowMenu, KeysMoveTheHighlightAndEnterChooses) {
  struct Case {
    const char* name;
    int count;
    std::vector<Key> keys;  // Enter is added at the end
    // Holds one value more than there are keys, because the wait for the closing Enter is recorded
    // too: three downs over three items give 1, 2, 3, 1.
    std::vector<int> highlighted;  // after the first drawing and after each key
    int selected;
  };
  const std::vector<Case> cases = {
      {"enter at once", 3, {}, {1}, 1},
      {"one item stays", 1, {keys::up(), keys::down(), keys::down()}, {1, 1, 1, 1}, 1},
      {"down wraps to the first", 3, {keys::down(), keys::down(), keys::down()}, {1, 2, 3, 1}, 1},
      {"up wraps to the last", 3, {keys::up()}, {1, 3}, 3},
      {"up then down", 3, {keys::up(), keys::up(), keys::down()}, {1, 3, 2, 3}, 3},
      {"other keys do nothing",
       3,
       {keys::down(), Key::character('a'), Key::character('H'), Key::character('P'), keys::pageUp(),
        keys::pageDown(), keys::left(), keys::right(), keys::space(), keys::tab(), Key::extended(keys::kEnter)},
       {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MenuItems items = sampleItems();
    RecordingConsole console(items, c.count);
    for (const Key& k : c.keys) console.press(k);
    console.press(keys::enter());

    EXPECT_EQ(showMenu(console, items, c.count), c.selected);
    // Must stop the test on a mismatch, as the loop below indexes both lists with one counter.
    ASSERT_EQ(console.snapshots.size(), c.highlighted.size());
    for (std::size_t i = 0; i < c.highlighted.size(); ++i) {
      const Snapshot& s = console.snapshots[i];
      const int h = c.highlighted[i];
      // The message counts from 0, where 0 is the first drawing, before a key was taken.
      EXPECT_EQ(s.highlighted, h) << "after key " << i;
      // The highlight ends with a line end: the cursor waits below it.
      EXPECT_EQ(s.cursorRow, items[h].row + 1) << "after key " << i;
      EXPECT_EQ(s.cursorColumn, 1) << "after key " << i;
    }
    EXPECT_EQ(console.keysLeft(), 0u);
  }
}

// Esc leaves the menu without a choice, wherever the highlight stands; the
// Enter after it is left for whoever reads keys next.
TEST(ShowMenu, EscLeavesWithoutAChoice) {
  // Covers the first, the middle and the last item as the place where Esc is pressed.
  for (int downs : {0, 1, 2}) {
    SCOPED_TRACE(downs);
    const MenuItems items = sampleItems();
    RecordingConsole console(items, 3);
    for (int i = 0; i < downs; ++i) console.press(keys::down());
    console.press({keys::escape(), keys::enter()});
    EXPECT_EQ(showMenu(console, items, 3), 0);
    EXPECT_EQ(console.keysLeft(), 1u);
    EXPECT_EQ(console.screen().foreground(), PcColour::White);
  }
}

TEST(ShowMenu, DrawsEachItemAtItsPlaceAndLeavesWhiteWithTheBackgroundKept) {
  const MenuItems items = sampleItems();
  ScriptedConsole console{keys::down(), keys::enter()};
  Screen& screen = console.screen();
  // Sets colours and text before the call, to show that the menu clears the text, keeps the blue
  // background and replaces the green foreground with white.
  screen.setColour(PcColour::LightGreen, PcColour::Blue);
  screen.locate(5, 5);
  screen.write("alt");

  EXPECT_EQ(showMenu(console, items, 3), 2);

  // Nine blanks put the text at column 10, and 9 + 4 + 67 make up the full 80 columns.
  EXPECT_EQ(screen.rowText(2), std::string(9, ' ') + "Eins" + std::string(67, ' '));
  EXPECT_EQ(screen.rowText(7).substr(29, 4), "Zwei");
  EXPECT_EQ(screen.rowText(12).substr(0, 4), "Drei");
  EXPECT_EQ(screen.rowText(5), std::string(80, ' ')) << "the screen is cleared";
  EXPECT_EQ(screen.rowText(20), std::string(80, ' ')) << "items past the count are not drawn";
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(screen.cellAt(2, 10 + c).foreground, 7);
    EXPECT_EQ(screen.cellAt(7, 30 + c).foreground, 14);
    EXPECT_EQ(screen.cellAt(12, 1 + c).foreground, 7);
    EXPECT_EQ(screen.cellAt(2, 10 + c).background, 1);
    EXPECT_EQ(screen.cellAt(7, 30 + c).background, 1);
  }
  EXPECT_EQ(screen.foreground(), PcColour::White);
  EXPECT_EQ(screen.background(), PcColour::Blue);
  // The highlighted item is on row 7, so the cursor is left at the start of row 8.
  EXPECT_EQ(screen.cursorRow(), 8);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

std::vector<std::string> numbered(const char* stem, int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

// Starting from the first item, n downs and Enter choose item n + 1, provided the menu has that
// many items and does not wrap.
void pressDowns(ScriptedConsole& console, int downs) {
  for (int i = 0; i < downs; ++i) console.press(keys::down());
  console.press(keys::enter());
}

TEST(PagedMenu, UpToTenItemsIsThePlainMenu) {
  // With the two fixed items these make menus of 2, 3 and 10 items, the last being the largest
  // that needs no paging.
  for (int entries : {0, 1, 8}) {
    SCOPED_TRACE(entries);
    PagedMenu menu{{"Erste"}, numbered("Eintrag ", entries), {"Letzte"}};
    const int count = entries + 2;
    MenuItems items;
    items[1] = {"Erste", 2, 10};
    // Entry i is item 1 + i on row 2 + i. With 8 entries the last entry is on row 10, the closing
    // item on row 11, and the row below the menu is 12.
    for (int i = 1; i <= entries; ++i) items[1 + i] = {"Eintrag " + std::to_string(i), 2 + i, 10};
    items[count] = {"Letzte", count + 1, 10};

    for (int downs = 0; downs < count; ++downs) {
      ScriptedConsole paged, plain;
      pressDowns(paged, downs);
      pressDowns(plain, downs);
      const MenuChoice choice = choosePagedItem(paged, menu);
      // Both consoles got the same keys, so the plain menu serves as the reference for the index
      // and, below, for every cell.
      EXPECT_EQ(choice.index, showMenu(plain, items, count));
      EXPECT_EQ(choice.index, downs + 1);
      EXPECT_EQ(choice.rowBelow, count + 2);
      for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kColumns; ++c)
          ASSERT_EQ(paged.screen().cellAt(r, c), plain.screen().cellAt(r, c)) << r << "," << c;
      EXPECT_EQ(paged.screen().cursorRow(), plain.screen().cursorRow());
      EXPECT_EQ(paged.screen().foreground(), PcColour::White);
    }
  }
}

// Skips the nine blank columns left of the items and trims the blanks on the right. On an empty
// row find_last_not_of gives npos, and npos + 1 wraps to 0, which yields an empty string.
std::string itemText(const Screen& screen, int row) {
  std::string text = screen.rowText(row).substr(9);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::vector<std::string> shownItems(const Screen& screen, int rows) {
  std::vector<std::string> out;
  for (int r = 2; r < 2 + rows; ++r) out.push_back(itemText(screen, r));
  return out;
}

TEST(PagedMenu, PagesThroughALongListWithFixedItemsOnEveryPage) {
  const PagedMenu menu{{"Manuell"}, numbered("F", 30), {"Neu"}};
  // Of the ten places one goes to the leading item, one to the trailing item and two are kept for
  // the page links, which leaves six entries.
  ASSERT_EQ(pagedMenuPageSize(menu), 6);
  const std::string more = "Weitere...";
  const std::string back = "Zurück...";
  struct Case {
    std::vector<Key> keys;
    std::vector<std::string> page;  // the items of the last page shown
    // Counts through the whole list and not the page: "Manuell" is 1, F1 to F30 are 2 to 31 and
    // "Neu" is 32. Seven downs and Enter open page two, where one more down stands on F7, index 8.
    int index;
  };
  const Key d = keys::down(), e = keys::enter(), u = keys::up();
  const std::vector<Case> cases = {
      {{u, e}, {"Manuell", "F1", "F2", "F3", "F4", "F5", "F6", more, "Neu"}, 32},
      {{e}, {"Manuell", "F1", "F2", "F3", "F4", "F5", "F6", more, "Neu"}, 1},
      {{d, d, d, d, d, d, d, e, d, e},
       {"Manuell", "F7", "F8", "F9", "F10", "F11", "F12", more, back, "Neu"},
       8},
      // Zurück returns to the first page.
      {{u, u, e, u, u, e, d, e}, {"Manuell", "F1", "F2", "F3", "F4", "F5", "F6", more, "Neu"}, 2},
      // The last page has no "Weitere...".
      {{u, u, e, u, u, u, e, u, u, u, e, u, u, u, e, u, e},
       {"Manuell", "F25", "F26", "F27", "F28", "F29", "F30", back, "Neu"},
       32},
  };
  for (const Case& c : cases) {
    ScriptedConsole console;
    for (const Key& k : c.keys) console.press(k);
    const MenuChoice choice = choosePagedItem(console, menu);
    EXPECT_EQ(choice.index, c.index);
    EXPECT_EQ(choice.rowBelow, 2 + static_cast<int>(c.page.size()));
    // The row below the page stays empty.
    std::vector<std::string> expected = c.page;
    // Reading one row more than the page has catches an item left over from a longer page.
    expected.push_back("");
    EXPECT_EQ(shownItems(console.screen(), static_cast<int>(expected.size())), expected);
    EXPECT_EQ(console.keysLeft(), 0u);
  }
}

TEST(PagedMenu, EveryEntryIsReachable) {
  for (int leading : {1, 2}) {
    // With one leading and one trailing item, 9 entries already make 11 items and so need pages.
    // 13 entries leave a last page that is not full.
    for (int total : {9, 10, 13, 30}) {
      const PagedMenu menu{numbered("L", leading), numbered("E", total), {"T"}};
      const int pageSize = pagedMenuPageSize(menu);
      for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE(::testing::Message() << leading << " " << total << " " << k);
        ScriptedConsole console;
        const bool pages = leading + total + 1 > kMenuCapacity;
        // With one leading item and pages of six, entry 13 gives page 2 and offset 0: seven downs
        // and Enter open the next page, twice, then one down stands on the entry.
        const int page = pages ? (k - 1) / pageSize : 0;
        // "Weitere..." follows the page's entries, which fill every page but the last.
        for (int p = 0; p < page; ++p) pressDowns(console, leading + pageSize);
        pressDowns(console, leading + (pages ? (k - 1) % pageSize : k - 1));
        EXPECT_EQ(choosePagedItem(console, menu).index, leading + k);
      }
    }
  }
}

TEST(PagedMenu, CutsATextWhereItsRowEnds) {
  const PagedMenu menu{{std::string(100, 'x')}, {}, {"kurz"}};
  ScriptedConsole console{keys::enter()};
  EXPECT_EQ(choosePagedItem(console, menu).index, 1);
  // From column 10 to column 80 there is room for 71 of the 100 characters.
  EXPECT_EQ(console.screen().rowText(2), std::string(9, ' ') + std::string(71, 'x'));
  EXPECT_EQ(itemText(console.screen(), 3), "kurz");
  // Row 3 shows that the cut text did not run on into a further row, which would have pushed the
  // cursor down.
  EXPECT_EQ(console.screen().cursorRow(), 3);
}

}  // namespace
}  // namespace vexilor
