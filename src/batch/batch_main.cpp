/*
 * Hands the command line, without the program's name, to runBatch and exits with its result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "console/files.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vexilor::runBatch(args, std::cout, std::cerr, vexilor::standardErrorIsTerminal());
}
