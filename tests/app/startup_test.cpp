/*
 * Drives program start from the typed command line to the first page or a fatal message. The
 * CommandLine tests feed splitCommandLine and parseArguments and compare the resulting names,
 * flags and error text, and one of them holds the help text and the manual page against the
 * parser. The startup tests queue keys on a ScriptedConsole before they start anything, because
 * the program reads its answers from that queue. They then inspect the return status, the message,
 * the screen cells and the number of keys left over.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/scripted_console.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::ScriptedConsole;
using testing::TempDir;

// A single command line is split at each blank and its letters become upper case. Leading blanks
// are skipped, but a second blank between names counts: "A  B" gives A, an empty table name, and B
// as the second table. A fourth word is dropped. The byte 0x84 comes through unchanged, so only
// the letters after it change.
TEST(CommandLine, SplitsIntoThreeNames) {
  struct Case {
    const char* line;
    const char* rom;
    const char* table;
    const char* table2;
  };
  const Case cases[] = {
      {"rom.gb tab.tbl", "ROM.GB", "TAB.TBL", ""},
      {"   a b c", "A", "B", "C"},
      {"A  B", "A", "", "B"},
      {"a b c d", "A", "B", "C"},
      {"a ", "A", "", ""},
      {"", "", "", ""},
      {"Dir/Rom.Gb t.tbl t2.tbl", "DIR/ROM.GB", "T.TBL", "T2.TBL"},
      {"\x84rom x", "\x84ROM", "X", ""},
  };
  for (const auto& c : cases) {
    CommandLineNames names = splitCommandLine(c.line);
    EXPECT_EQ(names.romFileName, c.rom) << c.line;
    EXPECT_EQ(names.tableFileName, c.table) << c.line;
    EXPECT_EQ(names.secondTableFileName, c.table2) << c.line;
  }
}

// Each argument is one name, as the shell split them, in the case typed.
// Every option name in a text: "--clip", "-h", not the "-8" of "UTF-8".
std::set<std::string> optionsIn(const std::string& text) {
  // Group 2 is the option itself; group 1 demands the start of the text or a character that is no
  // letter, digit or dash before it. In "UTF-8" the dash follows an F, so nothing matches. A match
  // ends before "=", so "--table-format=tfs" yields "--table-format".
  static const std::regex option(R"((^|[^-A-Za-z0-9])(--[a-z0-9][-a-z0-9]*|-[a-z][-a-z0-9]*))");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
    found.insert((*it)[2].str());
  return found;
}

// Takes the options listed in the help as the reference set, then holds the manual's synopsis, its
// options section, the usage text and the parser against it. An option added in one place and
// forgotten in another fails here.
TEST(CommandLine, HelpManualAndParserAgree) {
  const std::string help(kCommandLineHelp);
  // The usage runs to the first empty line: it may wrap.
  const std::string usage = help.substr(0, help.find("\n\n"));
  // Only lines that begin with two blanks and a dash count as list entries, so an option merely
  // mentioned inside a description does not enter the reference set.
  std::string items;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("  -")) items += line + "\n";
  std::string page = testing::readFileText(std::string(VEXILOR_SOURCE_DIR) + "/../doc/vexilor.1");
  // Undoes the manual's troff markup so that optionsIn can read it. In "\fB\-\-clip\fR" the dashes
  // are escaped, and the B of the font switch would stand right before them and block the match;
  // after both replacements "--clip" is left.
  page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
  // Both headings must be present in the page: with .SH SYNOPSIS missing, substr would get npos as
  // its start and throw.
  const std::string synopsis = page.substr(page.find(".SH SYNOPSIS"), page.find(".SH DESCRIPTION") - page.find(".SH SYNOPSIS"));
  const std::string options = page.substr(page.find(".SH OPTIONS"));

  std::set<std::string> listed = optionsIn(items);
  listed.erase("--");
  // Sets are compared whole, so an option that stands on one side alone fails whichever side it
  // is.
  EXPECT_EQ(optionsIn(synopsis), listed);
  for (const std::string& option : listed) {
    EXPECT_TRUE(optionsIn(options).contains(option)) << "vexilor(1) does not describe " << option;
    // Help and version are exempt from the usage text, and from the parser check below as well;
    // EachArgumentIsOneName covers their parsing.
    if (option == "-h" || option == "--help" || option == "--version") continue;
    EXPECT_TRUE(optionsIn(usage).contains(option)) << "the usage line lacks " << option;
    // Builds words the parser can accept for this option. Options that take a value get a valid
    // one, either joined with "=" or, for --journal-limit, as the next word; a bare
    // --table-format, for instance, would be reported as an error and not as known.
    std::vector<std::string> words{option == "--table-encoding" || option == "--table2-encoding"
                                       ? option + "=cp437"
                                       : option};
    if (option == "--journal-limit") words.push_back("1G");
    if (option == "--table-format" || option == "--table2-format") words.back() += "=tfs";
    EXPECT_EQ(parseArguments(words).error, "") << option;
  }
  EXPECT_EQ(parseArguments(std::vector<std::string>{"--no-such"}).error, "unknown option --no-such");

  // With --no-journal there is no undo; without it U undoes.
  EXPECT_FALSE(parseArguments(std::vector<std::string>{"--no-journal"}).journal);
  // Cuts out the help entry of --no-journal. This relies on --table-encoding coming after it in
  // the help; if the order changes, the slice covers the wrong text.
  const std::string noJournal = help.substr(help.find("  --no-journal"), help.find("  --table-encoding") - help.find("  --no-journal"));
  EXPECT_NE(noJournal.find("no undo"), std::string::npos) << noJournal;
  EXPECT_NE(noJournal.find("Without it, U undoes"), std::string::npos) << noJournal;
  EXPECT_EQ(noJournal.find("With it,"), std::string::npos) << noJournal;
}

// Unlike splitCommandLine, parseArguments gets words that are already separate, so blanks and case
// inside a name must survive. Options may stand between names without taking a name's place: "a
// --clip b" still gives a as the rom and b as the table. After "--" even "-h" is a name.
TEST(CommandLine, EachArgumentIsOneName) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    CommandLineNames names;
    // Defaults stand for a plain line without options or errors, so a row names its flags only as
    // far as the last one that differs.
    bool clip = false;
    bool help = false;
    bool version = false;
    const char* error = "";
  };
  const std::vector<Case> cases = {
      {"blanks stay inside a name", {"my rom.gb", "my table.tbl"}, {"my rom.gb", "my table.tbl", ""}},
      {"the case stays", {"Game.rom", "t.TBL", "T2.tbl"}, {"Game.rom", "t.TBL", "T2.tbl"}},
      {"an empty argument is an empty name", {"", "t.tbl"}, {"", "t.tbl", ""}},
      {"a fourth name is ignored", {"a", "b", "c", "d"}, {"a", "b", "c"}},
      {"no arguments", {}, {"", "", ""}},
      {"leading blanks stay", {" rom"}, {" rom", "", ""}},
      {"--clip anywhere", {"a", "--clip", "b"}, {"a", "b", ""}, true},
      {"-h is --help", {"-h"}, {"", "", ""}, false, true},
      {"--help after names", {"a", "--help"}, {"a", "", ""}, false, true},
      {"--version", {"--version"}, {"", "", ""}, false, false, true},
      {"an unknown option", {"-x", "a"}, {"a", "", ""}, false, false, false, "unknown option -x"},
      {"names after --", {"--", "-h", "--clip"}, {"-h", "--clip", ""}},
      {"a lone dash is a name", {"-"}, {"-", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = parseArguments(c.arguments);
    EXPECT_EQ(line.names.romFileName, c.names.romFileName);
    EXPECT_EQ(line.names.tableFileName, c.names.tableFileName);
    EXPECT_EQ(line.names.secondTableFileName, c.names.secondTableFileName);
    EXPECT_EQ(line.clipText, c.clip);
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.version, c.version);
    // An unknown option does not empty the names: "-x a" reports the error and still has a as the
    // rom.
    EXPECT_EQ(line.error, c.error);
  }
}

// K and M are binary units: 2M is 2 << 20, or 2097152 bytes, and 512K is 524288. A plain number
// counts bytes. A value that is no size, or a missing one, sets the error and leaves the limit at
// kJournalLimit.
TEST(Startup, JournalLimitTakesASizeAfterEqualsOrAsTheNextArgument) {
  struct Case {
    std::vector<std::string> arguments;
    std::int64_t limit;
    bool error;
  };
  const Case cases[] = {
      {{"rom", "--journal-limit", "2M"}, std::int64_t{2} << 20, false},
      {{"--journal-limit=512K", "rom"}, std::int64_t{512} << 10, false},
      {{"--journal-limit=1048576"}, 1048576, false},
      {{"rom"}, kJournalLimit, false},
      {{"--journal-limit", "lots"}, kJournalLimit, true},
      {{"--journal-limit"}, kJournalLimit, true},
  };
  for (const Case& c : cases) {
    const CommandLine line = parseArguments(c.arguments);
    EXPECT_EQ(line.journalLimit, c.limit) << c.arguments.back();
    EXPECT_EQ(!line.error.empty(), c.error) << c.arguments.back();
  }
}

// Names with blanks and of mixed case reach their files: the exact name first,
// another case only where no file has the name as typed.
TEST(Startup, NamesFromTheArgumentsOpenTheFilesTyped) {
  TempDir dir;
  // Each rom is filled with a letter of its own. Three names differ only in case, so the test
  // needs a file system that tells case apart; elsewhere they would be one file.
  testing::writeFile(dir.file("my rom.gb"), std::string(64, 'A'));
  testing::writeFile(dir.file("Game.rom"), std::string(64, 'B'));
  testing::writeFile(dir.file("game.rom"), std::string(64, 'C'));
  testing::writeFile(dir.file("GAME.ROM"), std::string(64, 'D'));
  testing::writeFile(dir.file("my table.tbl"), "41=A\r\n42=B\r\n43=C\r\n44=D\r\n");
  struct Case {
    std::string rom;
    char shown;  // the first page's first text character
  };
  const std::vector<Case> cases = {
      {"my rom.gb", 'A'}, {"Game.rom", 'B'}, {"game.rom", 'C'}, {"GAME.ROM", 'D'}, {"MY ROM.GB", 'A'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rom);
    ScriptedConsole console;
    // The key is queued before the run, since runProgram reads it from the console; q ends the
    // program with status 0.
    console.press(Key::character('q'));
    Program program(console);
    std::string message;
    const CommandLineNames names{dir.file(c.rom), dir.file("my table.tbl"), ""};
    EXPECT_EQ(runProgram(program, names, &message), 0) << message;
    // The name stays as typed even where another case was opened: "MY ROM.GB" reaches the file "my
    // rom.gb", yet romFileName keeps the capitals.
    EXPECT_EQ(program.romFileName, dir.file(c.rom));
  }
  // Several names of other cases and none as typed: which one is meant is not guessed.
  ScriptedConsole console;
  // This key answers the request for a key that follows a fatal message.
  console.press(Key::character('x'));
  Program program(console);
  std::string message;
  EXPECT_EQ(runProgram(program, CommandLineNames{dir.file("gAME.rom"), dir.file("my table.tbl"), ""}, &message), 1);
  // rfind with start 0 can match only at the very beginning, so comparing it with 0 is a prefix
  // test; the same form is used for screen rows below.
  EXPECT_EQ(message.rfind("Ambiguous file name in openRom (" + dir.file("gAME.rom") + ": ", 0), 0u) << message;
  // The candidates come in byte order, where capitals sort before small letters: GAME.ROM,
  // Game.rom, game.rom. The order does not depend on how the directory lists them.
  EXPECT_NE(message.find(dir.file("GAME.ROM") + ", " + dir.file("Game.rom") + ", " + dir.file("game.rom")),
            std::string::npos)
      << message;
}

// Rows and columns count from 1 on a screen 80 columns wide. The author's addresses are set before
// the screen is drawn, because their lengths decide where the text begins.
TEST(StartupScreen, RowsAndColours) {
  ScriptedConsole console;
  Program program(console);
  program.author.webAddress = "www.example.org";
  program.author.mailAddress = "me@example.org";
  showStartupScreen(program);
  const Screen& s = console.screen();
  EXPECT_EQ(s.rowText(1), "       Willkommen bei Vexilor 1.0, der deutschen Version von Plomex 0.98!       ");
  EXPECT_EQ(s.cellAt(1, 8).foreground, 9);
  EXPECT_EQ(s.rowText(2), std::string(80, '-'));
  EXPECT_EQ(s.cellAt(2, 1).foreground, 12);
  // The text ends at the right edge: 53 blanks plus 27 characters make 80. The mail address below
  // does the same with 66 and 14.
  EXPECT_EQ(s.rowText(3), std::string(53, ' ') + "by Wexa...  www.example.org");
  EXPECT_EQ(s.rowText(4), std::string(66, ' ') + "me@example.org");
  EXPECT_EQ(s.cellAt(4, 80).foreground, 15);
  EXPECT_EQ(s.rowText(7).rfind("Um Vexilor nutzen zu können, brauchst du zuerst eine Table-File, die dem", 0), 0u);
  EXPECT_EQ(s.cellAt(7, 1).foreground, 4);
  EXPECT_EQ(s.rowText(11).substr(0, 41), ">  C:\\Vexilor\\pokemon.gb      (ROM-Datei)");
  EXPECT_EQ(s.cellAt(11, 1).foreground, 3);
  EXPECT_EQ(s.rowText(14).rfind("Achtung: Die Dateinamen sollten nicht länger, als 8 Zeichen lang sein!", 0), 0u);
  EXPECT_EQ(s.rowText(16), "Auf Wunsch kannst du auch eine zweite Table-File angeben, wobei du dann mit der ");
  EXPECT_EQ(s.rowText(17).substr(0, 40), "Tab.-Taste hin und her wechseln kannst. ");
  EXPECT_EQ(s.cellAt(16, 1).foreground, 4);
  // The cursor is left at the start of row 20, which is where askForMissingNames puts its first
  // prompt.
  EXPECT_EQ(s.cursorRow(), 20);
  EXPECT_EQ(s.cursorColumn(), 1);
  EXPECT_EQ(s.foreground(), PcColour::White);
}

// One run of the prompts: what was given on the command line, the lines typed in answer, and how
// certain screen rows must begin afterwards.
struct PromptCase {
  const char* name;
  const char* commandLine;
  std::vector<std::string> answers;
  std::vector<std::pair<int, std::string>> rows;  // row, its start
};

TEST(StartupScreen, AsksOnlyForMissingNames) {
  // Each of the three prompts is 43 characters wide, for example 10 for "ROM-Datei:" plus 33
  // blanks, so the answers line up from column 44.
  const std::string romPrompt = "ROM-Datei:" + std::string(33, ' ');
  const std::string tablePrompt = "Deine Table-File:" + std::string(26, ' ');
  const std::string secondPrompt = "Deine 2. Table-File (ENTER, falls keine):  ";
  // A missing second table is asked for only along with the first: with "r t" row 20 stays blank.
  // With "r" alone, two prompts appear and the empty answer means no second table.
  const PromptCase cases[] = {
      {"all three names", "r t u", {}, {{20, std::string(80, ' ')}}},
      {"rom and table", "r t", {}, {{20, std::string(80, ' ')}}},
      {"only the rom", "r", {"tab.tbl", ""}, {{20, tablePrompt + "tab.tbl"}, {21, secondPrompt}, {22, "   "}}},
      {"none", "", {"rom.gb", "t", "u"}, {{20, romPrompt + "rom.gb"}, {21, tablePrompt + "t"}, {22, secondPrompt + "u"}}},
  };
  for (const auto& c : cases) {
    ScriptedConsole console;
    for (const auto& answer : c.answers) console.typeLine(answer);
    Program program(console);
    CommandLineNames names = splitCommandLine(c.commandLine);
    program.romFileName = names.romFileName;
    program.tableFileName = names.tableFileName;
    program.secondTableFileName = names.secondTableFileName;
    // The screen has to be drawn first, as it sets the cursor row from which the prompts run down.
    showStartupScreen(program);
    askForMissingNames(program);
    // Nothing left in the queue shows that each scripted answer met a prompt.
    EXPECT_EQ(console.keysLeft(), 0u) << c.name;
    for (const auto& [row, start] : c.rows)
      EXPECT_EQ(console.screen().rowText(row).substr(0, start.size()), start) << c.name << " row " << row;
    // Holds for the case with no names at all, where "rom.gb" must not turn into the capitals that
    // splitCommandLine would make.
    if (!c.answers.empty() && std::string(c.commandLine).empty()) {
      EXPECT_EQ(program.romFileName, "rom.gb");  // typed names keep their case
      EXPECT_EQ(program.secondTableFileName, "u");
    }
  }
}

// The rom exists, so the failure comes from the table alone. The names go in through the prompts,
// because the command line is empty.
TEST(Startup, MissingTableFileIsFatal) {
  TempDir dir;
  testing::writeFile(dir.file("rom.bin"), "ROM");
  ScriptedConsole console;
  console.typeLine(dir.file("rom.bin"));
  console.typeLine(dir.file("nothere.tbl"));
  console.typeLine("");
  console.press(Key::character('x'));  // the key that returns to the system
  Program program(console);
  std::string message;
  EXPECT_NE(runProgram(program, "", &message), 0);
  EXPECT_NE(message.find("File not found"), std::string::npos) << message;
  // The final x is gone too, so the program did wait for a key before it returned.
  EXPECT_EQ(console.keysLeft(), 0u);
  // The message follows the prompts on a row of its own, the request for a key below it.
  const Screen& s = console.screen();
  int messageRow = 0;
  for (int r = 1; r <= 24; ++r)
    if (s.rowText(r).rfind("File not found in loadTables", 0) == 0) messageRow = r;
  // Stops the test when the message was not found (0) or stands on row 1, since the next check
  // reads the row above.
  ASSERT_GT(messageRow, 1);
  EXPECT_EQ(s.rowText(messageRow - 1).rfind("Deine 2. Table-File", 0), 0u);
  EXPECT_EQ(s.rowText(messageRow + 1).rfind("Hit any key to return to system", 0), 0u);
}

// No rom file is created here either, yet the message must be about the empty table name and not
// about a file that was not found.
TEST(Startup, EmptyTableNameIsABadFileName) {
  ScriptedConsole console;
  console.typeLine("rom");
  console.typeLine("");
  console.typeLine("");
  console.press(Key::character(' '));
  Program program(console);
  std::string message;
  EXPECT_NE(runProgram(program, "", &message), 0);
  EXPECT_EQ(message.rfind("Bad file name", 0), 0u) << message;
}

}  // namespace
}  // namespace vexilor
