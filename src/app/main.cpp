/*
 * Settles everything that needs no terminal first (mistakes, help, version, redirected streams),
 * then copies the parsed options into the program and runs it on a terminal console. The exit
 * status is 2 for a usage mistake or missing terminal, otherwise what the run returns.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/key_table.h"
#include "app/startup.h"
#include "console/terminal.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const vexilor::CommandLine line = vexilor::parseArguments(arguments);
  if (!line.error.empty()) {
    std::cerr << "vexilor: " << line.error << "\n\n" << vexilor::kCommandLineHelp;
    return 2;
  }
  if (line.help) {
    std::cout << vexilor::kCommandLineHelp << "\nKeys (letters in either case):\n" << vexilor::keyHelpText();
    return 0;
  }
  if (line.version) {
    std::cout << "vexilor 1.0\n";
    return 0;
  }
  if (!vexilor::standardStreamsAreTerminals()) {
    std::cerr << "vexilor: standard input and output must be a terminal\n";
    return 2;
  }
  std::string fatalMessage;
  int status = 0;
  {
    // The program refers to the terminal, so it is declared second and destroyed first. The fatal
    // message waits until the block has closed, when the terminal is restored.
    auto terminal = vexilor::TerminalConsole::create();
    vexilor::Program program(*terminal);
    program.clipText = line.clipText;
    program.journalWanted = line.journal;
    program.journalLimit = line.journalLimit;
    program.tableEncodings = line.encodings;
    program.tableFormats = line.formats;
    status = vexilor::runProgram(program, line.names, &fatalMessage);
    terminal->restore();
  }
  if (!fatalMessage.empty()) std::cerr << "vexilor: " << fatalMessage << "\n";
  return status;
}
