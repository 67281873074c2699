/*
 * Shows vertical menus and returns the item the user picks. showMenu handles one screen of items,
 * with the highlight and the keys. choosePagedItem builds such a screen from a longer list, adds
 * the paging items where there is more to see, and calls showMenu again for each page. The place
 * chosen on the page is then translated back into an index over the whole list, so callers never
 * deal with pages.
 */
#include "widgets/menu.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>

#include "console/cp437.h"

namespace vexilor {
namespace {

constexpr PcColour kPlainColour = PcColour::LightGrey;
constexpr PcColour kHighlightColour = PcColour::Yellow;
constexpr PcColour kChosenColour = PcColour::White;

void drawItem(Screen& screen, const MenuItem& item, PcColour foreground) {
  screen.locate(item.row, item.column);
  screen.setForeground(foreground);
  screen.write(item.text, item.encoding);
}

// The highlight ends with a line end, so the cursor waits below the highlighted item.
void drawHighlight(Screen& screen, const MenuItem& item) {
  drawItem(screen, item, kHighlightColour);
  screen.lineEnd();
}

// The text as far as its row holds it, so a long description never spills onto
// the next item; it is cut between whole characters.
std::string fittedText(const std::string& text, int column, TextEncoding encoding) {
  // Counts the starting column itself: from column 10 there are 71 columns left.
  const int room = Screen::kColumns - column + 1;
  // Bytes stand in for columns here, which holds as long as no character is wider than its byte
  // count.
  if (room <= 0 || static_cast<int>(text.size()) <= room) return text;
  if (encoding == TextEncoding::Cp437) return text.substr(0, static_cast<std::size_t>(room));
  std::string_view rest = text;
  int columns = 0;
  while (!rest.empty()) {
    const DecodedCharacter d = decodeCharacter(rest, encoding);
    columns += columnsOf(std::u32string_view(&d.character, 1));
    // Leaves before the character is removed, so rest still begins with it and the cut falls in
    // front of it. With 71 columns of room and 70 used, a wide character is left out whole.
    if (columns > room) break;
    rest.remove_prefix(d.length);
  }
  return text.substr(0, text.size() - rest.size());
}

TextEncoding entryEncoding(const PagedMenu& menu, int entry) {
  const auto at = static_cast<std::size_t>(entry);
  return at < menu.entryEncodings.size() ? menu.entryEncodings[at] : TextEncoding::Cp437;
}

int totalItems(const PagedMenu& menu) {
  return static_cast<int>(menu.leading.size() + menu.entries.size() + menu.trailing.size());
}

}  // namespace

// Needs itemCount from 1 to kMenuCapacity: item 1 is highlighted at once, and MenuItems checks
// positions with at(), which throws beyond the array.
int showMenu(Console& console, const MenuItems& menuItems, int itemCount) {
  Screen& screen = console.screen();
  screen.clear();
  int current = 1;
  for (int i = 1; i <= itemCount; ++i) drawItem(screen, menuItems[i], kPlainColour);
  drawHighlight(screen, menuItems[current]);
  for (;;) {
    const Key key = console.waitKey();
    if (key.isExtended(keys::kUp)) {
      // Repainted plain while current still names the old item; the highlight is only a colour, so
      // it would otherwise stay on both.
      drawItem(screen, menuItems[current], kPlainColour);
      // Wraps round: Up on the first item goes to the last, and Down on the last to the first.
      current = current <= 1 ? itemCount : current - 1;
      drawHighlight(screen, menuItems[current]);
    } else if (key.isExtended(keys::kDown)) {
      drawItem(screen, menuItems[current], kPlainColour);
      current = current >= itemCount ? 1 : current + 1;
      drawHighlight(screen, menuItems[current]);
    } else if (key.isCharacter(keys::kEnter)) {
      // The menu leaves this foreground behind for whatever is written next.
      screen.setForeground(kChosenColour);
      return current;
    } else if (key.isCharacter(keys::kEscape)) {
      screen.setForeground(kChosenColour);
      return 0;
    }
  }
}

int pagedMenuPageSize(const PagedMenu& menu) {
  // Two places are set aside for the paging items even on pages that show just one, so every page
  // steps by the same amount. Two leading items and one trailing give 10 - 3 - 2 = 5 entries.
  return kMenuCapacity - static_cast<int>(menu.leading.size() + menu.trailing.size()) - 2;
}

MenuChoice choosePagedItem(Console& console, const PagedMenu& menu) {
  const int leadingCount = static_cast<int>(menu.leading.size());
  const int entryCount = static_cast<int>(menu.entries.size());
  const bool pages = totalItems(menu) > kMenuCapacity;
  const int pageSize = pages ? pagedMenuPageSize(menu) : entryCount;
  // With a page size of 0, choosing a paging item would never move firstEntry.
  assert(!pages || pageSize >= 1);
  const std::string moreLabel = utf8ToCp437(kMoreItemsLabel);
  const std::string previousLabel = utf8ToCp437(kPreviousItemsLabel);

  enum class Role { Fixed, More, Previous };
  int firstEntry = 0;  // 0-based index into entries of the page's first entry
  for (;;) {
    MenuItems items;
    // Logical index (or paging role) of each place on this page.
    std::array<int, kMenuCapacity + 1> logical{};
    std::array<Role, kMenuCapacity + 1> role{};
    int count = 0;
    // Raises count first, so items, role and logical share the same 1-based place, the number
    // showMenu returns.
    auto add = [&](const std::string& text, Role r, int index, TextEncoding encoding = TextEncoding::Cp437) {
      ++count;
      items[count] = {fittedText(text, menu.column, encoding), menu.firstRow + count - 1, menu.column, encoding};
      role[static_cast<std::size_t>(count)] = r;
      logical[static_cast<std::size_t>(count)] = index;
    };

    for (int i = 0; i < leadingCount; ++i) add(menu.leading[static_cast<std::size_t>(i)], Role::Fixed, i + 1);
    const int lastEntry = std::min(entryCount, firstEntry + pageSize);
    // The index counts from the start of the whole list, not of the page: with two leading items,
    // entry e = 5 gets 8 wherever it is shown.
    for (int e = firstEntry; e < lastEntry; ++e)
      add(menu.entries[static_cast<std::size_t>(e)], Role::Fixed, leadingCount + e + 1, entryEncoding(menu, e));
    if (lastEntry < entryCount) add(moreLabel, Role::More, 0);
    if (firstEntry > 0) add(previousLabel, Role::Previous, 0);
    for (std::size_t t = 0; t < menu.trailing.size(); ++t)
      add(menu.trailing[t], Role::Fixed, leadingCount + entryCount + static_cast<int>(t) + 1);

    const int chosen = showMenu(console, items, count);
    // Items fill rows firstRow to firstRow + count - 1, so this is the row below: 12 for ten items
    // from row 2.
    if (chosen == 0) return {0, menu.firstRow + count};
    switch (role[static_cast<std::size_t>(chosen)]) {
      case Role::More:
        // Stays inside the list, since this item is offered only when entries remain. Twelve
        // entries at five a page start at 0, 5 and 10.
        firstEntry += pageSize;
        break;
      case Role::Previous:
        firstEntry -= pageSize;
        break;
      case Role::Fixed:
        return {logical[static_cast<std::size_t>(chosen)], menu.firstRow + count};
    }
  }
}

}  // namespace vexilor
