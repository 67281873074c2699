/*
 * Reads the #include lines of the source tree as text and checks them against the architecture.
 * projectIncludes collects pairs of file and header, which the tests then judge by folder: by
 * layer through mayInclude, by circles through folderGraph and findCycle, and by which files may
 * reach system or curses headers. Offending includes are gathered or reported one by one, so a
 * single run shows more than the first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bottom to top. A file may include headers of its own layer and the ones below.
enum class Layer { Console, Tables, Engines, Program, Widgets, Commands, App, Batch };

// Each folder is one layer; the engines share theirs and must not form a circle.
const std::map<std::string, Layer> kFolderLayers = {
    {"console", Layer::Console},   {"tables", Layer::Tables},   {"journal", Layer::Engines},
    {"insert", Layer::Engines},    {"dump", Layer::Engines},    {"search", Layer::Engines},
    {"script", Layer::Engines},    {"program", Layer::Program}, {"widgets", Layer::Widgets},
    {"commands", Layer::Commands}, {"app", Layer::App},         {"batch", Layer::Batch},
};

// Layers compare by their order in the enum, so Widgets may include Console but not Commands.
// Reordering the enumerators changes the rules.
bool mayInclude(Layer from, Layer to) {
  // The batch tool stands on the engines alone, never on the screen's layers.
  if (from == Layer::Batch) return to <= Layer::Engines || to == Layer::Batch;
  if (to == Layer::Batch) return false;
  return to <= from;
}

// The file is a path relative to the source folder; the header is the text between the quotes or
// angle brackets, exactly as written.
struct Include {
  std::string file;
  std::string header;
};

std::vector<Include> projectIncludes(const fs::path& source) {
  std::vector<Include> found;
  // The # must be the first thing on the line after blanks, so an include behind // does not
  // count.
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
        // generic_string writes forward slashes on any platform, which the callers need when they
        // cut the folder off at the first '/'.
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
    // Headers without a folder, such as <string>, say nothing about layers. Those with a folder
    // that is not in the table, such as sys/stat.h, are passed over just below.
    if (slash == std::string::npos) continue;
    const std::string headerFolder = include.header.substr(0, slash);
    if (!kFolderLayers.contains(headerFolder)) continue;
    const std::string fileFolder = include.file.substr(0, include.file.find('/'));
    // A new source folder must be entered in kFolderLayers as soon as it includes a header from a
    // known one; otherwise the test stops here.
    ASSERT_TRUE(kFolderLayers.contains(fileFolder)) << "unknown folder src/" << fileFolder;
    if (!mayInclude(kFolderLayers.at(fileFolder), kFolderLayers.at(headerFolder))) {
      faults.push_back(include.file + " includes " + include.header);
    }
    ++checked;
  }
  // Without this, a wrong path or a pattern that matches nothing would let the test pass with no
  // include examined.
  EXPECT_GT(checked, 0u);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// The folders' include graph, without a folder's includes of itself.
std::map<std::string, std::set<std::string>> folderGraph(const std::vector<Include>& includes) {
  std::map<std::string, std::set<std::string>> graph;
  for (const Include& include : includes) {
    const auto slash = include.header.find('/');
    if (slash == std::string::npos) continue;
    const std::string to = include.header.substr(0, slash);
    const std::string from = include.file.substr(0, include.file.find('/'));
    if (kFolderLayers.contains(to) && from != to) graph[from].insert(to);
  }
  return graph;
}

// A circle through the graph as "a -> b -> a", or empty when there is none.
std::string findCycle(const std::map<std::string, std::set<std::string>>& graph) {
  // None comes first because marks[next] creates a missing entry with the value zero, and that has
  // to mean unvisited.
  enum class Mark { None, OnPath, Done };
  std::map<std::string, Mark> marks;
  std::vector<std::string> path;
  std::string cycle;
  // Depth-first search: path holds the folders from the start to the current one, and meeting one
  // of them again closes a circle. It is a std::function so that the lambda can call itself by
  // name.
  std::function<bool(const std::string&)> visit = [&](const std::string& folder) {
    marks[folder] = Mark::OnPath;
    path.push_back(folder);
    if (const auto edges = graph.find(folder); edges != graph.end()) {
      for (const std::string& next : edges->second) {
        if (marks[next] == Mark::OnPath) {
          // The circle begins where next stands in the path, not at the path's start: x -> a -> b
          // -> a is reported as "a -> b -> a".
          const auto start = std::find(path.begin(), path.end(), next);
          for (auto it = start; it != path.end(); ++it) cycle += *it + " -> ";
          cycle += next;
          return true;
        }
        if (marks[next] == Mark::None && visit(next)) return true;
      }
    }
    path.pop_back();
    // Nothing reachable from a finished folder leads into a circle, so later visits skip it.
    marks[folder] = Mark::Done;
    return false;
  };
  for (const auto& [folder, edges] : graph) {
    if (marks[folder] == Mark::None && visit(folder)) return cycle;
  }
  return "";
}

// The engines share one layer, so mayInclude accepts two of them including each other; only this
// test catches that.
TEST(Layering, TheFoldersFormNoCircle) {
  EXPECT_EQ(findCycle(folderGraph(projectIncludes(VEXILOR_SOURCE_DIR))), "");
  // The check itself finds a planted circle.
  EXPECT_EQ(findCycle({{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}), "a -> b -> c -> a");
}

bool isSystemHeader(const std::string& header) {
  // Names are compared whole, so "console/files.h" is no match; headers under sys/ are caught by
  // their prefix.
  static const std::set<std::string> kSystemHeaders = {
      "unistd.h", "fcntl.h", "filesystem", "dirent.h", "poll.h", "termios.h", "signal.h", "csignal",
  };
  return kSystemHeaders.contains(header) || header.starts_with("sys/");
}

TEST(Layering, OnlyTheConsoleTalksToTheSystem) {
  std::vector<std::string> faults;
  for (const Include& include : projectIncludes(VEXILOR_SOURCE_DIR)) {
    if (!isSystemHeader(include.header) || include.file.starts_with("console/")) continue;
    faults.push_back(include.file + " includes <" + include.header + ">");
  }
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  EXPECT_TRUE(isSystemHeader("sys/stat.h"));
  EXPECT_FALSE(isSystemHeader("console/files.h"));
}

TEST(Layering, OnlyTheTerminalRendererSeesCurses) {
  const fs::path source = VEXILOR_SOURCE_DIR;
  for (const Include& include : projectIncludes(source)) {
    // Searching for part of the name finds curses.h as well as ncurses.h.
    if (include.header.find("curses") == std::string::npos) continue;
    EXPECT_EQ(include.file, "console/terminal.cpp") << include.file << " includes " << include.header;
  }
}

}  // namespace
