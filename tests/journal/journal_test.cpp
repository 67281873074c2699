// The journal over real files: a crash (a child process that ends between two
// phases of a write) and the next start, undo and redo against a model of the
// file, and journals that are cut off, damaged, foreign or newer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "console/files.h"
#include "journal/journal.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::readFileBytes;
using testing::TempDir;
using testing::writeFile;
using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t length, std::uint8_t seed) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

struct Fixture {
  TempDir dir;
  std::string rom = dir.file("game.gb");
  std::string table = dir.file("game.tbl");
  std::string journalFile = rom + kJournalSuffix;

  std::unique_ptr<Journal> open(std::vector<std::string>* messages = nullptr) {
    std::vector<std::string> ignored;
    return Journal::open(rom, messages ? *messages : ignored);
  }
  // One command's write, as the editor makes it.
  void write(Journal& journal, const std::string& file, std::vector<std::pair<Position, Bytes>> pieces) {
    auto store = BinaryFile::open(file, OpenMode::ReadWrite, "test");
    std::vector<WritePiece> list;
    for (const auto& [position, bytes] : pieces) list.push_back({position, bytes});
    journal.writeWhole(JournalCommand::Replacement, *store, file, list);
  }
};

// Runs `work` on a fresh opening of the journal in a child that ends without
// any clean-up at the n-th stop of `phase`, as a SIGKILL or a power loss would.
void stopAt(Fixture& f, JournalPhase phase, int n, const std::function<void(Journal&)>& work) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto journal = f.open();
    int seen = 0;
    journal->setPhaseHook([&](JournalPhase p) {
      if (p == phase && ++seen == n) ::_exit(0);
    });
    work(*journal);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the child passed the stop";
}

void crashDuring(Fixture& f, JournalPhase phase, int n, const std::vector<std::pair<Position, Bytes>>& pieces) {
  stopAt(f, phase, n, [&](Journal& journal) { f.write(journal, f.rom, pieces); });
}

TEST(JournalCrash, AWriteStoppedBetweenAnyTwoPhasesIsPutBackAtTheNextStart) {
  const Bytes old = pattern(3 << 20, 1);
  // Three blocks over the end of the file, and a small piece inside it written last.
  const std::vector<std::pair<Position, Bytes>> pieces = {{(2 << 20) + 5, pattern(2 * kJournalBlock + 3, 9)},
                                                          {100, pattern(40, 77)}};
  struct Stop {
    JournalPhase phase;
    int n;
  };
  for (const Stop stop : {Stop{JournalPhase::Begun, 1}, Stop{JournalPhase::OldBytesSaved, 1},
                          Stop{JournalPhase::OldBytesSaved, 2}, Stop{JournalPhase::OldBytesSaved, 4},
                          Stop{JournalPhase::FileWritten, 1}}) {
    SCOPED_TRACE(static_cast<int>(stop.phase) * 10 + stop.n);
    Fixture f;
    writeFile(f.rom, old);
    crashDuring(f, stop.phase, stop.n, pieces);
    std::vector<std::string> messages;
    auto journal = f.open(&messages);
    EXPECT_EQ(readFileBytes(f.rom), old);
    if (stop.phase != JournalPhase::Begun) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].rfind("Abgebrochen, zur\x81""ckgenommen: Ersetzung bei 200004h (", 0), 0u) << messages[0];
    }
    EXPECT_TRUE(journal->entries().empty());
    EXPECT_EQ(journal->undo().done, false);
  }
}

TEST(JournalCrash, AWriteStoppedAfterItsEntryIsDoneStaysAndCanBeUndone) {
  Fixture f;
  const Bytes old = pattern(500, 3);
  writeFile(f.rom, old);
  crashDuring(f, JournalPhase::Done, 1, {{10, pattern(600, 5)}});
  std::vector<std::string> messages;
  auto journal = f.open(&messages);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(readFileBytes(f.rom).size(), 609u);
  const Journal::StepResult undone = journal->undo();
  EXPECT_TRUE(undone.done);
  EXPECT_EQ(undone.message, "R\x81""ckg\x84ngig: Ersetzung bei 9h (600 Bytes)");
  EXPECT_EQ(readFileBytes(f.rom), old);
}

