#pragma once

#include <cstdint>
#include <filesystem>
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

// The bytes of a text, one for each char.
std::vector<std::uint8_t> bytesOf(std::string_view text);

std::string realdataPath(std::string_view relative);
std::string demoPath(std::string_view relative);
// The demo ROM and its table, shipped with the program.
std::vector<std::uint8_t> demoRom();
std::string demoTable();

}  // namespace vexilor::testing
