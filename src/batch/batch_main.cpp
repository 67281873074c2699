/*
 * Runs the batch program on the process's arguments and streams, returning runBatch's result as
 * exit status.
 */
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "batch/batch.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vexilor::runBatch(args, std::cout, std::cerr, ::isatty(2) == 1);
}
