#pragma once

#include <span>
#include <string>
#include <string_view>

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
  bool help = false;      // --help, -h
  bool version = false;   // --version
  TableEncodings encodings;  // --table-encoding, --table2-encoding
  TableFormats formats;      // --table-format, --table2-format
  std::string error;      // an option the program does not know
};
CommandLine parseArguments(std::span<const std::string> arguments);

// Draws the start-up screen on rows 1..19 and leaves the cursor at row 20.
void showStartupScreen(Program& program);
// Asks for the names the command line did not give.
void askForMissingNames(Program& program);
// Below the start-up screen, the encoding each table file got (nothing when
// every table is code page 437), and the dialect of each TFS file and why.
void showTableEncodings(Program& program);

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
