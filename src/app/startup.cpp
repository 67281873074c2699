/*
 * Turns the command line into names and options and takes a session from the welcome screen to the
 * key loop. The names end up in the program, where prompts fill the gaps; the lock, the journal,
 * the tables and the ROM then follow in that order, each step relying on the one before. Whether
 * the ROM is in use is noted while locking and decides which kind of journal is opened. A fatal
 * error from any of these steps ends in one place, which shows it and turns it into an exit
 * status.
 */
#include "app/startup.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <optional>
#include <vector>

#include "app/encoding_options.h"
#include "app/main_loop.h"
#include "console/cp437.h"
#include "console/fatal_screen.h"
#include "console/file_lock.h"
#include "console/files.h"
#include "console/shown_text.h"
#include "widgets/line_input.h"
#include "tables/table_set.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

// Pads by bytes, so the text must already have one byte per column: 30 bytes get 50 blanks on an
// 80-column row. Text that fills the row or overruns it comes back unchanged.
std::string rightAligned(const std::string& text) {
  if (text.size() >= static_cast<std::size_t>(Screen::kColumns)) return text;
  return std::string(Screen::kColumns - text.size(), ' ') + text;
}

// A null text marks a row whose content is known only at run time; showStartupScreen fills it in
// by its index.
struct StartupLine {
  std::optional<PcColour> foreground;  // none keeps the colour in force
  const char* text;
};

}  // namespace

// Leading blanks are dropped and ASCII letters turned to upper case, but two blanks in a row
// enclose an empty word: "a.gb  b.tbl" gives the ROM A.GB, no table, and B.TBL as the second
// table. Words after the third are ignored.
CommandLineNames splitCommandLine(std::string_view commandLine) {
  std::size_t first = commandLine.find_first_not_of(' ');
  std::string text(first == std::string_view::npos ? std::string_view() : commandLine.substr(first));
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');

  // Each word ends at the next single blank; a word past the end is empty.
  auto wordFrom = [&](std::size_t start, std::size_t& next) {
    // After the last word, next is one past the text's size, where substr would throw. A start
    // equal to the size is still valid and yields an empty word.
    if (start > text.size()) {
      next = start + 1;
      return std::string();
    }
    std::size_t blank = text.find(' ', start);
    if (blank == std::string::npos) blank = text.size();
    next = blank + 1;
    return text.substr(start, blank - start);
  };
  CommandLineNames names;
  std::size_t next = 0;
  names.romFileName = wordFrom(0, next);
  // The start is passed by value, so next can be both the input and the output of the same call.
  names.tableFileName = wordFrom(next, next);
  names.secondTableFileName = wordFrom(next, next);
  return names;
}

// Unlike splitCommandLine, this keeps the names' case and takes each argument whole, blanks
// included. Parsing goes on after a mistake, but only the first one is kept in line.error.
CommandLine parseArguments(std::span<const std::string> arguments) {
  CommandLine line;
  std::vector<std::string> names;
  bool optionsEnded = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    // A lone "-" is a name, not an option, and after "--" every argument is a name, even one that
    // starts with a dash.
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        optionsEnded = true;
      } else if (auto last = takeEncodingOption(arguments, at, line.encodings, line.error)) {
        // Moves to the option's last word, so a value given as a separate word isn't read again as
        // a file name.
        at = *last;
      } else if (auto formatLast = takeFormatOption(arguments, at, line.formats, line.error)) {
        at = *formatLast;
      } else if (argument == "--help" || argument == "-h") {
        line.help = true;
      } else if (argument == "--version") {
        line.version = true;
      } else if (argument == "--clip") {
        line.clipText = true;
      } else if (argument == "--no-journal") {
        line.journal = false;
      } else if (argument == "--journal-limit" || argument.starts_with("--journal-limit=")) {
        std::optional<std::string> value;
        // "--journal-limit" has 15 characters; anything longer has '=' at index 15 and its value
        // from 16 on. A missing value and one that can't be parsed end in the same message.
        if (argument.size() > 15) {
          value = argument.substr(16);
        } else if (at + 1 < arguments.size()) {
          value = arguments[++at];
        }
        const std::optional<std::int64_t> limit = value ? parseJournalLimit(*value) : std::nullopt;
        if (limit) {
          line.journalLimit = *limit;
        } else if (line.error.empty()) {
          line.error = "--journal-limit needs a size such as 1G, 512M or 1048576";
        }
      } else if (line.error.empty()) {
        line.error = "unknown option " + argument;
      }
      continue;
    }
    names.push_back(argument);
  }
  // Guarantees three entries to index, with empty strings for names not given. Names after the
  // third are dropped without an error.
  names.resize(std::max<std::size_t>(names.size(), 3));
  line.names = {names[0], names[1], names[2]};
  return line;
}

