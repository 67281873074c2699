#include "insert/insert_command.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "console/line_input.h"
#include "insert/insert_encoder.h"
#include "menu/menu.h"
#include "viewer/page_view.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "runInsertCommand";

// Says why nothing was written and waits for a key.
void showRefusal(Program& program, const InsertRefusal& refusal) {
  Screen& screen = program.console.screen();
  screen.clear();
  screen.locate(1, 1);
  screen.writeLine(utf8ToCp437("Einfügen nicht möglich:"));
  std::string_view rest = refusal.message;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    screen.writeLine(utf8ToCp437(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  screen.lineEnd();
  screen.writeLine(utf8ToCp437("Es wurde nichts geschrieben."));
  screen.writeLine(utf8ToCp437("Bitte eine Taste drücken."));
  program.console.waitKey();
}

// The second I: the marked stretch of the ROM, encoded into a file the user names.
void insertMarkedStretch(Program& program) {
  Screen& screen = program.console.screen();
  ViewState& view = program.view;

  program.romFile.reset();
  auto rom = BinaryFile::open(program.romFileName, OpenMode::ReadOnly, kLocation);
  screen.locate(1, 1);
  const std::string name = fileNameFromCp437(readPromptedLine(program.console, utf8ToCp437("Speichern unter: ")));
  const Position last = view.cursorPosition();
  program.insertMarkOpen = false;

  // Encoded before the file is opened, so a refused insertion does not even create it.
  const InsertEncoding encoding = encodeInsertion(program.tables, *rom, program.insertMarkStart, last, 0);
  if (encoding.refused()) {
    showRefusal(program, *encoding.refusal);
  } else {
    auto destination = BinaryFile::open(name, OpenMode::ReadWrite, kLocation);
    applyInsertion(encoding.insertion, *destination, journalFor(program), JournalCommand::ManualInsertion,
                   destination->path());
  }
  rom.reset();
  program.romFile = BinaryFile::open(program.romFileName, OpenMode::ReadWrite, kLocation);
  redrawPage(program);
}

// An insert preset: its whole text file into the ROM at the preset's address.
void insertPreset(Program& program, const InsertPreset& preset) {
  Screen& screen = program.console.screen();
  ViewState& view = program.view;

  // Opening for reading and writing creates a missing file, which then inserts nothing.
  auto file = BinaryFile::open(fileNameFromCp437(preset.fileName), OpenMode::ReadWrite, kLocation);
  screen.clear();
  const InsertEncoding encoding = encodeTextFile(program.tables, *file, preset.address.value());
  file.reset();
  if (encoding.refused()) {
    showRefusal(program, *encoding.refusal);
    redrawPage(program);
    return;
  }
  applyInsertion(encoding.insertion, *program.romFile, journalFor(program), JournalCommand::PresetInsertion,
                 program.romFileName);
  redrawPage(program);
  // The highlight stays on the old cursor byte until its row is drawn again.
  view.cursorRow = 1;
  view.cursorColumn = 1;
}

}  // namespace

void runInsertCommand(Program& program) {
  program.console.screen().clear();
  if (program.insertMarkOpen) {
    insertMarkedStretch(program);
    return;
  }

  const TableSet& tables = program.tables;
  PagedMenu menu;
  menu.leading.push_back(utf8ToCp437("In Datei einfügen: "));
  const int presetCount = std::clamp(tables.insertPresetCount, 0, kInsertPresetCapacity);
  for (int p = 1; p <= presetCount; ++p) menu.entries.push_back(tables.insertPresets[p].description);
  menu.firstRow = 2;
  menu.column = 10;
  const MenuChoice choice = choosePagedItem(program.console, menu);

  if (choice.index == 1) {
    program.insertMarkStart = program.view.cursorPosition();
    program.insertMarkOpen = true;
    redrawPage(program);
    return;
  }
  insertPreset(program, tables.insertPresets[choice.index - 1]);
}

}  // namespace vexilor
