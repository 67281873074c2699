#include "console/terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "console/cp437.h"

// Function-like curses macros (move, clear, erase, timeout...) would clash with
// standard names; the library's real functions do the same work.
#define NCURSES_NOMACROS
#include <curses.h>

namespace vexilor {
namespace {

// Signal handlers cannot reach the TerminalConsole, yet must know whether curses
// mode is on to give the user a usable terminal back; this one flag is all they share.
volatile std::sig_atomic_t cursesActive = 0;

constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};
constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kHandledSignals = kEndingSignals.size() + kCrashSignals.size();

constexpr std::array<int, kHandledSignals> handledSignals() {
  std::array<int, kHandledSignals> all{};
  std::size_t i = 0;
  for (int s : kEndingSignals) all[i++] = s;
  for (int s : kCrashSignals) all[i++] = s;
  return all;
}

// The handler runs once (SA_RESETHAND), gives the terminal back and raises the
// signal again, so the process ends with the signal's own default action.
void onSignal(int signal) {
  if (cursesActive) {
    cursesActive = 0;
    endwin();
  }
  std::raise(signal);
}

constexpr const char* kTooSmall = "Vexilor braucht mindestens 80 x 25 Zeichen.";
constexpr const char* kTooSmallWayOut = "Fenster vergrößern, oder Q oder Strg+C beendet.";

// PC palette index to curses colour number: PC 1 is blue, curses 1 is red.
constexpr std::array<short, 8> kCursesColourOfPc = {
    COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN, COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

enum class ColourMode { None, Eight, Sixteen };

std::optional<Key> keyOfCode(int code) {
  switch (code) {
    case KEY_UP: return keys::up();
    case KEY_DOWN: return keys::down();
    case KEY_LEFT: return keys::left();
    case KEY_RIGHT: return keys::right();
    case KEY_PPAGE: return keys::pageUp();
    case KEY_NPAGE: return keys::pageDown();
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND: return Key::extended(keys::kHome);
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT: return Key::extended(keys::kEnd);
    case KEY_IC: return Key::extended(keys::kInsert);
    case KEY_DC: return Key::extended(keys::kDelete);
    case KEY_BACKSPACE: return keys::backspace();
    case KEY_ENTER: return keys::enter();
    default: break;
  }
  for (int n = 1; n <= 10; ++n) {
    if (code == KEY_F(n)) return keys::function(n);
  }
  return std::nullopt;
}

std::optional<Key> keyOfCharacter(wint_t c) {
  switch (c) {
    case 0x7F:
    case 0x08: return keys::backspace();
    case '\n':
    case '\r': return keys::enter();
    default: break;
  }
  if (auto byte = unicodeToCp437(static_cast<char32_t>(c))) {
    // The zero byte would read as the start of an extended key.
    if (*byte != 0) return Key::character(*byte);
  }
  return std::nullopt;
}

// Key sequences of both cursor-key modes of xterm-like terminals. The terminal
// description knows only one mode, and the terminal can fall back to the other
// (after a suspend and resume curses does not switch keypad mode on again).
struct KeySequence {
  const char* sequence;
  int code;
};
constexpr std::array<KeySequence, 30> kExtraKeySequences = {{
    {"\033[A", KEY_UP},      {"\033OA", KEY_UP},      {"\033[B", KEY_DOWN},    {"\033OB", KEY_DOWN},
    {"\033[C", KEY_RIGHT},   {"\033OC", KEY_RIGHT},   {"\033[D", KEY_LEFT},    {"\033OD", KEY_LEFT},
    {"\033[H", KEY_HOME},    {"\033OH", KEY_HOME},    {"\033[1~", KEY_HOME},   {"\033[7~", KEY_HOME},
    {"\033[F", KEY_END},     {"\033OF", KEY_END},     {"\033[4~", KEY_END},    {"\033[8~", KEY_END},
    {"\033[2~", KEY_IC},     {"\033[3~", KEY_DC},     {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},    {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
    {"\033[15~", KEY_F(5)},  {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)},  {"\033[21~", KEY_F(10)},
}};

// Wide characters need a UTF-8 character locale; a terminal started without one
// still gets them. Only LC_CTYPE changes, so numbers keep printing with a point.
void chooseLocale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

bool standardStreamsAreTerminals() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

struct TerminalConsole::Impl {
  SCREEN* terminal = nullptr;
  bool active = false;
  std::array<struct sigaction, kHandledSignals> previousActions{};

  ColourMode colourMode = ColourMode::None;
  // Colour pair of each curses foreground/background, made when first used (-1: not
  // yet), so a terminal with only 64 pairs still has one for each of the 8 x 8.
  std::array<short, 16 * 8> pairOf{};
  int pairsMade = 0;

  // What the terminal shows now, so only changed cells are sent.
  std::array<Cell, Screen::kRows * Screen::kColumns> shown{};
  bool shownValid = false;
  std::uint64_t shownVersion = 0;
  int shownCursorRow = 0;
  int shownCursorColumn = 0;
  bool tooSmall = false;
  // After a resize the terminal's contents are not to be trusted: paint it all again.
  bool repaint = false;

  void drawCell(int row, int column, const Cell& cell);
  void attributesFor(const Cell& cell, attr_t& attributes, short& pair);
  short pairFor(short foreground, short background);
  std::optional<Key> readKey(int timeoutMs);
  void restore();
};

short TerminalConsole::Impl::pairFor(short foreground, short background) {
  short& pair = pairOf[static_cast<std::size_t>(foreground * 8 + background)];
  if (pair >= 0) return pair;
  // Out of pairs (never with 64 or more): the default light grey on black.
  if (pairsMade + 1 >= COLOR_PAIRS) return 0;
  pair = static_cast<short>(++pairsMade);
  init_pair(pair, foreground, background);
  return pair;
}

void TerminalConsole::Impl::attributesFor(const Cell& cell, attr_t& attributes, short& pair) {
  attributes = A_NORMAL;
  pair = 0;
  int foreground = cell.foreground & 0x0F;
  int background = cell.background & 0x07;
  bool bright = foreground >= 8;
  short base = kCursesColourOfPc[static_cast<std::size_t>(foreground & 0x07)];
  switch (colourMode) {
    case ColourMode::Sixteen:
      pair = pairFor(static_cast<short>(bright ? base + 8 : base), kCursesColourOfPc[static_cast<std::size_t>(background)]);
      break;
    case ColourMode::Eight:
      pair = pairFor(base, kCursesColourOfPc[static_cast<std::size_t>(background)]);
      if (bright) attributes |= A_BOLD;
      break;
    case ColourMode::None:
      if (bright) attributes |= A_BOLD;
      if (background != 0) attributes |= A_REVERSE;
      break;
  }
}

void TerminalConsole::Impl::drawCell(int row, int column, const Cell& cell) {
  attr_t attributes = A_NORMAL;
  short pair = 0;
  attributesFor(cell, attributes, pair);
  wchar_t text[2] = {static_cast<wchar_t>(cp437ToUnicode(cell.character)), L'\0'};
  cchar_t wide{};
  setcchar(&wide, text, attributes, pair, nullptr);
  // The last cell of the last row reports an error (the cursor cannot move past
  // it without scrolling) but is drawn all the same.
  mvwadd_wch(stdscr, row - 1, column - 1, &wide);
}

namespace {

// Whether the terminal curses runs on can move the cursor to a row and column.
bool canPlaceCursor() {
  char* address = tigetstr("cup");
  return address != nullptr && address != reinterpret_cast<char*>(-1);
}

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::create() {
  return std::unique_ptr<TerminalConsole>(new TerminalConsole());
}

TerminalConsole::TerminalConsole() : impl_(std::make_unique<Impl>()) {
  chooseLocale();
  // Installed before curses starts, so curses keeps its own hands off these signals.
  std::size_t i = 0;
  for (int signal : handledSignals()) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, &impl_->previousActions[i++]);
  }
  impl_->terminal = newterm(nullptr, stdout, stdin);
  // A terminal that cannot place the cursor (TERM=dumb) would show nothing at all.
  if (impl_->terminal != nullptr && !canPlaceCursor()) {
    endwin();
    delscreen(impl_->terminal);
    impl_->terminal = nullptr;
  }
  if (impl_->terminal == nullptr) {
    i = 0;
    for (int signal : handledSignals()) sigaction(signal, &impl_->previousActions[i++], nullptr);
    const char* name = std::getenv("TERM");
    std::fprintf(stderr, "vexilor: cannot use the terminal (TERM=%s)\n", name != nullptr ? name : "");
    // Nothing is open yet; _Exit also keeps curses' memory of the failed start
    // from being reported as a leak in sanitizer builds.
    std::_Exit(2);
  }
  impl_->active = true;
  cursesActive = 1;
  // Esc must answer at once, not after curses' default second of waiting for a sequence.
  set_escdelay(25);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  for (const KeySequence& key : kExtraKeySequences) define_key(key.sequence, key.code);
  scrollok(stdscr, FALSE);
  curs_set(1);
  if (has_colors() && start_color() == OK && COLORS >= 8) {
    impl_->colourMode = (COLORS >= 16 && COLOR_PAIRS >= 16 * 8) ? ColourMode::Sixteen : ColourMode::Eight;
    // Pair 0 cannot be set, but can be declared light grey on black, the PC's usual pair.
    impl_->pairOf.fill(-1);
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    impl_->pairOf[COLOR_WHITE * 8 + COLOR_BLACK] = 0;
  }
  werase(stdscr);
}

TerminalConsole::~TerminalConsole() { restore(); }

void TerminalConsole::restore() { impl_->restore(); }

void TerminalConsole::Impl::restore() {
  if (!active) return;
  // Keep a signal from ending curses a second time halfway through.
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  for (int signal : kEndingSignals) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  if (cursesActive) {
    cursesActive = 0;
    endwin();
  }
  active = false;
  std::size_t i = 0;
  for (int signal : handledSignals()) sigaction(signal, &previousActions[i++], nullptr);
  delscreen(terminal);
  terminal = nullptr;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void TerminalConsole::present() {
  if (!impl_->active) return;
  Impl& impl = *impl_;
  int rows = 0;
  int columns = 0;
  getmaxyx(stdscr, rows, columns);
  bool tooSmall = rows < Screen::kRows || columns < Screen::kColumns;
  if (impl.repaint || tooSmall != impl.tooSmall) {
    // Start again from a blank terminal; a resize may have left anything on it.
    werase(stdscr);
    if (impl.repaint) clearok(stdscr, TRUE);
    impl.repaint = false;
    impl.shownValid = false;
    impl.tooSmall = tooSmall;
    if (tooSmall) {
      mvwaddnstr(stdscr, 0, 0, kTooSmall, std::max(columns, 1));
      if (rows > 1) mvwaddnstr(stdscr, 1, 0, kTooSmallWayOut, std::max(columns, 1));
      wmove(stdscr, 0, 0);
      wrefresh(stdscr);
    }
  }
  if (impl.tooSmall) return;
  const Screen& cells = screen();
  int cursorRow = cells.cursorRow();
  int cursorColumn = cells.cursorColumn();
  bool cellsSame = impl.shownValid && impl.shownVersion == cells.version();
  if (cellsSame && cursorRow == impl.shownCursorRow && cursorColumn == impl.shownCursorColumn) return;
  if (!cellsSame) {
    for (int row = 1; row <= Screen::kRows; ++row) {
      for (int column = 1; column <= Screen::kColumns; ++column) {
        const Cell& cell = cells.cellAt(row, column);
        Cell& old = impl.shown[static_cast<std::size_t>((row - 1) * Screen::kColumns + (column - 1))];
        if (impl.shownValid && old == cell) continue;
        impl.drawCell(row, column, cell);
        old = cell;
      }
    }
    impl.shownValid = true;
    impl.shownVersion = cells.version();
  }
  wmove(stdscr, cursorRow - 1, cursorColumn - 1);
  impl.shownCursorRow = cursorRow;
  impl.shownCursorColumn = cursorColumn;
  wrefresh(stdscr);
}

// One read in the given timeout (-1 blocks). A blocking read fails only when
// the terminal is gone; the program then ends as on a hang-up.
std::optional<Key> TerminalConsole::Impl::readKey(int timeoutMs) {
  wtimeout(stdscr, timeoutMs);
  wint_t c = 0;
  errno = 0;
  int result = wget_wch(stdscr, &c);
  if (result == ERR) {
    if (timeoutMs < 0 && errno != EINTR) {
      restore();
      std::_Exit(128 + SIGHUP);
    }
    return std::nullopt;
  }
  // A resize shows in the next present(); keys typed while the message stands are dropped.
  if (result == KEY_CODE_YES && c == KEY_RESIZE) {
    repaint = true;
    return Key::none();
  }
  std::optional<Key> key = result == KEY_CODE_YES ? keyOfCode(static_cast<int>(c)) : keyOfCharacter(c);
  if (tooSmall && result != KEY_CODE_YES && (c == 'q' || c == 'Q')) {
    // Nothing of the program can be seen to end it the usual way; every write is
    // already on disk, so leaving here loses nothing.
    restore();
    std::_Exit(0);
  }
  if (!key || tooSmall) return Key::none();
  return key;
}

Key TerminalConsole::pollKey() {
  if (!impl_->active) return Key::none();
  for (;;) {
    present();
    std::optional<Key> key = impl_->readKey(0);
    if (!key) return Key::none();
    if (!key->isNone()) return *key;
  }
}

Key TerminalConsole::waitKey() {
  if (!impl_->active) return Key::none();
  for (;;) {
    present();
    std::optional<Key> key = impl_->readKey(-1);
    if (key && !key->isNone()) return *key;
  }
}

Key TerminalConsole::waitKeyFor(std::chrono::milliseconds timeout) {
  if (!impl_->active) return Key::none();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    present();
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto wait = std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000);
    std::optional<Key> key = impl_->readKey(static_cast<int>(wait));
    if (key && !key->isNone()) return *key;
    if (!key && std::chrono::steady_clock::now() >= deadline) return Key::none();
  }
}

void TerminalConsole::beep() {
  if (impl_->active) ::beep();
}

}  // namespace vexilor
