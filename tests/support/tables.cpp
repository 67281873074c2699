/*
 * Builds table sets from text in memory: the text becomes bytes, is loaded into a new set, and is
 * indexed last, so the indices are built from the tables as they finally stand.
 */
#include "support/tables.h"

#include "support/test_files.h"

namespace vexilor::testing {

TableSet tablesFrom(std::string_view tableText, bool emptyTableActive) {
  TableSet tables;
  loadTableFile(tables, bytesOf(tableText));
  // The swap comes after loading, which fills the active table, and before indexing.
  if (emptyTableActive) exchangeTables(tables);
  buildIndices(tables);
  return tables;
}

TableSet tablesFrom(const std::vector<std::string>& lines) { return tablesFrom(crlfLines(lines)); }

TableSet tablesFrom(const std::vector<std::string>& lines, TextEncoding encoding) {
  TableSet tables;
  loadTableFile(tables, bytesOf(crlfLines(lines)), encoding);
  buildIndices(tables);
  return tables;
}

std::unique_ptr<TableSet> loadedTableFile(std::string_view fileText, std::optional<TextEncoding> forced) {
  auto tables = std::make_unique<TableSet>();
  loadTableFile(*tables, bytesOf(fileText), forced);
  buildIndices(*tables);
  return tables;
}

TableSet tfsTablesFrom(std::string_view tableText) {
  TableSet tables;
  // No encoding is forced here; only the dialect is fixed.
  loadTableFileIn(tables, bytesOf(tableText), std::nullopt, TableFormat::Tfs);
  buildIndices(tables);
  return tables;
}

}  // namespace vexilor::testing
