#include "commands/find_command.h"

#include <optional>
#include <string>

#include "console/cp437.h"
#include "console/text_codec.h"
#include "search/meaning_search.h"
#include "commands/progress_display.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

constexpr std::string_view kPrompt = "Suchtext: ";
constexpr std::string_view kNotFound = "Nicht gefunden";

// The typed text, starting from the last one; Enter ends it, Esc gives up.
std::optional<std::u32string> readSearchText(Program& program) {
  Screen& screen = program.console.screen();
  screen.clear();
  screen.locate(1, 1);
  screen.setColour(PcColour::White, PcColour::Black);
  screen.write(kPrompt);
  std::u32string typed = program.find.text;
  screen.write(std::u32string_view(typed));
  for (;;) {
    program.console.present();
    const Key key = program.console.waitKey();
    if (key.kind != Key::Kind::Character) continue;
    if (key.code == keys::kEnter) return typed;
    if (key.code == keys::kEscape) return std::nullopt;
    if (key.code == keys::kBackspace) {
      if (typed.empty()) continue;
      typed.pop_back();
    } else if (key.code >= 0x20 && typed.size() < kMeaningTextLimit) {
      typed += key.code;
    } else {
      continue;
    }
    // The line is short; drawing it again keeps a wrapped line right too.
    screen.locate(1, 1);
    screen.write(kPrompt);
    screen.write(std::u32string_view(typed + U" "));
  }
}

}  // namespace

void runFindCommand(Program& program) {
  std::optional<std::u32string> typed = readSearchText(program);
  if (!typed || typed->empty()) return;
  ViewState& view = program.view;
  Screen& screen = program.console.screen();
  screen.clear();
  screen.locate(1, 1);
  screen.writeLine(utf8ToCp437("Die Suche läuft... Bitte warten!"));
  program.console.present();

  // Standing on the place found last, the same text goes on to the next one.
  Position from = view.cursorPosition();
  if (*typed == program.find.text && from == program.find.place) ++from;
  program.find.text = *typed;
  std::optional<MeaningHit> hit;
  // A character the table's encoding lacks is spelled nowhere.
  if (auto text = encodeText(*typed, program.tables.active().encoding)) {
    // Decoded from the page's first byte, as the page shows it.
    const Position decodeStart = std::min(view.pagePosition, from);
    hit = findMeaning(program.tables, *program.romFile, *text, decodeStart, from, view.romLength,
                      searchProgress(program));
  }
  if (hit) {
    view.showAt(hit->position);
    program.find.place = hit->position;
  }
  // The page stays where it was; without a word the user would think nothing ran.
  if (!hit) {
    reportOnStatusRow(program, kNotFound, true);
    program.console.beep();
  }
}

}  // namespace vexilor
