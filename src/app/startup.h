#pragma once

#include <span>
#include <string>
#include <string_view>

#include "console/file_lock.h"
#include "program/program.h"

namespace vexilor {

struct CommandLineNames {
  std::string romFileName;
  std::string tableFileName;
  std::string secondTableFileName;
};

// Splits the command line (the text after the program's name) into the three
// names: leading blanks removed, a..z upper-cased, words split at single blanks.
CommandLineNames splitCommandLine(std::string_view commandLine);

// What the program's arguments ask for. Each argument is one name as the shell
// gave it (blanks inside a name stay, an empty argument is an empty name), in the
// order ROM, table, second table; further names are ignored. Options may stand
// anywhere before "--", after which every argument is a name.
struct CommandLine {
  CommandLineNames names;
  bool clipText = false;  // --clip
  bool journal = true;    // off with --no-journal
  std::int64_t journalLimit = kJournalLimit;  // --journal-limit SIZE
  bool help = false;      // --help, -h
  bool version = false;   // --version
  TableEncodings encodings;  // --table-encoding, --table2-encoding
  TableFormats formats;      // --table-format, --table2-format
  std::string error;      // an option the program does not know
};
CommandLine parseArguments(std::span<const std::string> arguments);

// The usage and the options, as --help shows them.
inline constexpr std::string_view kCommandLineHelp =
    "Usage: vexilor [--clip] [--no-journal] [--journal-limit SIZE] [--table-encoding=E] [--table2-encoding=E]\n"
    "               [--table-format=F] [--table2-format=F] [ROM [TABLE [TABLE2]]]\n"
    "\n"
    "Shows the ROM as hex beside its text decoded through the table file, and\n"
    "searches, jumps, replaces, dumps and inserts text. Names that are not given\n"
    "are asked for on the start-up screen. Each argument is one name (quote names\n"
    "with blanks); a name is found whatever its case when no file has it exactly.\n"
    "\n"
    "  --clip       cut each page row's text before column 80 (» marks the cut)\n"
    "               instead of letting long table texts wrap onto the next rows\n"
    "  --no-journal keep no journal beside the ROM (ROM.vxj): no undo, no redo;\n"
    "               writes still go whole or nothing. Without it, U undoes the\n"
    "               last change, also after a restart, Ctrl-R redoes, and an\n"
    "               interrupted write is put back at the next start\n"
    "  --journal-limit SIZE\n"
    "               the journal's cap (default 1G, and at most 1000 entries):\n"
    "               past it the oldest entries are dropped (K, M, G allowed)\n"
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

// Draws the start-up screen on rows 1..19 and leaves the cursor at row 20.
void showStartupScreen(Program& program);
// Asks for the names the command line did not give.
void askForMissingNames(Program& program);
// Below the start-up screen, the encoding each table file got (nothing when
// every table is code page 437), and the dialect of each TFS file and why.
void showTableEncodings(Program& program);

// Takes the ROM's writer lock; when another Vexilor holds it the ROM opens
// read-only (romInUse) and row 25 says so.
std::unique_ptr<FileLock> lockRom(Program& program);

// Opens the ROM's journal (or a temporary one when journalWanted is off),
// which puts back what an interrupted write left; its message goes to row 25.
void openJournal(Program& program);

// The whole run: start values, start-up screen, prompts, tables, ROM, viewer.
// A fatal error shows its screen and waits for a key. Returns the exit status;
// fatalMessage receives the fatal error's text, if there was one.
int runProgram(Program& program, std::string_view commandLine, std::string* fatalMessage = nullptr);
// The same with the names already taken from the arguments.
int runProgram(Program& program, const CommandLineNames& names, std::string* fatalMessage = nullptr);

}  // namespace vexilor
