#include <iostream>
#include <string>

#include "app/startup.h"
#include "console/terminal.h"

namespace {

constexpr const char* kUsage =
    "Usage: vexilor [--no-journal] [ROM [TABLE [TABLE2]]]\n"
    "\n"
    "Shows the ROM as hex beside its text decoded through the table file, and\n"
    "searches, jumps, replaces, dumps and inserts text. Names that are not given\n"
    "are asked for on the start-up screen. Names on the command line are taken in\n"
    "capitals and found whatever their case.\n"
    "\n"
    "Every change is recorded first in a journal beside the ROM (ROM.vxj): an\n"
    "interrupted write is put back at the next start, U undoes the last change\n"
    "(also after a restart) and Ctrl-R redoes it.\n"
    "\n"
    "  --no-journal  keep no journal (no undo; writes stay whole or nothing)\n"
    "  --help        show this text\n"
    "  --version     show the version\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "vexilor 1.0\n";
    return 0;
  }
  if (!vexilor::standardStreamsAreTerminals()) {
    std::cerr << "vexilor: standard input and output must be a terminal\n";
    return 2;
  }
  std::string commandLine;
  bool journalWanted = true;
  int words = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-journal") {
      journalWanted = false;
      continue;
    }
    if (words++ > 0) commandLine += ' ';
    commandLine += argv[i];
  }
  std::string fatalMessage;
  int status = 0;
  {
    auto terminal = vexilor::TerminalConsole::create();
    vexilor::Program program(*terminal);
    program.journalWanted = journalWanted;
    status = vexilor::runProgram(program, commandLine, &fatalMessage);
    terminal->restore();
  }
  if (!fatalMessage.empty()) std::cerr << "vexilor: " << fatalMessage << "\n";
  return status;
}
