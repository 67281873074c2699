#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bottom to top. A file may include headers of its own layer and the ones below.
enum class Layer { Console, Tables, Engines, Program, Widgets, Commands, App, Batch };

const std::map<std::string, Layer> kFolderLayers = {
    {"console", Layer::Console}, {"tables", Layer::Tables},    {"insert", Layer::Engines},
    {"dump", Layer::Engines},    {"search", Layer::Engines},   {"journal", Layer::Engines},
    {"program", Layer::Program}, {"menu", Layer::Widgets},     {"textentry", Layer::Widgets},
    {"viewer", Layer::Widgets},  {"jump", Layer::Commands},    {"app", Layer::App},
    {"batch", Layer::Batch},        {"script", Layer::Engines},
};

// A folder may hold an engine and its command; the command files say so by name.
Layer layerOf(const std::string& folder, const std::string& file) {
  if (file.find("_command.") != std::string::npos) return Layer::Commands;
  return kFolderLayers.at(folder);
}

bool mayInclude(Layer from, Layer to) {
  // The batch tool stands on the engines alone, never on the screen's layers.
  if (from == Layer::Batch) return to <= Layer::Engines || to == Layer::Batch;
  if (to == Layer::Batch) return false;
  return to <= from;
}

struct Include {
  std::string file;
  std::string header;
};

std::vector<Include> projectIncludes(const fs::path& source) {
  std::vector<Include> found;
  const std::regex line(R"(^\s*#\s*include\s*[<"]([^">]+)[">])");
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    const std::string extension = entry.path().extension().string();
    if (extension != ".h" && extension != ".cpp" && extension != ".inc") continue;
    std::ifstream in(entry.path());
    std::string text;
    while (std::getline(in, text)) {
      std::smatch match;
      if (std::regex_search(text, match, line)) {
        found.push_back({fs::relative(entry.path(), source).generic_string(), match[1]});
      }
    }
  }
  return found;
}

TEST(Layering, NoFolderIncludesAHeaderFromALayerAboveIt) {
  const fs::path source = VEXILOR_SOURCE_DIR;
  std::vector<std::string> faults;
  std::size_t checked = 0;
  for (const Include& include : projectIncludes(source)) {
    const auto slash = include.header.find('/');
    if (slash == std::string::npos) continue;
    const std::string headerFolder = include.header.substr(0, slash);
    if (!kFolderLayers.contains(headerFolder)) continue;
    const std::string fileFolder = include.file.substr(0, include.file.find('/'));
    ASSERT_TRUE(kFolderLayers.contains(fileFolder)) << "unknown folder src/" << fileFolder;
    const Layer from = layerOf(fileFolder, include.file);
    const Layer to = layerOf(headerFolder, include.header);
    // An engine never includes its own folder's command.
    const bool fromEngine = from == Layer::Engines;
    if (!mayInclude(from, to) || (fromEngine && to == Layer::Commands)) {
      faults.push_back(include.file + " includes " + include.header);
    }
    ++checked;
  }
  EXPECT_GT(checked, 0u);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST(Layering, OnlyTheTerminalRendererSeesCurses) {
  const fs::path source = VEXILOR_SOURCE_DIR;
  for (const Include& include : projectIncludes(source)) {
    if (include.header.find("curses") == std::string::npos) continue;
    EXPECT_EQ(include.file, "console/terminal.cpp") << include.file << " includes " << include.header;
  }
}

}  // namespace
