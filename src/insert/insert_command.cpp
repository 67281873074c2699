#include "insert/insert_command.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "console/fatal.h"
#include "console/line_input.h"
#include "console/number_form.h"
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

// "12 Bytes an 400h-40Bh geschrieben, 2 Zeiger": the stretch the text took and the pointers.
std::string insertionReport(const EncodedInsertion& insertion) {
  const auto length = static_cast<std::int64_t>(insertion.text.size());
  std::string report = byteCountText(length);
  if (length > 0) {
    report += " an " + hexForm(static_cast<std::uint64_t>(insertion.startOffset)) + "h-" +
              hexForm(static_cast<std::uint64_t>(insertion.startOffset + length - 1)) + "h";
  }
  report += " geschrieben, " + std::to_string(insertion.pointers.size()) + " Zeiger";
  return report;
}

bool fileExists(const std::string& name) {
  std::error_code error;
  return std::filesystem::exists(resolveExistingName(name), error);
}

// The second I: the marked stretch of the ROM, encoded into a file the user names.
void insertMarkedStretch(Program& program) {
  Screen& screen = program.console.screen();
  ViewState& view = program.view;

  program.romFile.reset();
  auto rom = BinaryFile::open(program.romFileName, OpenMode::ReadOnly, kLocation);
  const Position last = view.cursorPosition();
  program.insertMarkOpen = false;

  std::optional<InsertRefusal> refusal;
  std::string report;
  screen.locate(1, 1);
  askForFileName(program.console, utf8ToCp437("Speichern unter: "), [&](const std::string& name) {
    // Encoded before the file is opened, so a refused insertion does not even create it.
    const InsertEncoding encoding = encodeInsertion(program.tables, *rom, program.insertMarkStart, last, 0);
    if (encoding.refused()) {
      refusal = encoding.refusal;
      return;
    }
    const bool existed = fileExists(name);
    auto destination = BinaryFile::open(name, OpenMode::ReadWrite, kLocation);
    try {
      applyInsertion(encoding.insertion, *destination, journalFor(program), JournalCommand::ManualInsertion,
                     destination->path());
    } catch (const FatalError&) {
      // The file put itself back; one that the insertion created goes again.
      if (!existed) std::filesystem::remove(destination->path());
      throw;
    }
    report = insertionReport(encoding.insertion) + ": " + destination->path();
  });
  if (refusal) showRefusal(program, *refusal);
  rom.reset();
  program.romFile = openRomFile(program, kLocation);
  if (!report.empty()) reportOnStatusRow(program, report);
  redrawPage(program);
}

// An insert preset: its whole text file into the ROM at the preset's address.
void insertPreset(Program& program, const InsertPreset& preset) {
  Screen& screen = program.console.screen();
  ViewState& view = program.view;
  if (program.romReadOnly) {
    reportOnStatusRow(program, kRomReadOnlyMessage, true);
    redrawPage(program);
    return;
  }

  // Opening for reading and writing creates a missing file, which then inserts nothing.
  const std::string fileName = presetFileName(preset);
  const bool existed = fileExists(fileName);
  std::unique_ptr<BinaryFile> file;
  try {
    file = BinaryFile::open(fileName, OpenMode::ReadWrite, kLocation);
  } catch (const FatalError& error) {
    // The preset names a file the table's author had; this folder may not hold it.
    reportOnStatusRow(program, fileErrorText(error), true);
    redrawPage(program);
    return;
  }
  screen.clear();
  const InsertEncoding encoding = encodeTextFile(program.tables, *file, preset.address.value());
  const std::string path = file->path();
  file.reset();
  if (encoding.refused()) {
    showRefusal(program, *encoding.refusal);
    redrawPage(program);
    return;
  }
  applyInsertion(encoding.insertion, *program.romFile, journalFor(program), JournalCommand::PresetInsertion,
                 program.romFileName);
  // The file a missing preset file was made as is empty, so nothing was written.
  reportOnStatusRow(program, existed ? insertionReport(encoding.insertion)
                                     : byteCountText(0) + " geschrieben (Datei fehlte, leer angelegt: " + path + ")");
  redrawPage(program);
  // The highlight stays on the old cursor byte until its row is drawn again.
  view.cursorRow = 1;
  view.cursorColumn = 1;
}

}  // namespace

void runInsertCommand(Program& program) {
  // Encoding text through a TFS table's longer keys and tokens is not built
  // yet; its single-byte entries alone would write other bytes than it means.
  if (program.tables.active.isTfs()) {
    program.insertMarkOpen = false;
    reportOnStatusRow(program, "Einfügen über eine TFS-Tabelle gibt es noch nicht: nichts geschrieben.", true);
    redrawPage(program);
    return;
  }
  program.console.screen().clear();
  if (program.insertMarkOpen) {
    insertMarkedStretch(program);
    return;
  }

  const TableSet& tables = program.tables;
  PagedMenu menu;
  menu.leading.push_back(utf8ToCp437("In Datei einfügen: "));
  const int presetCount = std::clamp(tables.insertPresetCount, 0, kInsertPresetCapacity);
  for (int p = 1; p <= presetCount; ++p) {
    menu.entries.push_back(tables.insertPresets[p].description);
    menu.entryEncodings.push_back(tables.insertPresets[p].encoding);
  }
  menu.firstRow = 2;
  menu.column = 10;
  const MenuChoice choice = choosePagedItem(program.console, menu);

  if (choice.index == 0) {
    redrawPage(program);
    return;
  }
  if (choice.index == 1) {
    program.insertMarkStart = program.view.cursorPosition();
    program.insertMarkOpen = true;
    redrawPage(program);
    return;
  }
  insertPreset(program, tables.insertPresets[choice.index - 1]);
}

}  // namespace vexilor
