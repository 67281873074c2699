#pragma once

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

// Draws the start-up screen on rows 1..19 and leaves the cursor at row 20.
void showStartupScreen(Program& program);
// Asks for the names the command line did not give.
void askForMissingNames(Program& program);

// Opens the ROM's journal (or a temporary one when journalWanted is off),
// which puts back what an interrupted write left; its message goes to row 25.
void openJournal(Program& program);

// The whole run: start values, start-up screen, prompts, tables, ROM, viewer.
// A fatal error shows its screen and waits for a key. Returns the exit status;
// fatalMessage receives the fatal error's text, if there was one.
int runProgram(Program& program, std::string_view commandLine, std::string* fatalMessage = nullptr);

}  // namespace vexilor
