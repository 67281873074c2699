#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/table_set.h"

namespace vexilor::testing {

// Tables loaded from the text of a table file and indexed, as the editor
// loads them; with emptyTableActive the second (empty) table is the active one.
TableSet tablesFrom(std::string_view tableText, bool emptyTableActive = false);
// The same from lines, each ended with CR LF.
TableSet tablesFrom(const std::vector<std::string>& lines);
// From lines, their texts read in a forced encoding.
TableSet tablesFrom(const std::vector<std::string>& lines, TextEncoding encoding);
// The text of one table file loaded and indexed on the heap, its texts read in
// the detected encoding or in a forced one.
std::unique_ptr<TableSet> loadedTables(std::string_view file, std::optional<TextEncoding> forced = std::nullopt);

}  // namespace vexilor::testing
