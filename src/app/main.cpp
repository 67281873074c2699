#include <iostream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "console/terminal.h"

namespace {

constexpr const char* kUsage =
    "Usage: vexilor [--clip] [--no-journal] [--table-encoding=E] [--table2-encoding=E]\n"
    "               [--table-format=F] [--table2-format=F] [ROM [TABLE [TABLE2]]]\n"
    "\n"
    "Shows the ROM as hex beside its text decoded through the table file, and\n"
    "searches, jumps, replaces, dumps and inserts text. Names that are not given\n"
    "are asked for on the start-up screen. Each argument is one name (quote names\n"
    "with blanks); a name is found whatever its case when no file has it exactly.\n"
    "\n"
    "  --clip       cut each page row's text before column 80 (» marks the cut)\n"
    "               instead of letting long table texts wrap onto the next rows\n"
    "  --no-journal keep no journal beside the ROM (ROM.vxj): no undo; writes\n"
    "               still go whole or nothing. With it, U undoes the last change,\n"
    "               also after a restart, Ctrl-R redoes, and an interrupted write\n"
    "               is put back at the next start\n"
    "  --table-encoding=E\n"
    "               the encoding of TABLE's texts: cp437, utf-8 or shift-jis\n"
    "               (without it: utf-8 for a file with a UTF-8 byte order mark\n"
    "               or UTF-8 characters, else cp437)\n"
    "  --table2-encoding=E\n"
    "               the same for TABLE2\n"
    "  --table-format=F\n"
    "               the dialect of TABLE: tfs (Table File Standard, as Atlas,\n"
    "               Cartographer and abcde read it) or classic (without it: tfs\n"
    "               for a file with a line only TFS reads and none only classic\n"
    "               knows, else classic)\n"
    "  --table2-format=F\n"
    "               the same for TABLE2\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n"
    "  --           the arguments after it are names, even if they start with -\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const vexilor::CommandLine line = vexilor::parseArguments(arguments);
  if (!line.error.empty()) {
    std::cerr << "vexilor: " << line.error << "\n\n" << kUsage;
    return 2;
  }
  if (line.help) {
    std::cout << kUsage;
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
    auto terminal = vexilor::TerminalConsole::create();
    vexilor::Program program(*terminal);
    program.clipText = line.clipText;
    program.journalWanted = line.journal;
    program.tableEncodings = line.encodings;
    program.tableFormats = line.formats;
    status = vexilor::runProgram(program, line.names, &fatalMessage);
    terminal->restore();
  }
  if (!fatalMessage.empty()) std::cerr << "vexilor: " << fatalMessage << "\n";
  return status;
}
