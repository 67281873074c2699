// Thousands of random keys against the demo ROM and table. A small driver looks
// at the program's state before each command and appends the keys that its
// prompts, menus and dialogs will ask for, so every command runs to its end on
// exactly its own keys. After each command the screen must be a valid page and
// the files must hold what the commands so far allow.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "console/cp437.h"
#include "widgets/line_input.h"
#include "support/session.h"
#include "support/test_files.h"
#include "tables/hex_text.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

using testing::readFileBytes;
using testing::readFileText;
using testing::Session;

const std::string kStatusRow21 = "[S] Suchen        [LEERTASTE] Textauswahl zum Ändern  [Q] Ende                  ";
const std::string kStatusRow22 = "[R] Weitersuchen  [J] Zu einer Position springen      [D] Text dumpen           ";

// Which commands the driver may choose beyond moving, paging, Tab, S, R, jumps and dumps.
struct Alphabet {
  bool replacements = false;       // Space, Space: writes the ROM inside the selection
  bool manualInsertions = false;   // I, I: writes a file in the session's folder
};

class Driver {
 public:
  Driver(Session& session, unsigned seed, Alphabet alphabet)
      : s_(session), random_(seed), alphabet_(alphabet) {}

  // Queues one command with everything it will ask for; says what it was.
  std::string queueCommand() {
    testing::ScriptedConsole& out = s_.console();
    // Most commands draw the status rows again; those that do not say so below.
    addressStale_ = false;
    const int pick = below(100);
    if (pick < 36) {
      const Key arrows[] = {keys::up(), keys::down(), keys::left(), keys::right()};
      out.press(arrows[below(4)]);
      return "arrow";
    }
    if (pick < 44) {
      out.press(below(2) ? keys::pageUp() : keys::pageDown());
      return "page";
    }
    if (pick < 48) {
      out.press(keys::tab());
      return "Tab";
    }
    if (pick < 53) {
      out.press(letter('S'));
      typeEntry(out, 30);
      return "S";
    }
    if (pick < 58) {
      out.press(letter('R'));
      return "R";
    }
    if (pick < 66) return queueJump(out);
    if (pick < 76) return queueDump(out);
    if (pick < 84 && alphabet_.replacements) return queueSpace(out);
    if (pick < 88 && alphabet_.manualInsertions) return queueInsert(out);
    // Keys the viewer does nothing with.
    const Key idle[] = {Key::character('x'), Key::character('1'), Key::character('Z'), keys::enter(),
                        keys::escape(),      keys::backspace(),   Key::extended(keys::kHome),
                        Key::extended(keys::kEnd), Key::extended(keys::kDelete), keys::function(5)};
    out.press(idle[below(10)]);
    addressStale_ = staleBefore_;
    return "idle key";
  }

  // Called before each command.
  void resetStep() {
    staleBefore_ = addressStale_;
    replaced_ = {0, 0};
  }
  // True while row 23 shows the address of a cursor that a command moved after
  // drawing the page (a dump preset does), until a command draws again.
  bool addressStale() const { return addressStale_; }
  // The stretch the last command may have replaced, {0, 0} for none.
  std::pair<Position, Position> replaced() const { return replaced_; }

 private:
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  Key letter(char upper) { return Key::character(static_cast<std::uint8_t>(below(2) ? upper : upper - 'A' + 'a')); }

