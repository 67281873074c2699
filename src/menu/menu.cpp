#include "menu/menu.h"

namespace vexilor {

int showMenu(Console&, const MenuItems&, int) { return 1; }

}  // namespace vexilor
