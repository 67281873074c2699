#include <iostream>
#include <string>
#include <vector>

#include "app/encoding_options.h"
#include "app/startup.h"
#include "console/terminal.h"

namespace {

constexpr const char* kUsage =
    "Usage: vexilor [--table-encoding=E] [--table2-encoding=E] [ROM [TABLE [TABLE2]]]\n"
    "\n"
    "Shows the ROM as hex beside its text decoded through the table file, and\n"
    "searches, jumps, replaces, dumps and inserts text. Names that are not given\n"
    "are asked for on the start-up screen. Names on the command line are taken in\n"
    "capitals and found whatever their case.\n"
    "\n"
    "  --table-encoding=E   the encoding of TABLE's texts: cp437, utf-8 or\n"
    "                       shift-jis (without it: utf-8 for a file with a UTF-8\n"
    "                       byte order mark or UTF-8 characters, else cp437)\n"
    "  --table2-encoding=E  the same for TABLE2\n"
    "  --help               show this text\n"
    "  --version            show the version\n";

}  // namespace

int main(int argc, char** argv) {
  const vexilor::EncodingOptions options = vexilor::takeEncodingOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.error.empty()) {
    std::cerr << "vexilor: " << options.error << "\nRun 'vexilor --help' for the options.\n";
    return 2;
  }
  const std::vector<std::string>& words = options.words;
  if (words.size() == 1 && words[0] == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (words.size() == 1 && words[0] == "--version") {
    std::cout << "vexilor 1.0\n";
    return 0;
  }
  if (!vexilor::standardStreamsAreTerminals()) {
    std::cerr << "vexilor: standard input and output must be a terminal\n";
    return 2;
  }
  std::string commandLine;
  for (const std::string& word : words) {
    if (&word != &words.front()) commandLine += ' ';
    commandLine += word;
  }
  std::string fatalMessage;
  int status = 0;
  {
    auto terminal = vexilor::TerminalConsole::create();
    vexilor::Program program(*terminal);
    program.tableEncodings = options.encodings;
    status = vexilor::runProgram(program, commandLine, &fatalMessage);
    terminal->restore();
  }
  if (!fatalMessage.empty()) std::cerr << "vexilor: " << fatalMessage << "\n";
  return status;
}
