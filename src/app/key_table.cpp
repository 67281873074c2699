#include "app/key_table.h"

#include <algorithm>
#include <array>

#include "app/main_loop.h"
#include "commands/dump_command.h"
#include "commands/find_command.h"
#include "commands/insert_command.h"
#include "commands/jump_command.h"
#include "commands/replace_command.h"
#include "commands/search_command.h"
#include "commands/undo_command.h"
#include "widgets/cursor.h"

namespace vexilor {
namespace {

constexpr std::uint8_t kCtrlR = 0x12;
constexpr std::size_t kHelpColumns = 80;
constexpr std::size_t kHelpIndent = 15;

// The first Space marks a byte and shows nothing; the second replaces the stretch.
AfterKey selectionStep(Program& program) {
  ViewState& view = program.view;
  if (!view.selection.isOpen()) {
    view.selection.markStart(view.cursorPosition());
    return AfterKey::Nothing;
  }
  view.selection.markEnd(view.cursorPosition());
  program.console.screen().clear();
  replaceSelection(program, *view.selection.start, *view.selection.end);
  return AfterKey::RedrawPage;
}

template <Position delta>
AfterKey movePage(Program& program) {
  program.view.pagePosition += delta;
  return AfterKey::RedrawPage;
}

// Commands that draw the page themselves, or only what changed.
template <void (*command)(Program&)>
AfterKey drawsItself(Program& program) {
  command(program);
  return AfterKey::Nothing;
}

// Commands after which the loop draws the page.
template <void (*command)(Program&)>
AfterKey thenRedraw(Program& program) {
  command(program);
  return AfterKey::RedrawPage;
}

AfterKey repeatFromNextByte(Program& program) {
  program.search.windowStart = program.view.pagePosition + 1;
  repeatSearch(program);
  return AfterKey::Nothing;
}

constexpr std::string_view kArrowsHelp = "move the cursor; at the top or bottom row the page moves by 16 bytes";
constexpr std::string_view kPagingHelp = "move the page by 320 bytes; the cursor keeps its place on the screen";

using T = KeyBinding::Test;
constexpr std::array kViewerKeys = {
    KeyBinding{T::Extended, keys::kRight, drawsItself<moveCursorRight>, "arrows", kArrowsHelp},
    KeyBinding{T::Extended, keys::kUp, drawsItself<moveCursorUp>, "arrows", kArrowsHelp},
    KeyBinding{T::Extended, keys::kLeft, drawsItself<moveCursorLeft>, "arrows", kArrowsHelp},
    KeyBinding{T::Extended, keys::kDown, drawsItself<moveCursorDown>, "arrows", kArrowsHelp},
    KeyBinding{T::Extended, keys::kPageUp, movePage<-kPageBytes>, "Page Up, Page Down", kPagingHelp},
    KeyBinding{T::Extended, keys::kPageDown, movePage<kPageBytes>, "Page Up, Page Down", kPagingHelp},
    KeyBinding{T::Character, keys::kTab, thenRedraw<switchTables>, "Tab",
               "switch between the first and the second table (the second may be empty)"},
    // S and R draw the page whether or not they find the text, over their progress.
    KeyBinding{T::Letter, 'S', drawsItself<startSearch>, "S",
               "search: type a text (encoded through the active table); Esc starts the search "
               "from the page's first byte"},
    KeyBinding{T::Letter, 'R', repeatFromNextByte, "R",
               "repeat the last search from the byte after the page's first byte"},
    KeyBinding{T::Letter, 'F', thenRedraw<runFindCommand>, "F",
               "find by meaning: type the text as characters, Enter; the page goes to the next "
               "place at or after the cursor where it reads so; F, Enter again: the next one"},
    KeyBinding{T::Character, keys::kSpace, selectionStep, "Space, Space",
               "mark a stretch; the second Space opens the editor for its new text, written over "
               "the stretch at Esc"},
    KeyBinding{T::Letter, 'J', thenRedraw<runJumpMenu>, "J",
               "jump to a typed address (10h or 0x10 hex, 16 decimal) or to a favourite, or add "
               "the cursor's address as a favourite"},
    // D and I move the cursor after drawing: the highlight stays until its row is drawn.
    KeyBinding{T::Letter, 'D', drawsItself<runDumpCommand>, "D",
               "dump: a preset, or \"Manueller Dump\" and a second D on the last byte; asks for "
               "the output file"},
    KeyBinding{T::Letter, 'I', drawsItself<runInsertCommand>, "I",
               "insert: a preset's text file into the ROM (with its pointer table), or \"In Datei "
               "einfügen: \" and a second I, which encodes the marked stretch into a file"},
    KeyBinding{T::Letter, 'U', thenRedraw<undoLastChange>, "U",
               "undo the last change, also one made before a restart; U again undoes the one before"},
    KeyBinding{T::Character, kCtrlR, thenRedraw<redoChange>, "Ctrl-R", "redo the change U undid last"},
    KeyBinding{T::Letter, 'Q', drawsItself<showExitScreen>, "Q", "exit"},
};

// The key's character turned to upper case, or 0 for an extended or no key.
char upperLetter(const Key& key) {
  // Only ASCII letters are commands: no other character may pass for one.
  if (key.kind != Key::Kind::Character || key.code >= 0x80) return 0;
  char c = static_cast<char>(key.code);
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Columns of UTF-8 text: its bytes but the continuation bytes.
std::size_t columnsOf(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Words of text from column kHelpIndent + 1, broken before column 80.
std::string wrappedHelp(std::string_view text) {
  std::string out;
  std::size_t column = kHelpIndent;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    if (column > kHelpIndent && column + 1 + columnsOf(word) > kHelpColumns) {
      out += "\n" + std::string(kHelpIndent, ' ');
      column = kHelpIndent;
    } else if (column > kHelpIndent) {
      out += ' ';
      ++column;
    }
    out += word;
    column += columnsOf(word);
  }
  return out + "\n";
}

}  // namespace

bool KeyBinding::matches(const Key& key) const {
  switch (test) {
    case Test::Character: return key.isCharacter(code);
    case Test::Letter: return upperLetter(key) == static_cast<char>(code);
    case Test::Extended: return key.isExtended(code);
  }
  return false;
}

std::span<const KeyBinding> viewerKeys() { return kViewerKeys; }

const KeyBinding* bindingFor(const Key& key) {
  const auto found = std::find_if(kViewerKeys.begin(), kViewerKeys.end(),
                                  [&](const KeyBinding& binding) { return binding.matches(key); });
  return found == kViewerKeys.end() ? nullptr : &*found;
}

std::string keyHelpText() {
  std::string out;
  std::string_view last;
  for (const KeyBinding& binding : kViewerKeys) {
    if (binding.name == last) continue;
    last = binding.name;
    // A name too long for its field stands on a line of its own, as the options' do.
    std::string line = "  " + std::string(binding.name);
    line += line.size() + 2 <= kHelpIndent ? std::string(kHelpIndent - line.size(), ' ')
                                           : "\n" + std::string(kHelpIndent, ' ');
    out += line + wrappedHelp(binding.help);
  }
  return out;
}

}  // namespace vexilor
