#include "console/terminal.h"

#include <langinfo.h>
#include <termios.h>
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
#include <string>

#include "console/cp437.h"
#include "console/terminal_painter.h"

// Function-like curses macros (move, clear, erase, timeout...) would clash with
// standard names; the library's real functions do the same work.
#define NCURSES_NOMACROS
#include <curses.h>

namespace vexilor {
namespace {

// What a signal handler needs to give the user a usable terminal back, prepared
// while the program runs: the handler can reach no TerminalConsole, and may call
// nothing that takes a lock (curses, stdio, malloc), only tcsetattr and write.
struct SignalExit {
  static constexpr std::size_t kResetCapacity = 512;
  struct Reset {
    std::array<char, kResetCapacity> bytes{};
    std::size_t length = 0;
    // The first part: plain colours and the cursor in the last row's first column.
    std::size_t plainLength = 0;
  };
  volatile std::sig_atomic_t armed = 0;
  int terminal = -1;
  struct termios settings {};
  // Two copies, so a new one (after a resize) is made beside the one in force.
  std::array<Reset, 2> resets{};
  volatile std::sig_atomic_t current = 0;
  // What takes the terminal back after a suspension: alternate screen, keypad, cursor.
  Reset resume;
  // Set on the way back from a suspension: the page must be painted anew.
  volatile std::sig_atomic_t resumed = 0;
  bool handlesStop = false;
};
SignalExit signalExit;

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

// Writes all of it, unless the terminal is gone.
void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

// The handler runs once (SA_RESETHAND), gives the terminal back and raises the
// signal again, so the process ends with the signal's own default action.
void onSignal(int signal) {
  if (signalExit.armed) {
    signalExit.armed = 0;
    tcsetattr(signalExit.terminal, TCSANOW, &signalExit.settings);
    const SignalExit::Reset& reset = signalExit.resets[static_cast<std::size_t>(signalExit.current)];
    writeAll(signalExit.terminal, reset.bytes.data(), reset.length);
  }
  std::raise(signal);
}

// Ctrl-Z: the shell gets its terminal back while the program is stopped, and the
// program takes it back when continued. Installed without SA_RESTART, so that a
// waiting read returns and the page is painted again at once.
void onStop(int) {
  int savedErrno = errno;
  bool armed = signalExit.armed != 0;
  struct termios programSettings {};
  if (armed) {
    tcgetattr(signalExit.terminal, &programSettings);
    tcsetattr(signalExit.terminal, TCSANOW, &signalExit.settings);
    const SignalExit::Reset& reset = signalExit.resets[static_cast<std::size_t>(signalExit.current)];
    writeAll(signalExit.terminal, reset.bytes.data(), reset.length);
  }
  // Stop for real: the default action, let through now.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(SIGTSTP);
  // Continued.
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  if (armed) {
    tcsetattr(signalExit.terminal, TCSANOW, &programSettings);
    writeAll(signalExit.terminal, signalExit.resume.bytes.data(), signalExit.resume.length);
    signalExit.resumed = 1;
  }
  errno = savedErrno;
}

constexpr const char* kTooSmall = "Vexilor braucht mindestens 80 x 25 Zeichen.";
constexpr const char* kTooSmallWayOut = "Fenster vergrößern, oder Q oder Strg+C beendet.";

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
  int output = STDOUT_FILENO;
  std::array<struct sigaction, kHandledSignals> previousActions{};
  struct sigaction previousStop {};

  std::optional<TerminalPainter> painter;
  std::uint64_t shownVersion = 0;
  bool shownValid = false;
  int shownCursorRow = 0;
  int shownCursorColumn = 0;
  bool tooSmall = false;
  // After a resize the terminal's contents are not to be trusted: paint it all again.
  bool repaint = false;
  int readsFailedByResume = 0;

