#pragma once

#include <array>
#include <string>

#include "console/console.h"

namespace vexilor {

inline constexpr int kMenuCapacity = 10;

struct MenuItem {
  std::string text;
  int row = 1;     // 1..25
  int column = 1;  // 1..80
};

// The shared item list; callers fill positions 1..n.
struct MenuItems {
  std::array<MenuItem, kMenuCapacity> items{};
  MenuItem& operator[](int position) { return items.at(static_cast<std::size_t>(position - 1)); }
  const MenuItem& operator[](int position) const { return items.at(static_cast<std::size_t>(position - 1)); }
};

// Clears the screen, draws items 1..itemCount, moves the highlight with Up and
// Down and returns the number of the item chosen with Enter.
int showMenu(Console& console, const MenuItems& menuItems, int itemCount);

}  // namespace vexilor
