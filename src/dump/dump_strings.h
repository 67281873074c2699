#pragma once

#include <vector>

#include "console/files.h"
#include "tables/table_set.h"

namespace vexilor {

// One string of a dump: the ROM positions its units take (its end code
// included, when it stopped at one).
struct DumpString {
  Position first = 0;
  Position last = 0;
  bool endsWithCode = false;
};

// The strings that decodeDump writes for start..end, each with the bytes it
// was decoded from: the same steps without the text, so that
// decodeDump(first, last) of a string that ends with its code writes exactly
// that string. Units that begin inside the stretch are completed past its end.
// Through a TFS table, a string ends with an end token of any length.
std::vector<DumpString> dumpStrings(const TableSet& tables, ByteStore& rom, Position start, Position end);

}  // namespace vexilor
