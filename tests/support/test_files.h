#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexilor::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void writeFile(const std::string& path, std::string_view bytes);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readFileBytes(const std::string& path);
std::string readFileText(const std::string& path);
// Joins lines with CR LF after each, as table files are written.
std::string crlfLines(std::initializer_list<std::string_view> lines);
std::string crlfLines(const std::vector<std::string>& lines);

// Every file of a folder (not its subfolders) with its bytes, by name.
std::map<std::string, std::vector<std::uint8_t>> folderFiles(const std::filesystem::path& folder);

// The bytes of a text, one for each char.
std::vector<std::uint8_t> bytesOf(std::string_view text);

// The real table files and ROMs: the folder $VEXILOR_REALDATA_DIR names, else
// ../shared/realdata beside the source tree. A user's clone has neither, so the
// tests that read them skip (VEXILOR_NEED_REALDATA); CI sets the variable.
std::string realdataDir();
// Empty when the folder is there, else one line naming the missing folder.
std::string missingRealdata();
std::string realdataPath(std::string_view relative);
std::string demoPath(std::string_view relative);
// The demo ROM and its table, shipped with the program.
std::vector<std::uint8_t> demoRom();
std::string demoTable();

}  // namespace vexilor::testing

// Skips the current test when the real inputs are not there.
#define VEXILOR_NEED_REALDATA()                                                 \
  do {                                                                          \
    const std::string vexilorMissing = ::vexilor::testing::missingRealdata(); \
    if (!vexilorMissing.empty()) GTEST_SKIP() << vexilorMissing;                \
  } while (false)