  // Keys of the typed-text editor, never "~" (its questions would need answers
  // that depend on the table), then Esc.
  void typeEntry(testing::ScriptedConsole& out, int count) {
    static const std::string kCharacters = "abcdefghijklmnopqrstuvwxyzTHELANRMV .,!?'-:()0123456789";
    const int n = below(count);
    for (int k = 0; k < n; ++k) {
      const int kind = below(20);
      if (kind < 13) {
        out.press(Key::character(static_cast<std::uint8_t>(kCharacters[static_cast<std::size_t>(below(
            static_cast<int>(kCharacters.size())))])));
      } else if (kind < 15) {
        out.press(keys::backspace());
      } else if (kind == 15) {
        out.press(keys::enter());
      } else if (kind == 16) {
        out.press(keys::function(1 + below(10)));
      } else if (kind == 17) {
        out.press(Key::character('{'));
      } else {
        // A raw byte: the backquote and two digits (typed as keys when the line is full).
        static const std::string kDigits = "0123456789ABCDEF";
        out.press(Key::character('`'));
        out.press(Key::character(static_cast<std::uint8_t>(kDigits[static_cast<std::size_t>(below(16))])));
        out.press(Key::character(static_cast<std::uint8_t>(kDigits[static_cast<std::size_t>(below(16))])));
      }
    }
    out.press(keys::escape());
  }

  // A prompted line; a line with a second item is refused and asked again.
  void answerPrompt(testing::ScriptedConsole& out, const std::vector<std::string>& choices) {
    for (;;) {
      const std::string& line = choices[static_cast<std::size_t>(below(static_cast<int>(choices.size())))];
      out.typeLine(line);
      if (parseReply(utf8ToCp437(line))) return;
    }
  }

  std::string nextOutputName() { return s_.file("out" + std::to_string(outputs_++ % 8) + ".txt"); }

  std::string queueJump(testing::ScriptedConsole& out) {
    // Manual address, then the favourites; "Als Favorit hinzufügen" is never chosen.
    const int favourites = s_.program().tables.favouriteCount;
    const int item = below(favourites + 1);
    out.press(letter('J'));
    for (int k = 0; k < item; ++k) out.press(keys::down());
    out.press(keys::enter());
    if (item == 0) {
      answerPrompt(out, {"", "0", "10h", "7fh", "400H", "FFFh", "1000h", "FFFFFFFFh", "123", "4095", "4096",
                          "99999999", "-5", "xyz", "xyzh", "h", "1e3", "&H40", "\"300\"", "12, 34", "  8", "3.7"});
    }
    return item == 0 ? "J typed" : "J favourite";
  }

  std::string queueDump(testing::ScriptedConsole& out) {
    out.press(letter('D'));
    if (s_.program().dump.mark.isOpen()) {
      out.typeLine(nextOutputName());
      return "D second mark";
    }
    const int item = below(s_.program().tables.dumpPresetCount + 1);
    for (int k = 0; k < item; ++k) out.press(keys::down());
    out.press(keys::enter());
    if (item == 0) return "D mark";
    out.typeLine(nextOutputName());
    addressStale_ = true;
    return "D preset";
  }

  std::string queueSpace(testing::ScriptedConsole& out) {
    out.press(keys::space());
    const ViewState& view = s_.program().view;
    if (!view.selection.isOpen()) {
      addressStale_ = staleBefore_;
      return "Space first";
    }
    const Position a = *view.selection.start;
    const Position b = view.cursorPosition();
    const Position lower = std::min(a, b);
    const Position higher = std::max(a, b);
    if (higher - lower + 1 > 499 || higher > view.romLength) {
      out.press(Key::character('x'));  // the refusal waits for a key
      return "Space refused";
    }
    typeEntry(out, static_cast<int>(higher - lower) + 4);
    // The answer to the question that writing over an end code asks; when nothing
    // asks, the redrawn page drops it as a key typed ahead.
    out.typeAhead(Key::character('j'));
    replaced_ = {lower, higher};
    return "Space replace";
  }

  std::string queueInsert(testing::ScriptedConsole& out) {
    out.press(letter('I'));
    if (s_.program().insert.mark.isOpen()) {
      out.typeLine(nextOutputName());
      return "I second mark";
    }
    out.press(keys::enter());  // "In Datei einfügen: "; the preset writes the ROM and is never chosen
    return "I mark";
  }

 private:
  Session& s_;
  std::mt19937 random_;
  Alphabet alphabet_;
  int outputs_ = 0;
  bool addressStale_ = false;
  bool staleBefore_ = false;
  std::pair<Position, Position> replaced_{0, 0};
};

