#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/files.h"
#include "journal/journal.h"
#include "program/command_memory.h"
#include "program/view_state.h"
#include "tables/table_set.h"

namespace vexilor {

// The author's addresses on the start-up and exit screens. The exit screen has
// room for a web address of 11 characters on its row.
struct AuthorSettings {
  std::string webAddress = "vx.example";
  std::string mailAddress = "wexa@vx.example";
};

// The whole state of one run. Commands are free functions taking it, so tests
// can run whole sessions side by side.
struct Program {
  explicit Program(Console& c) : console(c) {}

  Console& console;
  AuthorSettings author;

  std::string romFileName;
  std::string tableFileName;
  std::string secondTableFileName;
  TableEncodings tableEncodings;  // forced on the command line; else each file's bytes tell
  TableFormats tableFormats;      // likewise the dialects; else each file's lines tell

  TableSet tables;
  ViewState view;
  std::unique_ptr<ByteStore> romFile;
  // The ROM could be opened for reading only: it is shown, and nothing writes it.
  bool romReadOnly = false;
  // Another Vexilor holds the ROM's writer lock: it opens read-only.
  bool romInUse = false;
  // Page rows cut their text before column 80 (--clip) instead of wrapping it.
  bool clipText = false;

  // What the last command did or why it did nothing (code page 437), shown on
  // row 25 by the next draw of the status lines; the next key clears it.
  std::string statusMessage;
  bool statusMessageIsError = false;
  // Row 25 holds something that the next draw must clear.
  bool statusRowDrawn = false;

  TextEntryMemory editor;
  SearchMemory search;
  FindMemory find;
  DumpMemory dump;
  InsertMemory insert;

  // The write-ahead journal of every write into the ROM and the table file;
  // off (a temporary one) with --no-journal.
  bool journalWanted = true;
  std::int64_t journalLimit = kJournalLimit;  // --journal-limit
  std::unique_ptr<Journal> journal;

  // Set by the exit command; the main loop then returns.
  bool exitRequested = false;
};

// The journal every write of a command goes through; a session started
// without one (as some tests start it) gets a temporary journal.
inline Journal& journalFor(Program& program) {
  if (!program.journal) program.journal = Journal::temporary();
  return *program.journal;
}

}  // namespace vexilor
