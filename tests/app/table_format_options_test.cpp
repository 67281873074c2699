/*
 * Runs parseArguments over lines that name a table dialect for the first or second table and
 * compares the two optional formats, the error text and the table name. An unset format means that
 * the command line chose none.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"

namespace vexilor {
namespace {

TEST(FormatOptions, AreTakenFromTheCommandLine) {
  struct Case {
    std::vector<std::string> words;
    std::optional<TableFormat> first;
    std::optional<TableFormat> second;
    std::string error;
    std::string table;
  };
  // The value may follow "=" or be the next word, in either case of letters. A word taken as a
  // value is not a name: after "CLASSIC", t.tbl is still the table. When an option is repeated,
  // the first value stays and the error is set.
  const Case cases[] = {
      {{"rom", "t.tbl"}, std::nullopt, std::nullopt, "", "t.tbl"},
      {{"--table-format=tfs", "rom", "t.tbl"}, TableFormat::Tfs, std::nullopt, "", "t.tbl"},
      {{"rom", "--table2-format", "CLASSIC", "t.tbl", "--table-encoding=utf-8"}, std::nullopt, TableFormat::Classic,
       "", "t.tbl"},
      {{"--table-format=atlas", "rom"}, std::nullopt, std::nullopt, "--table-format: 'atlas' is neither tfs nor classic",
       ""},
      {{"rom", "--table-format"}, std::nullopt, std::nullopt, "--table-format needs a dialect: tfs or classic", ""},
      {{"--table-format=tfs", "--table-format=classic"}, TableFormat::Tfs, std::nullopt,
       "--table-format is given twice", ""},
  };
  for (const Case& c : cases) {
    const CommandLine line = parseArguments(c.words);
    EXPECT_EQ(line.error, c.error) << c.words.front();
    EXPECT_EQ(line.formats.first, c.first) << c.words.front();
    EXPECT_EQ(line.formats.second, c.second) << c.words.front();
    EXPECT_EQ(line.names.tableFileName, c.table) << c.words.front();
  }
}

}  // namespace
}  // namespace vexilor
