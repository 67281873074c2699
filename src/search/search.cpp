/*
 * Gives both search commands empty bodies, so calling them changes nothing.
 */
#include "search/search.h"

namespace vexilor {

void startSearch(Program&) {}
void repeatSearch(Program&) {}

}  // namespace vexilor