// A whole file in one read (the ROM is read after every command).
std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The viewer's screen after a command: the page's first row holds the bytes at
// the page position, the status rows their texts, the view its invariants.
void checkScreen(Session& s, bool checkAddress, const std::string& what) {
  const Program& program = s.program();
  const ViewState& view = program.view;
  ASSERT_GE(view.pagePosition, 1) << what;
  ASSERT_LE(view.pagePosition, view.romLength) << what;
  ASSERT_TRUE(view.cursorRow >= 1 && view.cursorRow <= 20) << what;
  ASSERT_TRUE(view.cursorColumn >= 1 && view.cursorColumn <= 16) << what;
  ASSERT_EQ(s.row(21), kStatusRow21) << what;
  ASSERT_EQ(s.row(22), kStatusRow22) << what;
  ASSERT_EQ(s.row(24).substr(0, 10), "Table # " + std::to_string(view.activeTableNumber) + " ") << what;
  if (checkAddress) {
    ASSERT_EQ(s.row(23).substr(0, 16), addressLine(view.cursorAddress().value()).substr(0, 16)) << what;
  }
  std::vector<std::uint8_t> first(16);
  program.romFile->readAt(view.pagePosition, first);
  std::string hex = "[";
  for (std::uint8_t b : first) hex += byteToHex(b);
  ASSERT_EQ(s.row(1).substr(0, 34), hex + "]") << what;
}

// Runs `commands` commands of the alphabet, checking the screen and the files after each.
void soak(unsigned seed, int commands, Alphabet alphabet) {
  Session s(readFileBytes(testing::demoPath("DEMO.ROM")), readFileText(testing::demoPath("DEMO.TBL")));
  s.open();
  const auto tableBefore = readFileBytes(s.tablePath);
  auto rom = s.romBytes();
  Driver driver(s, seed, alphabet);
  std::size_t keys = 0;
  for (int step = 0; step < commands; ++step) {
    driver.resetStep();
    const std::string command = driver.queueCommand();
    const std::string what = "seed " + std::to_string(seed) + ", command " + std::to_string(step) + ": " + command;
    keys += s.console().keysLeft();
    const auto started = std::chrono::steady_clock::now();
    handleViewerKey(s.program(), s.console().waitKey());
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << what << " took too long";
    ASSERT_EQ(s.console().keysLeft(), 0u) << what << " did not take exactly its keys";
    ASSERT_FALSE(s.program().exitRequested) << what;
    checkScreen(s, !driver.addressStale(), what);

    const auto now = fileBytes(s.romPath);
    ASSERT_EQ(now.size(), rom.size()) << what << " changed the ROM's length";
    const auto [lower, higher] = driver.replaced();
    for (std::size_t i = 0; i < rom.size(); ++i) {
      const auto position = static_cast<Position>(i + 1);
      if (position >= lower && position <= higher) continue;
      ASSERT_EQ(now[i], rom[i]) << what << " changed the byte at address " << i;
    }
    rom = now;
    ASSERT_EQ(fileBytes(s.tablePath), tableBefore) << what << " changed the table";
  }
  // Enough keys to mean something, and the program still ends as it should.
  EXPECT_GT(keys, static_cast<std::size_t>(commands));
  s.play({Key::character('q')});
  EXPECT_TRUE(s.program().exitRequested);
  if (!alphabet.replacements) {
    EXPECT_EQ(readFileBytes(s.romPath), readFileBytes(testing::demoPath("DEMO.ROM")));
  }
}

TEST(Soak, RandomKeysWithoutWritingCommandsLeaveTheFilesAsTheyWere) {
  for (unsigned seed : {1u, 2u, 3u}) soak(seed, 1500, Alphabet{false, true});
}

TEST(Soak, RandomReplacementsChangeOnlyTheirSelections) {
  for (unsigned seed : {11u, 12u}) soak(seed, 1500, Alphabet{true, true});
}

}  // namespace
}  // namespace vexilor
