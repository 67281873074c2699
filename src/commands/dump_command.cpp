#include "commands/dump_command.h"

#include <algorithm>
#include <string>

#include "console/cp437.h"
#include "console/fatal.h"
#include "console/shown_text.h"
#include "widgets/line_input.h"
#include "tables/number_form.h"
#include "dump/dump_decoder.h"
#include "widgets/menu.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "writeDump";

// Replacing the open ROM would empty it while it is being read: the dump would be
// zeros and the ROM lost. A table file or the journal would be lost the same way.
void refuseOpenFiles(const Program& program, const std::string& outputName) {
  const std::string files[] = {
      program.romFileName, program.tableFileName, program.secondTableFileName,
      resolveExistingName(resolveExistingName(program.romFileName) + kJournalSuffix)};
  if (writesOneOf(outputName, files))
    throw FatalError(fatal::kAccessError, std::string(kLocation) + " (" + shownName(outputName) + ")");
}

}  // namespace

bool writeDump(Program& program, Position start, Position end) {
  Screen& screen = program.console.screen();
  screen.clear();
  std::int64_t written = 0;
  std::string path;
  const bool done = askForFileName(program.console, utf8ToCp437("Speichern unter: "), [&](const std::string& name) {
    if (!name.empty()) refuseOpenFiles(program, name);
    // Written beside the name and put in place at the end: a dump that fails
    // leaves an earlier file of that name as it was, and no partial file.
    auto file = ReplacingFile::create(name, kLocation);
    StoreDumpOutput output(*file);
    decodeDump(program.tables, *program.romFile, start, end, output, kFileDumpBuffers);
    file->commit();
    written = output.written();
    path = file->path();
  });
  if (done) reportOnStatusRow(program, byteCountText(written) + " geschrieben: " + shownName(path));
  return done;
}

void runDumpCommand(Program& program) {
  program.console.screen().clear();
  ViewState& view = program.view;

  MarkedStretch& mark = program.dump.mark;
  if (mark.isOpen()) {
    mark.markEnd(view.cursorPosition());
    writeDump(program, *mark.start, *mark.end);
    redrawPage(program);
    return;
  }

  const TableSet& tables = program.tables;
  PagedMenu menu;
  menu.leading = {utf8ToCp437("Manueller Dump")};
  for (int k = 1; k <= std::min(tables.dumpPresetCount, kDumpPresetCapacity); ++k) {
    menu.entries.push_back(tables.dumpPresets[k].description);
    menu.entryEncodings.push_back(tables.dumpPresets[k].encoding);
  }
  menu.firstRow = 2;
  menu.column = 10;
  const int chosen = choosePagedItem(program.console, menu).index;

  if (chosen == 0) {
    redrawPage(program);
    return;
  }
  if (chosen == 1) {
    mark.markStart(view.cursorPosition());
    redrawPage(program);
    return;
  }
  const DumpPreset& preset = tables.dumpPresets[chosen - 1];
  const bool done = writeDump(program, preset.start, preset.end);
  redrawPage(program);
  if (!done) return;
  view.cursorToPageStart();
}

}  // namespace vexilor
