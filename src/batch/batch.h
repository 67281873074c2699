#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vexilor {

// Exit statuses of vexilor-batch.
inline constexpr int kBatchSuccess = 0;
inline constexpr int kBatchRefused = 1;  // refused, nothing found, a problem reported or a file error
inline constexpr int kBatchUsage = 2;

// Runs one vexilor-batch command line (the words after the program's name).
// Results go to out, messages to err; a progress bar is drawn on err only when
// errIsTerminal says it is one. Returns the exit status.
int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal = false);

}  // namespace vexilor
