#include "commands/insert_command.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "console/fatal.h"
#include "console/text_codec.h"
#include "console/shown_text.h"
#include "widgets/line_input.h"
#include "tables/number_form.h"
#include "insert/insert_encoder.h"
#include "widgets/menu.h"
#include "widgets/page_view.h"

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

std::string hexAddress(std::int64_t offset) { return hexForm(static_cast<std::uint64_t>(offset)) + "h"; }

// The pointer table's growth as row 25 reports it: a table that held no
// pointer into the stretch is made, not grown.
std::optional<PointerGrowth> reportedGrowth(const EncodedInsertion& insertion) {
  const auto& growth = insertion.pointerGrowth;
  if (!growth || !growth->grows() || growth->romPointers == 0) return std::nullopt;
  return growth;
}

bool hasNotes(const EncodedInsertion& insertion) {
  return insertion.missingCount > 0 || reportedGrowth(insertion).has_value();
}

// Row 25 after an insertion: what was written, or what it wrote that the user
// may not have meant (UTF-8).
std::string insertionNotes(const std::string& report, const EncodedInsertion& insertion) {
  const std::int64_t missingCount = insertion.missingCount;
  std::string place;
  if (!insertion.missing.empty()) {
    const MissingCharacter& first = insertion.missing.front();
    place = "Zeile " + std::to_string(first.line) + ", Spalte " + std::to_string(first.column) + " '" +
            toUtf8(decodeText(first.character, insertion.textEncoding)) + "'";
  }
  const auto growth = reportedGrowth(insertion);
  const std::string range = growth ? hexAddress(growth->firstAddress()) + "-" + hexAddress(growth->lastAddress()) : "";
  if (missingCount > 0 && growth) {
    return std::to_string(missingCount) + " ohne Eintrag (" + place + "); Zeiger über " +
           std::to_string(growth->romPointers) + " hinaus: " + range;
  }
  if (missingCount > 0) {
    return std::to_string(missingCount) + " Zeichen ohne Eintrag (als 20h), erstes: " + place;
  }
  if (growth) {
    return "Mehr Zeiger als die " + std::to_string(growth->romPointers) + " der Tabelle: " + range + " überschrieben";
  }
  return report;
}

// The second I: the marked stretch of the ROM, encoded into a file the user names.
void insertMarkedStretch(Program& program) {
  Screen& screen = program.console.screen();
  ViewState& view = program.view;

  program.romFile.reset();
  auto rom = BinaryFile::open(program.romFileName, OpenMode::ReadOnly, kLocation);
  MarkedStretch& mark = program.insert.mark;
  mark.markEnd(view.cursorPosition());

  std::optional<InsertRefusal> refusal;
  std::string report;
  bool warned = false;
  screen.locate(1, 1);
  askForFileName(program.console, utf8ToCp437("Speichern unter: "), [&](const std::string& name) {
    // Encoded before the file is opened for writing, so a refused insertion
    // does not even create it; a file that is there already lends its old
    // pointer table.
    const bool existed = fileExists(name);
    std::unique_ptr<BinaryFile> before;
    InsertBuffers buffers;
    if (existed) {
      before = BinaryFile::open(name, OpenMode::ReadOnly, kLocation);
      buffers.destination = before.get();
    }
    const InsertEncoding encoding = encodeInsertion(program.tables, *rom, *mark.start, *mark.end, 0, buffers);
    before.reset();
    if (encoding.refused()) {
      refusal = encoding.refusal;
      return;
    }
    auto destination = BinaryFile::open(name, OpenMode::ReadWrite, kLocation);
    try {
      applyInsertion(encoding.insertion, *destination, journalFor(program), JournalCommand::ManualInsertion,
                     destination->path());
    } catch (const FatalError&) {
      // The file put itself back; one that the insertion created goes again.
      if (!existed) removeFile(destination->path());
      throw;
    }
    report = insertionReport(encoding.insertion) + ": " + shownName(destination->path());
    warned = hasNotes(encoding.insertion);
    report = insertionNotes(report, encoding.insertion);
  });
  if (refusal) showRefusal(program, *refusal);
  rom.reset();
  program.romFile = openRomFile(program, kLocation);
  if (!report.empty()) reportOnStatusRow(program, report, warned);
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
  InsertBuffers buffers;
  buffers.destination = program.romFile.get();
  const InsertEncoding encoding = encodeTextFile(program.tables, *file, preset.address.value(), buffers);
  const std::string path = file->path();
  if (encoding.refused()) {
    file.reset();
    showRefusal(program, *encoding.refusal);
    redrawPage(program);
    return;
  }
  file.reset();
  try {
    applyInsertion(encoding.insertion, *program.romFile, journalFor(program), JournalCommand::PresetInsertion,
                   program.romFileName);
  } catch (const ChangedOutsideError&) {
    reportOnStatusRow(program, kRomChangedMessage, true);
    redrawPage(program);
    return;
  }
  // The file a missing preset file was made as is empty, so nothing was written.
  if (!existed) {
    reportOnStatusRow(program, byteCountText(0) + " geschrieben (Datei fehlte, leer angelegt: " + shownName(path) + ")");
  } else {
    reportOnStatusRow(program, insertionNotes(insertionReport(encoding.insertion), encoding.insertion),
                      hasNotes(encoding.insertion));
  }
  redrawPage(program);
  // The highlight stays on the old cursor byte until its row is drawn again.
  view.cursorToPageStart();
}

}  // namespace

void runInsertCommand(Program& program) {
  program.console.screen().clear();
  if (program.insert.mark.isOpen()) {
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
    program.insert.mark.markStart(program.view.cursorPosition());
    redrawPage(program);
    return;
  }
  insertPreset(program, tables.insertPresets[choice.index - 1]);
}

}  // namespace vexilor
