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
// One table file's text loaded into the active table and indexed, nothing more;
// on the heap, as a TableSet is large.
std::unique_ptr<TableSet> loadedTableFile(std::string_view fileText, std::optional<TextEncoding> forced = std::nullopt);

// A table file's text read in the TFS dialect, indexed.
TableSet tfsTablesFrom(std::string_view tableText);

}  // namespace vexilor::testing
