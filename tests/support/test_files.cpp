/*
 * Gives tests their files: a scratch folder that removes itself, whole-file reads and writes in
 * binary mode, CR LF text, and paths to demo and real data. A file that cannot be opened throws
 * std::runtime_error, so a broken set-up stops the test instead of passing it empty data.
 */
#include "support/test_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace vexilor::testing {

TempDir::TempDir() {
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("vexilor-test-" + std::to_string(seed()) + "-" + std::to_string(attempt));
    // create_directory returns false when the folder already exists, so a name in use leads to
    // another try and no two live objects share a folder.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // Errors go into a code because an exception leaving a destructor would end the program.
  std::error_code ignored;
  // Gives the owner access back first, since a test may have taken it away and removal would then
  // fail. Only the folder itself is changed, not its contents.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Stream buffer iterators take each byte as it is; formatted reading would skip white space.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readFileText(const std::string& path) {
  auto bytes = readFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

std::string crlfLines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::string realdataDir() {
  const char* chosen = std::getenv("VEXILOR_REALDATA_DIR");
  // A variable set to an empty text counts as unset.
  return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : std::string(VEXILOR_DEFAULT_REALDATA_DIR);
}

std::string missingRealdata() {
  const std::string dir = realdataDir();
  std::error_code ignored;
  // An empty result means the folder is there; a failed lookup counts as missing instead of
  // throwing.
  if (std::filesystem::is_directory(dir, ignored)) return {};
  return "the real test inputs are missing: no folder " + dir + " (set VEXILOR_REALDATA_DIR)";
}

std::string realdataPath(std::string_view relative) { return realdataDir() + "/" + std::string(relative); }

std::string demoPath(std::string_view relative) {
  return std::string(VEXILOR_DEMO_DIR) + "/" + std::string(relative);
}

// Keys are bare file names, and subfolders are left out. The map sorts them, so comparing two
// folders does not depend on listing order.
std::map<std::string, std::vector<std::uint8_t>> folderFiles(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = readFileBytes(entry.path().string());
  return files;
}

std::vector<std::uint8_t> demoRom() { return readFileBytes(demoPath("DEMO.ROM")); }
std::string demoTable() { return readFileText(demoPath("DEMO.TBL")); }

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace vexilor::testing