// Writes the table of rows from the top of the screen down. A colour stays in force until a later
// row sets another, so moving a row can recolour those after it.
void showStartupScreen(Program& program) {
  Screen& screen = program.console.screen();
  const std::string byLine = "by Wexa...  " + program.author.webAddress;
  const StartupLine lines[] = {
      {PcColour::LightBlue, "       Willkommen bei Vexilor 1.0, der deutschen Version von Plomex 0.98!"},
      {PcColour::LightRed, "--------------------------------------------------------------------------------"},
      {PcColour::White, nullptr},  // the author's web address
      {std::nullopt, nullptr},  // the author's e-mail address
      {std::nullopt, ""},
      {std::nullopt, ""},
      {PcColour::Red, "Um Vexilor nutzen zu können, brauchst du zuerst eine Table-File, die dem"},
      {std::nullopt, "Programm sagt, welche Zeichen, welche Hex-Werte sind."},
      {std::nullopt, ""},
      {std::nullopt, "Bitte gib nun die benötigten Pfade zu den Dateien an! Beispiel:"},
      {PcColour::Cyan, ">  C:\\Vexilor\\pokemon.gb      (ROM-Datei)"},
      {std::nullopt, ">  C:\\Vexilor\\pokemon.tbl     (Deine Table-File)"},
      {PcColour::Red, ""},
      {std::nullopt, "Achtung: Die Dateinamen sollten nicht länger, als 8 Zeichen lang sein!"},
      {std::nullopt, ""},
      {std::nullopt, "Auf Wunsch kannst du auch eine zweite Table-File angeben, wobei du dann mit der "
           "Tab.-Taste hin und her wechseln kannst."},
      {PcColour::White, ""},
      {std::nullopt, ""},
  };
  screen.locate(1, 1);
  int index = 0;
  for (const StartupLine& line : lines) {
    if (line.foreground) screen.setColour(*line.foreground, PcColour::Black);
    std::string text;
    // Rows 2 and 3 hold null texts and must be caught here, before the conversion below reads the
    // pointer. Adding a row above them means changing these two numbers as well.
    if (index == 2) {
      text = rightAligned(byLine);
    } else if (index == 3) {
      text = rightAligned(program.author.mailAddress);
    } else {
      text = utf8ToCp437(line.text);
    }
    screen.writeLine(text);
    ++index;
  }
}

// The second table is asked for only together with the first. When the command line names a table
// but no second one, the second stays empty and no question comes up.
void askForMissingNames(Program& program) {
  Console& console = program.console;
  if (program.romFileName.empty()) {
    program.romFileName = readPromptedLine(console, "ROM-Datei:" + std::string(33, ' '));
  }
  if (program.tableFileName.empty()) {
    program.tableFileName = readPromptedLine(console, "Deine Table-File:" + std::string(26, ' '));
    program.secondTableFileName =
        readPromptedLine(console, "Deine 2. Table-File (ENTER, falls keine):  ");
  }
}

// Says nothing about encodings while both tables are code page 437. If only the second differs,
// the first is named too, so the reader can tell which is which. It reads the loaded tables, so it
// must run after loadTables.
void showTableEncodings(Program& program) {
  const TableSet& tables = program.tables;
  Screen& screen = program.console.screen();
  if (tables.active().encoding != TextEncoding::Cp437 || tables.inactive().encoding != TextEncoding::Cp437) {
    screen.writeLine("Kodierung der Table-File: " + std::string(encodingName(tables.active().encoding)));
    if (!program.secondTableFileName.empty())
      screen.writeLine("Kodierung der 2. Table-File: " + std::string(encodingName(tables.inactive().encoding)));
  }
  // A file read as TFS says so, and why; the classic dialect is the default and goes unsaid.
  const std::pair<const TranslationTable*, const char*> files[] = {{&tables.active(), "Table-File"},
                                                                    {&tables.inactive(), "2. Table-File"}};
  for (const auto& [table, name] : files) {
    if (!table->isTfs()) continue;
    screen.writeLine(utf8ToCp437("Format der " + std::string(name) + ": TFS, " + formatReasonGerman(table->format)));
  }
}

