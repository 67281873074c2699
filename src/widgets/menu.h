#pragma once

#include <array>
#include <string>
#include <vector>

#include "console/console.h"

namespace vexilor {

inline constexpr int kMenuCapacity = 10;

struct MenuItem {
  std::string text;
  int row = 1;     // 1..25
  int column = 1;  // 1..80
  TextEncoding encoding = TextEncoding::Cp437;  // of text
};

// The shared item list; callers fill positions 1..n.
struct MenuItems {
  std::array<MenuItem, kMenuCapacity> items{};
  MenuItem& operator[](int position) { return items.at(static_cast<std::size_t>(position - 1)); }
  const MenuItem& operator[](int position) const { return items.at(static_cast<std::size_t>(position - 1)); }
};

// Clears the screen, draws items 1..itemCount, moves the highlight with Up and
// Down and returns the number of the item chosen with Enter, or 0 when Esc
// leaves the menu without a choice.
int showMenu(Console& console, const MenuItems& menuItems, int itemCount);

// A menu whose middle list may hold more items than the widget's ten places:
// fixed items first, the list, fixed items last. The fixed texts are code page
// 437, each of the list's texts in its entryEncodings place (descriptions from a
// table file; code page 437 where the list is shorter). Items stand one per row
// from firstRow on, all at column; a text is cut where its row ends.
struct PagedMenu {
  std::vector<std::string> leading;   // on every page, first
  std::vector<std::string> entries;   // the list that pages
  std::vector<std::string> trailing;  // on every page, last
  int firstRow = 2;
  int column = 10;
  std::vector<TextEncoding> entryEncodings{};
};

// What the user chose in a PagedMenu.
struct MenuChoice {
  int index = 1;     // 1-based over leading, entries and trailing as one list; 0 for Esc
  int rowBelow = 0;  // the row below the last item of the page chosen from
};

// The paging items; each page shows the list's part, then these, then the trailing items.
inline constexpr const char* kMoreItemsLabel = "Weitere...";
inline constexpr const char* kPreviousItemsLabel = "Zurück...";  // UTF-8, shown as code page 437

// List entries per page once a menu pages: the places left beside the fixed items
// and the two paging items. Needs leading + trailing <= kMenuCapacity - 3.
int pagedMenuPageSize(const PagedMenu& menu);

// Shows the menu through showMenu and returns the choice. While everything fits in
// ten places it is exactly one showMenu over all items; otherwise "Weitere..."
// and "Zurück..." page through the list, each page a fresh showMenu. Esc on any
// page gives the index 0.
MenuChoice choosePagedItem(Console& console, const PagedMenu& menu);

}  // namespace vexilor
