#pragma once

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch.h"

namespace vexilor::testing {

struct BatchResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs one vexilor-batch command line in this process.
inline BatchResult runBatchWords(const std::vector<std::string>& words, bool errIsTerminal = false) {
  std::ostringstream out;
  std::ostringstream err;
  BatchResult result;
  result.status = runBatch(words, out, err, errIsTerminal);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// Makes a folder the current one until the end of the scope: insert presets name
// their files relative to it.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~CurrentFolder() { std::filesystem::current_path(previous_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace vexilor::testing