// Tries for the exclusive lock on the ROM and records in romInUse whether it was refused;
// openJournal reads that flag. A refusal doesn't end the session, it only puts a message on the
// status row. The caller must keep the returned lock for as long as the session may write.
std::unique_ptr<FileLock> lockRom(Program& program) {
  FileLock::Attempt attempt = FileLock::tryTake(program.romFileName, FileLock::Kind::Exclusive);
  // A batch reader checking the journal holds it alone for a moment only.
  for (int waits = 0; attempt.refused && attempt.holderRecovering && waits < 150; ++waits) {
    // At most 150 waits of 20 ms, about 3 seconds in all. A holder that isn't recovering is
    // reported at once, without waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    attempt = FileLock::tryTake(program.romFileName, FileLock::Kind::Exclusive);
  }
  program.romInUse = attempt.refused;
  if (attempt.refused) {
    std::string message(kRomInUseMessage);
    if (attempt.holder > 0) message += " (pid " + std::to_string(attempt.holder) + ")";
    reportOnStatusRow(program, message + ": nur lesen.", true);
  }
  return std::move(attempt.lock);
}

// Needs the file names filled in and romInUse set, so it runs after askForMissingNames and
// lockRom. Either way the program ends up with a journal object, a temporary one when none is
// wanted or the ROM is in use.
void openJournal(Program& program) {
  // The other Vexilor owns the journal: what it holds unfinished is its write in progress.
  if (!program.journalWanted || program.romInUse) {
    program.journal = Journal::temporary();
    return;
  }
  std::vector<std::string> messages;
  // The table files are this session's too: entries for them are applied.
  JournalOptions options;
  // An empty name means no such table, and mustn't enter the list as a file.
  for (const std::string* table : {&program.tableFileName, &program.secondTableFileName})
    if (!table->empty()) options.files.push_back(*table);
  options.limit = program.journalLimit;
  program.journal = Journal::open(program.romFileName, messages, options);
  // One line on the first page; the last message is the one that matters most.
  if (!messages.empty()) program.statusMessage = shownCp437Name(messages.back());
}

// For a command line in one string; its names come out in upper case, while the overload below
// takes them as they are.
int runProgram(Program& program, std::string_view commandLine, std::string* fatalMessage) {
  return runProgram(program, splitCommandLine(commandLine), fatalMessage);
}

// Returns 0 when the key loop ends normally and 1 after a FatalError; other exceptions pass
// through to the caller. The lock is local to the try block, so it is gone by the time the handler
// runs, while the journal stays in the program.
int runProgram(Program& program, const CommandLineNames& names, std::string* fatalMessage) {
  Screen& screen = program.console.screen();
  try {
    // Starts from a fresh view, so nothing of an earlier run on the same program, such as a marked
    // stretch, carries over.
    program.view = ViewState{};
    screen.setColour(PcColour::LightGrey, PcColour::Black);
    screen.clear();
    program.romFileName = names.romFileName;
    program.tableFileName = names.tableFileName;
    program.secondTableFileName = names.secondTableFileName;
    showStartupScreen(program);
    askForMissingNames(program);
    // One writer at a time, from before the journal's recovery to the end.
    const std::unique_ptr<FileLock> lock = lockRom(program);
    // Before anything reads the files: an interrupted write is put back first.
    openJournal(program);
    loadTables(program.tables, program.tableFileName, program.secondTableFileName, program.tableEncodings,
               program.tableFormats);
    showTableEncodings(program);
    openRom(program);
    runViewer(program);
    return 0;
  } catch (const FatalError& error) {
    // The fatal screen belongs to the console and may vanish with it, so the text is also handed
    // to a caller that asked for it; null means it isn't wanted.
    if (fatalMessage) *fatalMessage = error.what();
    showFatalScreen(program.console, error);
    return 1;
  }
}

}  // namespace vexilor
