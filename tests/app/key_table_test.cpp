#include "app/key_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vexilor {
namespace {

const std::string kSourceTree = std::string(VEXILOR_SOURCE_DIR) + "/..";

// The key names of the table, once each, in its order.
std::vector<std::string> tableNames() {
  std::vector<std::string> names;
  for (const KeyBinding& binding : viewerKeys()) {
    if (names.empty() || names.back() != binding.name) names.emplace_back(binding.name);
  }
  return names;
}

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A troff tag line (".B arrows", ".BR \"Page Up\" \", \" \"Page Down\"") as it reads.
std::string troffText(const std::string& line) {
  std::string text;
  std::size_t i = line.find(' ');
  bool quoted = false;
  for (++i; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && i + 1 < line.size()) {
      text += line[++i];  // \- is a plain hyphen
    } else if (c != ' ' || quoted) {
      text += c;
    }
  }
  return text;
}

TEST(KeyTable, TheManPageListsEveryKeyInTheTablesOrder) {
  std::vector<std::string> listed;
  bool inKeys = false;
  const std::vector<std::string> lines = linesOf(kSourceTree + "/doc/vexilor.1");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with(".SH") || lines[i].starts_with(".SS")) inKeys = lines[i] == ".SH KEYS";
    if (inKeys && lines[i].starts_with(".TP") && i + 1 < lines.size()) listed.push_back(troffText(lines[i + 1]));
  }
  EXPECT_EQ(listed, tableNames());
}

TEST(KeyTable, TheReadmeListsEveryKeyInTheTablesOrder) {
  std::vector<std::string> listed;
  bool inKeys = false;
  for (const std::string& line : linesOf(kSourceTree + "/README.md")) {
    if (line.starts_with("#")) inKeys = line == "## Keys";
    // The first table of the section: "| key | what it does |", its rule, its rows.
    if (!inKeys || !line.starts_with("| ")) {
      if (inKeys && !listed.empty()) break;
      continue;
    }
    const std::string key = line.substr(2, line.find(" |", 2) - 2);
    if (key != "key" && !key.starts_with("---")) listed.push_back(key);
  }
  EXPECT_EQ(listed, tableNames());
}

TEST(KeyTable, HelpOfTheProgramListsEveryKeyWithItsText) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(VEXILOR_BINARY " --help", "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  const std::size_t keys = output.find("\nKeys");
  ASSERT_NE(keys, std::string::npos) << output;
  EXPECT_NE(output.find(keyHelpText(), keys), std::string::npos) << output;

  // Each name starts a line, in the table's order; every line fits the terminal.
  std::vector<std::string> named;
  std::istringstream lines(output.substr(keys + 1));
  for (std::string line; std::getline(lines, line);) {
    std::size_t columns = 0;
    for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_LE(columns, 80u) << line;
    if (line.starts_with("  ") && line[2] != ' ') named.push_back(line.substr(2, line.find("  ", 2) - 2));
  }
  EXPECT_EQ(named, tableNames());
}

TEST(KeyTable, EachKeyMatchesAtMostOneRowAndLettersWorkInEitherCase) {
  for (char32_t code = 0; code < 0x100; ++code) {
    for (const Key key : {Key::character(code), Key::extended(static_cast<std::uint8_t>(code))}) {
      int rows = 0;
      for (const KeyBinding& binding : viewerKeys()) rows += binding.matches(key) ? 1 : 0;
      EXPECT_LE(rows, 1) << key.codeText();
    }
  }
  for (const KeyBinding& binding : viewerKeys()) {
    if (binding.test != KeyBinding::Test::Letter) continue;
    const char lower = static_cast<char>(binding.code - 'A' + 'a');
    EXPECT_EQ(bindingFor(Key::character(static_cast<char32_t>(lower))), &binding) << binding.name;
    // Page Up's scan code is "I", Page Down's "Q": an extended key is never a letter.
    EXPECT_FALSE(binding.matches(Key::extended(binding.code))) << binding.name;
  }
  EXPECT_EQ(bindingFor(Key::character(0x130)), nullptr);  // no other character passes for "I"
  EXPECT_EQ(bindingFor(Key::extended(keys::kHome)), nullptr);
}

}  // namespace
}  // namespace vexilor
