// The usage lines, the --help texts and the manual page say what each command
// accepts: the options of its option tables, no more and no fewer.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch/subcommands.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using Options = std::set<std::string>;

const std::string kManPage = std::string(VEXILOR_SOURCE_DIR) + "/../doc/vexilor-batch.1";

// The page's words as they read: troff's \- is a hyphen, font changes go.
std::string pageWords(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
}

// Every option name in text: "-o", "--table2-encoding", not the "-break" of "line-break".
Options optionsIn(const std::string& text) {
  static const std::regex option(R"((^|[^-A-Za-z0-9])(--[a-z0-9][-a-z0-9]*|-[a-z][-a-z0-9]*))");
  Options found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
    found.insert((*it)[2].str());
  found.erase("--help");
  found.erase("-h");
  return found;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The options a help text lists, one item a line ("  -v, --verbose  ...").
Options listedOptions(std::string_view help) {
  Options found;
  for (const std::string& line : lines(std::string(help))) {
    std::smatch item;
    if (!std::regex_search(line, item, std::regex(R"(^  +(-[-a-z0-9]+)(, (--[-a-z0-9]+))?)"))) continue;
    found.insert(item[1].str());
    if (item[3].matched) found.insert(item[3].str());
  }
  return found;
}

// The short and long names one help item gives for one option.
std::vector<std::pair<std::string, std::string>> aliases(std::string_view help) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& line : lines(std::string(help))) {
    std::smatch item;
    if (std::regex_search(line, item, std::regex(R"(^  +(-[a-z0-9]), (--[-a-z0-9]+))")))
      out.emplace_back(item[1].str(), item[2].str());
  }
  return out;
}

Options accepted(const Subcommand& s) {
  Options names;
  for (const OptionRule& rule : s.options()) names.insert(std::string(rule.name));
  if (s.moreOptions)
    for (const OptionRule& rule : s.moreOptions()) names.insert(std::string(rule.name));
  return names;
}

// A usage line may give one name of an option with two ("-v" for "-v, --verbose").
Options withAliases(Options names, std::string_view help) {
  for (const auto& [shortName, longName] : aliases(help)) {
    if (names.contains(shortName)) names.insert(longName);
    if (names.contains(longName)) names.insert(shortName);
  }
  return names;
}

// The manual's synopsis lines of a command (find has two), and its section.
struct PageParts {
  std::string synopsis;
  std::string section;
  std::string items;  // the option items (.TP/.TQ heads) of the section
};

PageParts pagePartsOf(const std::vector<std::string>& page, std::string_view name) {
  PageParts parts;
  const std::string synopsisHead = ".B vexilor-batch " + std::string(name);
  const std::string sectionHead = ".SS " + std::string(name) + " ";
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == synopsisHead) {
      for (std::size_t j = i + 1; j < page.size() && page[j] != ".br" && !page[j].starts_with(".SH"); ++j)
        parts.synopsis += page[j] + "\n";
    }
    if (page[i].starts_with(sectionHead)) {
      for (std::size_t j = i + 1; j < page.size() && !page[j].starts_with(".SS") && !page[j].starts_with(".SH"); ++j) {
        parts.section += page[j] + "\n";
        if ((page[j - 1] == ".TP" || page[j - 1] == ".TQ") && page[j].starts_with(".B")) parts.items += page[j] + "\n";
      }
    }
  }
  return parts;
}

TEST(BatchHelp, UsageHelpAndManualAgreeWithTheOptionTables) {
  const std::vector<std::string> page = lines(pageWords(testing::readFileText(kManPage)));
  ASSERT_FALSE(batchSubcommands().empty());
  for (const Subcommand& s : batchSubcommands()) {
    SCOPED_TRACE(std::string(s.name));
    const Options options = accepted(s);
    ASSERT_FALSE(options.empty());
    const PageParts parts = pagePartsOf(page, s.name);
    ASSERT_FALSE(parts.synopsis.empty()) << "no synopsis in the manual";
    ASSERT_FALSE(parts.section.empty()) << "no section in the manual";

    EXPECT_EQ(withAliases(optionsIn(std::string(s.usage)), s.help), options) << "the usage line";
    EXPECT_EQ(withAliases(optionsIn(parts.synopsis), s.help), options) << "the manual's synopsis";
    EXPECT_EQ(listedOptions(s.help), options) << "the options --help lists";
    for (const std::string& option : options)
      EXPECT_TRUE(optionsIn(parts.section).contains(option)) << "the manual's section lacks " << option;
    for (const std::string& item : optionsIn(parts.items))
      EXPECT_TRUE(options.contains(item)) << "the manual's section offers " << item << ", which is refused";
  }
}

}  // namespace
}  // namespace vexilor