TEST(JournalCrash, AnUndoStoppedHalfwayIsFinishedAtTheNextStart) {
  Fixture f;
  const Bytes old = pattern(3000, 3);
  writeFile(f.rom, old);
  {
    auto journal = f.open();
    f.write(*journal, f.rom, {{1, pattern(2000, 8)}, {2500, pattern(1000, 9)}});
  }
  stopAt(f, JournalPhase::Begun, 1, [](Journal& journal) { journal.undo(); });
  std::vector<std::string> messages;
  auto journal = f.open(&messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(readFileBytes(f.rom), old);
  EXPECT_EQ(journal->entries().back().state, JournalEntryState::Undone);
  EXPECT_TRUE(journal->redo().done);
  EXPECT_EQ(readFileBytes(f.rom).size(), 3499u);
}

TEST(JournalCrash, AWriteThatNeverFinishedLeavesTheRedoOfEarlierUndos) {
  Fixture f;
  writeFile(f.rom, pattern(200, 1));
  {
    auto journal = f.open();
    f.write(*journal, f.rom, {{5, pattern(10, 2)}});
    ASSERT_TRUE(journal->undo().done);
  }
  const Bytes undone = readFileBytes(f.rom);
  crashDuring(f, JournalPhase::OldBytesSaved, 1, {{50, pattern(10, 3)}});
  auto journal = f.open();
  EXPECT_EQ(readFileBytes(f.rom), undone);
  EXPECT_TRUE(journal->redo().done);
  // A change that is done ends the redo.
  ASSERT_TRUE(journal->undo().done);
  f.write(*journal, f.rom, {{50, pattern(10, 3)}});
  EXPECT_FALSE(journal->redo().done);
  journal.reset();
  EXPECT_FALSE(f.open()->redo().done);
}

// Random writes (some growing the file, some into the table file), undos,
// redos and restarts, against the states the files must be in.
TEST(JournalUndo, UndoAndRedoFollowAModelOfTheFiles) {
  std::mt19937 random(16);
  Fixture f;
  writeFile(f.rom, pattern(300, 1));
  writeFile(f.table, std::string("41=A\r\n"));
  struct State {
    Bytes rom;
    Bytes table;
  };
  std::vector<State> history = {{readFileBytes(f.rom), readFileBytes(f.table)}};
  std::size_t current = 0;  // history[current] is what the files hold
  auto journal = f.open();
  for (int step = 0; step < 300; ++step) {
    const int what = static_cast<int>(random() % 10);
    if (what < 4) {
      const bool toTable = random() % 4 == 0;
      const std::string& file = toTable ? f.table : f.rom;
      const auto length = static_cast<std::int64_t>(readFileBytes(file).size());
      const Position at = 1 + static_cast<Position>(random() % static_cast<std::uint32_t>(length + 20));
      // Now and then a stretch too large for the journal to keep its new bytes.
      const std::size_t count = random() % 8 == 0 ? kKeptNewBytes + 1 + random() % 5000 : 1 + random() % 40;
      f.write(*journal, file, {{at, pattern(count, static_cast<std::uint8_t>(step))}});
      history.resize(current + 1);
      history.push_back({readFileBytes(f.rom), readFileBytes(f.table)});
      ++current;
    } else if (what < 7) {
      const bool done = journal->undo().done;
      EXPECT_EQ(done, current > 0);
      if (done) --current;
    } else if (what < 9) {
      const bool done = journal->redo().done;
      EXPECT_EQ(done, current + 1 < history.size());
      if (done) ++current;
    } else {
      journal.reset();
      journal = f.open();
    }
    ASSERT_EQ(readFileBytes(f.rom), history[current].rom) << "step " << step;
    ASSERT_EQ(readFileBytes(f.table), history[current].table) << "step " << step;
  }
}

TEST(JournalUndo, AFileChangedByAnotherProgramIsRefused) {
  Fixture f;
  writeFile(f.rom, pattern(100, 1));
  auto journal = f.open();
  f.write(*journal, f.rom, {{11, pattern(12, 50)}});
  Bytes changed = readFileBytes(f.rom);
  changed[15] ^= 0xFF;
  writeFile(f.rom, changed);
  const Journal::StepResult result = journal->undo();
  EXPECT_FALSE(result.done);
  EXPECT_EQ(result.message, "R\x81""ckg\x84ngig abgelehnt: game.gb wurde seitdem ver\x84ndert.");
  EXPECT_EQ(readFileBytes(f.rom), changed);
  // A change of length is refused too.
  changed.push_back(0);
  writeFile(f.rom, changed);
  EXPECT_FALSE(journal->undo().done);
  EXPECT_EQ(readFileBytes(f.rom), changed);
}

TEST(JournalUndo, BytesAPointerTableWroteOverAreCheckedWhereItLeftThem) {
  // The second piece overlaps the first, as a pointer table may overlap its
  // text; the text is small enough for the journal to keep, or too large.
  for (const std::size_t text : {std::size_t{20}, std::size_t{kKeptNewBytes} + 20}) {
    SCOPED_TRACE(text);
    Fixture f;
    const Bytes old = pattern(100, 1);
    writeFile(f.rom, old);
    auto journal = f.open();
    f.write(*journal, f.rom, {{11, pattern(text, 50)}, {15, pattern(4, 90)}});
    const Bytes written = readFileBytes(f.rom);
    EXPECT_TRUE(journal->undo().done);
    EXPECT_EQ(readFileBytes(f.rom), old);
    EXPECT_TRUE(journal->redo().done);
    EXPECT_EQ(readFileBytes(f.rom), written);
    journal.reset();
    journal = f.open();
    EXPECT_TRUE(journal->undo().done);
    EXPECT_EQ(readFileBytes(f.rom), old);
    EXPECT_TRUE(journal->redo().done);
    EXPECT_EQ(readFileBytes(f.rom), written);
  }
}

// A journal with two finished entries and an unfinished third one that
// reached the ROM, as a crash leaves it.
struct CrashedJournal {
  Fixture f;
  Bytes afterTwo;
  CrashedJournal() {
    writeFile(f.rom, pattern(4000, 1));
    {
      auto journal = f.open();
      f.write(*journal, f.rom, {{1, pattern(10, 2)}});
      f.write(*journal, f.rom, {{20, pattern(10, 3)}});
    }
    afterTwo = readFileBytes(f.rom);
    crashDuring(f, JournalPhase::OldBytesSaved, 1, {{100, pattern(3000, 4)}});
  }
  Bytes journalBytes() const { return readFileBytes(f.journalFile); }
};

TEST(JournalInput, ACutOffEntryIsReportedAndNotApplied) {
  CrashedJournal crashed;
  Bytes journal = crashed.journalBytes();
  // Cut inside the third entry's block record: nothing of it reached the ROM.
  journal.resize(journal.size() - 1000);
  writeFile(crashed.f.journalFile, journal);
  writeFile(crashed.f.rom, crashed.afterTwo);
  std::vector<std::string> messages;
  auto opened = crashed.f.open(&messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Journal: abgeschnittener Eintrag nicht \x81""bernommen.");
  EXPECT_EQ(readFileBytes(crashed.f.rom), crashed.afterTwo);
  EXPECT_EQ(opened->entries().size(), 2u);
  EXPECT_TRUE(opened->undo().done);
}

TEST(JournalInput, DamagedForeignAndNewerJournalsAreReportedAndNeverApplied) {
  struct Case {
    const char* name;
    std::function<void(Bytes&, Fixture&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"bad checksum in the middle", [](Bytes& j, Fixture&) { j[j.size() / 2] ^= 0x01; },
       "Journal ist besch\x84""digt: R\x81""ckg\x84ngig ist aus."},
      {"newer version", [](Bytes& j, Fixture&) { j[8] = 2; },
       "Journal hat eine neuere Version: R\x81""ckg\x84ngig ist aus."},
      {"not a journal", [](Bytes& j, Fixture&) { j[0] = 'X'; },
       "game.gb.vxj ist kein Journal: R\x81""ckg\x84ngig ist aus."},
      {"another file's journal",
       [](Bytes& j, Fixture& f) {
         // The journal of another ROM, copied beside this one.
         const std::string other = f.dir.file("other.gb");
         writeFile(other, pattern(4000, 1));
         std::vector<std::string> ignored;
         auto journal = Journal::open(other, ignored);
         auto store = BinaryFile::open(other, OpenMode::ReadWrite, "test");
         const Bytes bytes = pattern(5, 5);
         const WritePiece piece{1, bytes};
         journal->writeWhole(JournalCommand::Replacement, *store, other, std::span(&piece, 1));
         j = readFileBytes(other + kJournalSuffix);
       },
       "Journal geh\x94rt zu einer anderen Datei: R\x81""ckg\x84ngig ist aus."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrashedJournal crashed;
    Bytes journal = crashed.journalBytes();
    c.spoil(journal, crashed.f);
    writeFile(crashed.f.journalFile, journal);
    const Bytes rom = readFileBytes(crashed.f.rom);
    std::vector<std::string> messages;
    auto opened = crashed.f.open(&messages);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.message);
    EXPECT_FALSE(opened->keepsHistory());
    EXPECT_FALSE(opened->undo().done);
    // Writes still go whole or nothing, through a journal of their own.
    crashed.f.write(*opened, crashed.f.rom, {{1, pattern(3, 0)}});
    opened.reset();
    Bytes expected = rom;
    std::copy_n(pattern(3, 0).begin(), 3, expected.begin());
    EXPECT_EQ(readFileBytes(crashed.f.rom), expected);
    EXPECT_EQ(readFileBytes(crashed.f.journalFile), journal) << "the journal is left as it was";
  }
}

TEST(JournalInput, AFolderWithoutWriteAccessWarnsOnceAndStillWritesWhole) {
  Fixture f;
  writeFile(f.rom, pattern(50, 1));
  // A folder of the journal's name makes it impossible to create, as a
  // read-only folder does for an ordinary user.
  std::filesystem::create_directory(f.journalFile);
  std::vector<std::string> messages;
  auto journal = f.open(&messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Journal nicht anlegbar: R\x81""ckg\x84ngig ist aus.");
  f.write(*journal, f.rom, {{1, pattern(3, 0)}});
  EXPECT_EQ(readFileBytes(f.rom)[0], 0);
  EXPECT_FALSE(journal->undo().done);
}

TEST(JournalLimit, PastItsLimitTheJournalStartsAfreshAndSaysSo) {
  Fixture f;
  writeFile(f.rom, pattern(500, 1));
  auto journal = f.open();
  journal->setLimit(200);
  f.write(*journal, f.rom, {{1, pattern(150, 2)}});
  EXPECT_TRUE(journal->takeMessages().empty());
  const Bytes afterFirst = readFileBytes(f.rom);
  f.write(*journal, f.rom, {{1, pattern(10, 3)}});
  EXPECT_EQ(journal->takeMessages(),
            std::vector<std::string>{"Journal zu gro\xE1, neu begonnen: \x8E""lteres nicht mehr r\x81""ckg\x84ngig zu machen."});
  EXPECT_TRUE(journal->undo().done);
  EXPECT_EQ(readFileBytes(f.rom), afterFirst);
  EXPECT_FALSE(journal->undo().done) << "the first change was forgotten";
  journal.reset();
  EXPECT_EQ(f.open()->entries().size(), 1u);
}

TEST(JournalInput, TheJournalIsMadeAtTheFirstChange) {
  Fixture f;
  writeFile(f.rom, pattern(50, 1));
  auto journal = f.open();
  EXPECT_FALSE(std::filesystem::exists(f.journalFile));
  f.write(*journal, f.rom, {{1, pattern(3, 0)}});
  EXPECT_TRUE(std::filesystem::exists(f.journalFile));
  EXPECT_TRUE(journal->undo().done);
}

}  // namespace
}  // namespace vexilor