  void prepareReset();
  void restoreSignals();
  void send(const std::string& bytes);
  std::optional<Key> readKey(int timeoutMs);
  void restore();
};

namespace {

// Whether the terminal curses runs on can move the cursor to a row and column.
bool canPlaceCursor() {
  char* address = tigetstr("cup");
  return address != nullptr && address != reinterpret_cast<char*>(-1);
}

// A terminal description's string without its padding ("$<5>"), which only
// tputs understands; "" where the terminal lacks it.
std::string withoutPadding(const char* code) {
  std::string out;
  if (code == nullptr) return out;
  for (const char* p = code; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

const char* capability(const char* name) {
  char* code = tigetstr(name);
  return code == reinterpret_cast<char*>(-1) ? nullptr : code;
}

std::string plainCode(const char* name) { return withoutPadding(capability(name)); }

std::string codeWith(const char* name, int a) {
  const char* code = capability(name);
  return code == nullptr ? std::string() : withoutPadding(tiparm(code, a));
}

std::string codeWith(const char* name, int a, int b) {
  const char* code = capability(name);
  return code == nullptr ? std::string() : withoutPadding(tiparm(code, a, b));
}

TerminalCodes terminalCodes() {
  TerminalCodes codes;
  for (int row = 0; row < Screen::kRows; ++row) {
    for (int column = 0; column < Screen::kColumns; ++column) {
      codes.cursorTo[static_cast<std::size_t>(row * Screen::kColumns + column)] =
          shortCursorMove(codeWith("cup", row, column), row, column);
    }
    codes.toRow[static_cast<std::size_t>(row)] = codeWith("vpa", row);
  }
  for (int column = 0; column < Screen::kColumns; ++column) {
    codes.toColumn[static_cast<std::size_t>(column)] = codeWith("hpa", column);
  }
  codes.carriageReturn = plainCode("cr");
  codes.left = plainCode("cub1");
  codes.up = plainCode("cuu1");
  // A line feed (the usual cud1) moves straight down only where output adds no
  // return to it, as nonl() arranges.
  struct termios settings {};
  bool addsReturn = tcgetattr(STDOUT_FILENO, &settings) != 0 ||
                    ((settings.c_oflag & OPOST) != 0 && (settings.c_oflag & ONLCR) != 0);
  std::string down = plainCode("cud1");
  if (down != "\n" || !addsReturn) codes.down = down;
  codes.reset = plainCode("sgr0");
  codes.bold = plainCode("bold");
  codes.reverse = plainCode("rev");
  codes.clearScreen = plainCode("clear");
  int colours = tigetnum("colors");
  if (capability("setaf") != nullptr && capability("setab") != nullptr && colours >= 8) {
    codes.colours = colours >= 16 ? ColourMode::Sixteen : ColourMode::Eight;
    for (int c = 0; c < (colours >= 16 ? 16 : 8); ++c) codes.foreground[static_cast<std::size_t>(c)] = codeWith("setaf", c);
    for (int c = 0; c < 8; ++c) codes.background[static_cast<std::size_t>(c)] = codeWith("setab", c);
  }
  codes.backColourErase = tigetflag("bce") > 0;
  codes.lastCellScrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  return codes;
}

}  // namespace

// What endwin would send, for the size the terminal has now: plain colours, the
// cursor on a cleared last line and visible, keypad and alternate screen off.
// Made anew after a resize; the handler reads whichever copy is current.
void TerminalConsole::Impl::prepareReset() {
  int rows = getmaxy(stdscr);
  std::string plain = plainCode("sgr0") + codeWith("cup", std::max(rows, 1) - 1, 0);
  std::string reset = plain + plainCode("el") + plainCode("cnorm") + plainCode("rmkx") + plainCode("rmcup");
  std::size_t next = 1 - static_cast<std::size_t>(signalExit.current);
  SignalExit::Reset& spare = signalExit.resets[next];
  spare.length = std::min(reset.size(), spare.bytes.size());
  spare.plainLength = std::min(plain.size(), spare.length);
  std::memcpy(spare.bytes.data(), reset.data(), spare.length);
  signalExit.current = static_cast<std::sig_atomic_t>(next);
}

void TerminalConsole::Impl::restoreSignals() {
  std::size_t i = 0;
  for (int signal : handledSignals()) sigaction(signal, &previousActions[i++], nullptr);
  if (signalExit.handlesStop) sigaction(SIGTSTP, &previousStop, nullptr);
  signalExit.handlesStop = false;
}

void TerminalConsole::Impl::send(const std::string& bytes) {
  // Whatever curses still holds goes first.
  std::fflush(stdout);
  writeAll(output, bytes.data(), bytes.size());
}

std::unique_ptr<TerminalConsole> TerminalConsole::create() {
  return std::unique_ptr<TerminalConsole>(new TerminalConsole());
}

TerminalConsole::TerminalConsole() : impl_(std::make_unique<Impl>()) {
  chooseLocale();
  impl_->output = ::fileno(stdout);
  // The shell's settings, for the signal handler to put back.
  signalExit.terminal = impl_->output;
  bool haveSettings = tcgetattr(impl_->output, &signalExit.settings) == 0;
  // Installed before curses starts, so curses keeps its own hands off these signals.
  std::size_t i = 0;
  for (int signal : handledSignals()) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, &impl_->previousActions[i++]);
  }
  // Suspending is left alone where the shell ignores it (no job control).
  sigaction(SIGTSTP, nullptr, &impl_->previousStop);
  signalExit.handlesStop = impl_->previousStop.sa_handler == SIG_DFL;
  if (signalExit.handlesStop) {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
  }
  impl_->terminal = newterm(nullptr, stdout, stdin);
  // A terminal that cannot place the cursor (TERM=dumb) would show nothing at all.
  if (impl_->terminal != nullptr && !canPlaceCursor()) {
    endwin();
    delscreen(impl_->terminal);
    impl_->terminal = nullptr;
  }
  if (impl_->terminal == nullptr) {
    impl_->restoreSignals();
    const char* name = std::getenv("TERM");
    std::fprintf(stderr, "vexilor: cannot use the terminal (TERM=%s)\n", name != nullptr ? name : "");
    // Nothing is open yet; _Exit also keeps curses' memory of the failed start
    // from being reported as a leak in sanitizer builds.
    std::_Exit(2);
  }
  impl_->active = true;
  impl_->prepareReset();
  std::string resume = plainCode("smcup") + plainCode("smkx") + plainCode("cnorm");
  signalExit.resume.length = std::min(resume.size(), signalExit.resume.bytes.size());
  std::memcpy(signalExit.resume.bytes.data(), resume.data(), signalExit.resume.length);
  signalExit.armed = haveSettings ? 1 : 0;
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
  impl_->painter.emplace(terminalCodes());
  // Curses' first refresh (alternate screen, keypad mode, a clear) happens now;
  // after it curses writes nothing while stdscr stays untouched: the painter draws.
  werase(stdscr);
  wrefresh(stdscr);
}

TerminalConsole::~TerminalConsole() { restore(); }

void TerminalConsole::restore() { impl_->restore(); }

void TerminalConsole::Impl::restore() {
  if (!active) return;
  // Keep a signal from ending (or suspending) curses halfway through.
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  for (int signal : kEndingSignals) sigaddset(&blocked, signal);
  sigaddset(&blocked, SIGTSTP);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  // Plain colours and the cursor where curses expects it (curses knows nothing of
  // what the painter sent); curses does the rest.
  const SignalExit::Reset& reset = signalExit.resets[static_cast<std::size_t>(signalExit.current)];
  send(std::string(reset.bytes.data(), reset.plainLength));
  endwin();
  // Armed until curses is done, in case it crashes on the way.
  signalExit.armed = 0;
  active = false;
  restoreSignals();
  delscreen(terminal);
  terminal = nullptr;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void TerminalConsole::present() { presentScreen(true); }

void TerminalConsole::presentScreen(bool evenForTheCursor) {
  if (!impl_->active) return;
  Impl& impl = *impl_;
  int rows = 0;
  int columns = 0;
  getmaxyx(stdscr, rows, columns);
  bool tooSmall = rows < Screen::kRows || columns < Screen::kColumns;
  if (signalExit.resumed) {
    signalExit.resumed = 0;
    impl.readsFailedByResume = 1;
    impl.repaint = true;
  }
  if (impl.repaint || tooSmall != impl.tooSmall) {
    // Start again from a blank terminal; a resize may have left anything on it.
    // Curses clears it (and must, or its next read would refresh stdscr over the page).
    werase(stdscr);
    if (impl.repaint) clearok(stdscr, TRUE);
    if (impl.repaint) impl.prepareReset();
    impl.repaint = false;
    impl.shownValid = false;
    impl.tooSmall = tooSmall;
    impl.painter->invalidate();
    if (tooSmall) {
      mvwaddnstr(stdscr, 0, 0, kTooSmall, std::max(columns, 1));
      if (rows > 1) mvwaddnstr(stdscr, 1, 0, kTooSmallWayOut, std::max(columns, 1));
      wmove(stdscr, 0, 0);
    }
    wrefresh(stdscr);
  }
  if (impl.tooSmall) return;
  const Screen& cells = screen();
  int cursorRow = cells.cursorRow();
  int cursorColumn = cells.cursorColumn();
  bool cellsSame = impl.shownValid && impl.shownVersion == cells.version();
  if (cellsSame && !evenForTheCursor) return;
  if (cellsSame && cursorRow == impl.shownCursorRow && cursorColumn == impl.shownCursorColumn) return;
  impl.send(impl.painter->paint(cells));
  impl.shownValid = true;
  impl.shownVersion = cells.version();
  impl.shownCursorRow = cursorRow;
  impl.shownCursorColumn = cursorColumn;
}

// One read in the given timeout (-1 blocks). A blocking read fails only when
// the terminal is gone; the program then ends as on a hang-up.
std::optional<Key> TerminalConsole::Impl::readKey(int timeoutMs) {
  wtimeout(stdscr, timeoutMs);
  wint_t c = 0;
  errno = 0;
  int result = wget_wch(stdscr, &c);
  if (result == ERR) {
    // Coming back from a suspension ends the read, and curses hands that failed
    // read back once more on the next call; only then is a failure the terminal's.
    if (timeoutMs < 0 && errno != EINTR && !signalExit.resumed && readsFailedByResume-- <= 0) {
      restore();
      std::_Exit(128 + SIGHUP);
    }
    return std::nullopt;
  }
  readsFailedByResume = 0;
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
    // A cursor that moved alone is left for the next wait: drawing code polls
    // between placing the cursor and writing, and the user never sees it there.
    presentScreen(false);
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
