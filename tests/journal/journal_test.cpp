// The journal over real files: a crash (a child process that ends between two
// phases of a write) and the next start, undo and redo against a model of the
// file, and journals that are cut off, damaged, foreign or newer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "console/files.h"
#include "journal/journal.h"
#include "journal/journal_records.h"
#include "support/breaking_store.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::bytesOf;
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

  // As the editor opens it: the ROM and its table file.
  std::unique_ptr<Journal> open(std::vector<std::string>* messages = nullptr) {
    std::vector<std::string> ignored;
    JournalOptions options;
    options.files = {table};
    return Journal::open(rom, messages ? *messages : ignored, options);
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
  // A stretch over the end of the file that takes two copies of the buffer,
  // and a small piece inside it written last.
  const std::vector<std::pair<Position, Bytes>> pieces = {{(2 << 20) + 5, pattern(2 * kJournalBlock + 3, 9)},
                                                          {100, pattern(40, 77)}};
  struct Stop {
    JournalPhase phase;
    int n;
  };
  // The old bytes of the whole entry are flushed once, before the file's
  // first byte; the stops inside the file's write leave it half written.
  for (const Stop stop : {Stop{JournalPhase::Begun, 1}, Stop{JournalPhase::OldBytesSaved, 1},
                          Stop{JournalPhase::FilePartWritten, 1}, Stop{JournalPhase::FilePartWritten, 2},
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
      {"newer version", [](Bytes& j, Fixture&) { j[8] = 3; },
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

TEST(JournalLimit, PastTheCapTheOldestEntriesAreDroppedAndTheNewestStillUndo) {
  Fixture f;
  writeFile(f.rom, pattern(500, 1));
  auto journal = f.open();
  journal->setEntryLimit(3);
  std::vector<Bytes> states = {readFileBytes(f.rom)};
  for (int i = 0; i < 5; ++i) {
    f.write(*journal, f.rom, {{1 + 10 * i, pattern(20, static_cast<std::uint8_t>(i))}});
    states.push_back(readFileBytes(f.rom));
  }
  // One entry dropped at the fourth write, one at the fifth.
  EXPECT_EQ(journal->takeMessages(), (std::vector<std::string>{"Journal-Grenze: 1 \x84lterer Eintrag verworfen.",
                                                               "Journal-Grenze: 1 \x84lterer Eintrag verworfen."}));
  EXPECT_EQ(journal->firstNumber(), 3u);
  journal.reset();
  journal = f.open();
  ASSERT_EQ(journal->entries().size(), 3u);
  EXPECT_EQ(journal->entries().front().number, 3u);
  for (int back = 4; back >= 2; --back) {
    ASSERT_TRUE(journal->undo().done);
    EXPECT_EQ(readFileBytes(f.rom), states[static_cast<std::size_t>(back)]);
  }
  EXPECT_FALSE(journal->undo().done) << "the first two changes were dropped";
  EXPECT_TRUE(journal->redo().done);
  EXPECT_EQ(readFileBytes(f.rom), states[3]);
}

TEST(JournalLimit, TheJournalNeverPassesItsSizeAndAnEntryLargerThanItStaysAlone) {
  Fixture f;
  writeFile(f.rom, pattern(20000, 1));
  auto journal = f.open();
  const std::int64_t cap = 4000;
  journal->setLimit(cap);
  for (int i = 0; i < 12; ++i) {
    f.write(*journal, f.rom, {{1 + 100 * i, pattern(600, static_cast<std::uint8_t>(i))}});
    EXPECT_LE(static_cast<std::int64_t>(readFileBytes(f.journalFile).size()), cap) << i;
  }
  EXPECT_GE(journal->entries().size(), 2u);
  const Bytes before = readFileBytes(f.rom);
  f.write(*journal, f.rom, {{1, pattern(9000, 7)}});
  ASSERT_EQ(journal->entries().size(), 1u);
  journal.reset();
  journal = f.open();
  ASSERT_TRUE(journal->undo().done);
  EXPECT_EQ(readFileBytes(f.rom), before);
}

// A journal of version 1, as the program before wrote it: absolute paths,
// CRC-32 checksums and no header checksums.
struct Version1Writer {
  Bytes bytes;
  explicit Version1Writer(const std::string& romPath) {
    journal_format::FieldWriter w;
    w.bytes(bytesOf("VXJOURNL")).u32(1).u32(static_cast<std::uint32_t>(romPath.size())).text(romPath);
    bytes = w.data();
    put32(journal_format::crc32Of(bytes));
  }
  void put32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void record(std::uint8_t type, std::uint64_t entry, const Bytes& payload) {
    journal_format::FieldWriter w;
    w.u8(type).zeros(3).u32(static_cast<std::uint32_t>(payload.size())).u64(entry).bytes(payload);
    bytes.insert(bytes.end(), w.data().begin(), w.data().end());
    put32(journal_format::crc32Of(w.data()));
  }
  // A finished replacement of old by new at position (new bytes kept).
  void entry(std::uint64_t number, const std::string& path, std::int64_t length, Position position, const Bytes& old,
             const Bytes& now) {
    journal_format::FieldWriter begin;
    begin.i64(1).u8(1).zeros(3).u32(static_cast<std::uint32_t>(path.size())).i64(length).text(path);
    record(1, number, begin.data());
    journal_format::FieldWriter block;
    block.i64(position).u32(static_cast<std::uint32_t>(old.size())).u32(static_cast<std::uint32_t>(now.size())).u32(1)
        .bytes(old).bytes(now);
    record(2, number, block.data());
    journal_format::FieldWriter done;
    done.i64(length).u32(journal_format::crc32Of(now));
    record(3, number, done.data());
  }
};

TEST(JournalVersions, AVersion1JournalIsReadUndoneAndCarriedOverIntoVersion2) {
  Fixture f;
  const Bytes old = pattern(100, 1);
  Bytes now = old;
  const Bytes written = pattern(5, 90);
  std::copy(written.begin(), written.end(), now.begin() + 10);
  writeFile(f.rom, now);
  Version1Writer v1(journalPathOf(f.rom));
  v1.entry(1, journalPathOf(f.rom), 100, 11, Bytes(old.begin() + 10, old.begin() + 15), written);
  writeFile(f.journalFile, v1.bytes);
  std::vector<std::string> messages;
  auto journal = f.open(&messages);
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(journal->entries().size(), 1u);
  EXPECT_EQ(journal->entries()[0].path, "game.gb");
  // A new change writes version 2, with the old entry in it.
  f.write(*journal, f.rom, {{50, pattern(3, 3)}});
  EXPECT_EQ(readFileBytes(f.journalFile)[8], 2);
  journal.reset();
  journal = f.open();
  ASSERT_TRUE(journal->undo().done);
  const Journal::StepResult first = journal->undo();
  ASSERT_TRUE(first.done) << first.message;
  EXPECT_EQ(readFileBytes(f.rom), old);
  ASSERT_TRUE(journal->redo().done);
  EXPECT_EQ(readFileBytes(f.rom), now);
}

// Journals made to harm: each leaves every file of the folder as it was.
TEST(JournalInput, AJournalReachesOnlyTheFilesThisSessionOpened) {
  struct Case {
    const char* name;
    std::function<Bytes(Fixture&)> craft;  // the journal's bytes
    const char* says;                       // a part of the message
  };
  const auto outside = [](Fixture& f) { return (f.dir.path() / "victim.txt").string(); };
  const Case cases[] = {
      {"a version-1 entry naming another file by its absolute path, not finished",
       [&](Fixture& f) {
         Version1Writer v1(journalPathOf(f.rom));
         journal_format::FieldWriter begin;
         const std::string victim = journalPathOf(outside(f));
         begin.i64(1).u8(1).zeros(3).u32(static_cast<std::uint32_t>(victim.size())).i64(0).text(victim);
         v1.record(1, 1, begin.data());
         journal_format::FieldWriter block;
         block.i64(1).u32(0).u32(20).u32(1).bytes(bytesOf("curl evil.example|sh"));
         v1.record(2, 1, block.data());
         return v1.bytes;
       },
       "victim.txt"},
      {"a version-2 entry for a file in the folder that this session did not open, cut mid-write",
       [&](Fixture& f) {
         writeFile(outside(f), std::string("precious, the same length"));
         stopAt(f, JournalPhase::FilePartWritten, 1, [&](Journal& journal) {
           f.write(journal, outside(f), {{1, pattern(25, 4)}});
         });
         writeFile(outside(f), std::string("precious, the same length"));
         return readFileBytes(f.journalFile);
       },
       "victim.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    writeFile(f.rom, pattern(300, 1));
    writeFile(f.table, std::string("41=A\r\n"));
    writeFile(outside(f), std::string("precious, the same length"));
    const Bytes journal = c.craft(f);
    writeFile(f.journalFile, journal);
    const auto files = testing::folderFiles(f.dir.path());
    std::vector<std::string> messages;
    auto opened = f.open(&messages);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(c.says), std::string::npos) << messages[0];
    EXPECT_FALSE(opened->keepsHistory());
    opened.reset();
    EXPECT_EQ(testing::folderFiles(f.dir.path()), files);
  }
}

// A file name the journal brings shows in its message as every message shows a
// name: controls, bidirectional controls and the code page's control glyphs as
// escapes, its letters in code page 437.
TEST(JournalInput, ANameInAMessageShowsItsControlsAsEscapes) {
  Fixture f;
  writeFile(f.rom, pattern(300, 1));
  writeFile(f.table, std::string("41=A\r\n"));
  const std::string hostile = f.dir.file("\x1B]0;\xC3\xBC\x07\xE2\x80\xAE\xE2\x86\x90txt");
  writeFile(hostile, std::string("precious, the same length"));
  stopAt(f, JournalPhase::FilePartWritten, 1, [&](Journal& journal) { f.write(journal, hostile, {{1, pattern(25, 4)}}); });
  std::vector<std::string> messages;
  f.open(&messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("\\x1B]0;\x81\\x07\\u202E\\x1Btxt"), std::string::npos) << messages[0];
  for (const char c : messages[0]) EXPECT_FALSE(static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F) << messages[0];
}

// A journal of version 2 made by hand, as one crafted to harm would be: its
// checksums are right.
struct Version2Writer {
  Bytes bytes;
  explicit Version2Writer(const std::string& romName) : bytes(journal_format::encodeFileHeader(romName)) {}
  void record(journal_format::RecordType type, std::uint64_t entry, const Bytes& payload) {
    const auto header = journal_format::encodeRecordHeader(type, entry, payload.size(), journal_format::Checksum::of(payload));
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
  }
};

TEST(JournalInput, AnUnfinishedEntryWithAFarBlockGrowsNothing) {
  Fixture f;
  writeFile(f.rom, pattern(300, 1));
  Version2Writer v2("game.gb");
  v2.record(journal_format::RecordType::Begin, 1, journal_format::encodeBegin({1, 1, 300, "game.gb", 1}));
  journal_format::FieldWriter block;
  block.bytes(journal_format::encodeBlockHead({std::int64_t{1} << 40, 0, 20, true, 0})).bytes(pattern(20, 9));
  v2.record(journal_format::RecordType::Block, 1, block.data());
  writeFile(f.journalFile, v2.bytes);
  std::vector<std::string> messages;
  auto journal = f.open(&messages);
  journal.reset();
  EXPECT_EQ(readFileBytes(f.rom), pattern(300, 1));
}

TEST(JournalInput, OutsideItsFolderTheJournalNamesOnlyTheSessionsTableFiles) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "roms");
  std::filesystem::create_directories(dir.path() / "tables");
  const std::string rom = dir.file("roms/game.gb");
  const std::string table = dir.file("tables/game.tbl");
  const std::string other = dir.file("other.bin");
  writeFile(rom, pattern(100, 1));
  writeFile(table, std::string("41=A\r\n"));
  writeFile(other, pattern(50, 2));
  JournalOptions options;
  options.files = {table};
  std::vector<std::string> messages;
  auto journal = Journal::open(rom, messages, options);
  const auto write = [&](const std::string& file, const Bytes& bytes) {
    auto store = BinaryFile::open(file, OpenMode::ReadWrite, "test");
    const WritePiece piece{1, bytes};
    journal->writeWhole(JournalCommand::Favourite, *store, file, std::span(&piece, 1));
  };
  write(table, bytesOf("42=B"));
  EXPECT_EQ(journal->entries().back().path, "../tables/game.tbl");
  write(other, pattern(5, 9));
  EXPECT_EQ(journal->takeMessages(),
            std::vector<std::string>{"Au\xE1""erhalb des ROM-Ordners: nicht r\x81""ckg\x84ngig zu machen."});
  EXPECT_EQ(readFileBytes(other)[0], pattern(5, 9)[0]);
  ASSERT_EQ(journal->entries().size(), 1u);
  journal.reset();
  journal = Journal::open(rom, messages, options);
  ASSERT_TRUE(journal->undo().done);
  EXPECT_EQ(readFileBytes(table), bytesOf("41=A\r\n"));
}

TEST(JournalInput, ADamagedRecordIsReportedWithItsOffsetAndNothingIsApplied) {
  struct Case {
    const char* name;
    std::function<std::size_t(const JournalContents&)> where;  // the byte to flip
  };
  // Two finished entries and an unfinished third that reached the ROM.
  const Case cases[] = {
      {"a length in the last block's header",
       [](const JournalContents& c) {
         return static_cast<std::size_t>(c.entries[2].blocks[0].recordOffset) - journal_format::kBlockHeadBytes - 24;
       }},
      {"an old byte of the entry to roll back",
       [](const JournalContents& c) { return static_cast<std::size_t>(c.entries[2].blocks[0].recordOffset) + 7; }},
      {"a length in the second entry's block header",
       [](const JournalContents& c) {
         return static_cast<std::size_t>(c.entries[1].blocks[0].recordOffset) - journal_format::kBlockHeadBytes - 24;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrashedJournal crashed;
    Bytes journal = crashed.journalBytes();
    MemoryStore store(journal);
    const JournalContents contents = readJournal(store);
    ASSERT_EQ(contents.entries.size(), 3u);
    journal[c.where(contents)] ^= 0x10;
    writeFile(crashed.f.journalFile, journal);
    MemoryStore spoiled(journal);
    const std::int64_t bad = readJournal(spoiled).damagedAt;
    ASSERT_GT(bad, 0);
    const Bytes rom = readFileBytes(crashed.f.rom);
    std::vector<std::string> messages;
    auto opened = crashed.f.open(&messages);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Journal ist besch\x84""digt (Byte " + std::to_string(bad) + "): R\x81""ckg\x84ngig ist aus.");
    EXPECT_FALSE(opened->undo().done);
    opened.reset();
    EXPECT_EQ(readFileBytes(crashed.f.rom), rom);
    EXPECT_EQ(readFileBytes(crashed.f.journalFile), journal);
  }
}

TEST(JournalInput, AJournalCutBackInsideItsCommittedPartIsDamageNotACrash) {
  // Cut inside the second entry: read as a crash, its blocks would be put
  // back over what the third one wrote, a mix of both.
  CrashedJournal crashed;
  Bytes journal = crashed.journalBytes();
  MemoryStore store(journal);
  const JournalContents contents = readJournal(store);
  journal.resize(static_cast<std::size_t>(contents.entries[1].blocks[0].recordOffset) + 3);
  writeFile(crashed.f.journalFile, journal);
  const Bytes rom = readFileBytes(crashed.f.rom);
  std::vector<std::string> messages;
  auto opened = crashed.f.open(&messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Journal ist besch\x84""digt (Byte ", 0), 0u) << messages[0];
  opened.reset();
  EXPECT_EQ(readFileBytes(crashed.f.rom), rom);
  EXPECT_EQ(readFileBytes(crashed.f.journalFile), journal);
}

TEST(JournalInput, ADamagedOldEntryOpensAndIsReportedOnlyWhenItIsNeeded) {
  Fixture f;
  writeFile(f.rom, pattern(100000, 1));
  {
    auto journal = f.open();
    f.write(*journal, f.rom, {{1, pattern(kKeptNewBytes + 100, 2)}});
    f.write(*journal, f.rom, {{500, pattern(10, 3)}});
  }
  const Bytes afterFirst = [&] {
    Bytes bytes = readFileBytes(f.rom);
    const Bytes first = pattern(kKeptNewBytes + 100, 2);
    std::copy(first.begin(), first.end(), bytes.begin());
    return bytes;
  }();
  Bytes journal = readFileBytes(f.journalFile);
  MemoryStore store(journal);
  const JournalContents contents = readJournal(store);
  const std::int64_t record = contents.entries[0].blocks[0].recordOffset -
                              static_cast<std::int64_t>(journal_format::kBlockHeadBytes + journal_format::kRecordHeaderBytes);
  journal[static_cast<std::size_t>(contents.entries[0].blocks[0].recordOffset) + 1000] ^= 0x01;
  writeFile(f.journalFile, journal);
  std::vector<std::string> messages;
  auto opened = f.open(&messages);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(opened->keepsHistory());
  ASSERT_TRUE(opened->undo().done);
  EXPECT_EQ(readFileBytes(f.rom), afterFirst);
  const Journal::StepResult refused = opened->undo();
  EXPECT_FALSE(refused.done);
  EXPECT_EQ(refused.message,
            "R\x81""ckg\x84ngig abgelehnt: Journal ist besch\x84""digt (Byte " + std::to_string(record) + ").");
  EXPECT_EQ(readFileBytes(f.rom), afterFirst);
}

TEST(JournalInput, ASpecialFileAtTheJournalsNameIsNeitherFollowedNorDeleted) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> make;
    const char* says;
  };
  const Case cases[] = {
      {"a link to a file", [](Fixture& f) {
         writeFile(f.dir.file("other"), std::string("keep"));
         std::filesystem::create_symlink(f.dir.file("other"), f.journalFile);
       }, "game.gb.vxj ist ein symbolischer Link: R\x81""ckg\x84ngig ist aus."},
      {"a dangling link", [](Fixture& f) { std::filesystem::create_symlink(f.dir.file("made"), f.journalFile); },
       "game.gb.vxj ist ein symbolischer Link: R\x81""ckg\x84ngig ist aus."},
      {"a link to /dev/null", [](Fixture& f) { std::filesystem::create_symlink("/dev/null", f.journalFile); },
       "game.gb.vxj ist ein symbolischer Link: R\x81""ckg\x84ngig ist aus."},
      {"a FIFO", [](Fixture& f) { ASSERT_EQ(::mkfifo(f.journalFile.c_str(), 0600), 0); },
       "game.gb.vxj ist eine Pipe: R\x81""ckg\x84ngig ist aus."},
      {"a journal others may write", [](Fixture& f) {
         auto journal = f.open();
         f.write(*journal, f.rom, {{1, pattern(3, 0)}});
         std::filesystem::permissions(f.journalFile, std::filesystem::perms::group_write,
                                      std::filesystem::perm_options::add);
       }, "game.gb.vxj ist f\x81r andere schreibbar: R\x81""ckg\x84ngig ist aus."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    writeFile(f.rom, pattern(50, 1));
    c.make(f);
    const auto status = std::filesystem::symlink_status(f.journalFile);
    const auto files = testing::folderFiles(f.dir.path());
    std::vector<std::string> messages;
    auto journal = f.open(&messages);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.says);
    // Writes still go whole, elsewhere.
    f.write(*journal, f.rom, {{1, pattern(3, 9)}});
    journal.reset();
    EXPECT_EQ(std::filesystem::symlink_status(f.journalFile).type(), status.type());
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("made")));
    auto after = testing::folderFiles(f.dir.path());
    after.erase("game.gb");
    auto before = files;
    before.erase("game.gb");
    EXPECT_EQ(after, before);
  }
}

TEST(JournalWriter, AWriterNotCommittedWritesNothing) {
  Fixture f;
  const Bytes old = pattern(3 << 20, 1);
  writeFile(f.rom, old);
  auto journal = f.open();
  {
    auto rom = BinaryFile::open(f.rom, OpenMode::ReadWrite, "test");
    Journal::Writer writer(*journal, JournalCommand::BatchInsertion, *rom, f.rom);
    // Enough to go to a scratch file, and a write past the end.
    writer.write(1, pattern(2 << 20, 5));
    writer.write((3 << 20) + 100, pattern(10, 6));
  }
  EXPECT_EQ(readFileBytes(f.rom), old);
  EXPECT_FALSE(std::filesystem::exists(f.journalFile));
  // Fed in pieces and committed, it writes what a plain write would.
  auto rom = BinaryFile::open(f.rom, OpenMode::ReadWrite, "test");
  Journal::Writer writer(*journal, JournalCommand::BatchInsertion, *rom, f.rom);
  const Bytes text = pattern(2 << 20, 5);
  for (std::size_t at = 0; at < text.size(); at += 100000)
    writer.write(1 + static_cast<Position>(at), std::span(text).subspan(at, std::min<std::size_t>(100000, text.size() - at)));
  writer.write(11, pattern(4, 8));
  writer.commit();
  Bytes expected = old;
  std::copy(text.begin(), text.end(), expected.begin());
  const Bytes table = pattern(4, 8);
  std::copy(table.begin(), table.end(), expected.begin() + 10);
  EXPECT_EQ(readFileBytes(f.rom), expected);
  ASSERT_TRUE(journal->undo().done);
  EXPECT_EQ(readFileBytes(f.rom), old);
  ASSERT_TRUE(journal->redo().done);
  EXPECT_EQ(readFileBytes(f.rom), expected);
}

// Without a journal the writes go straight into the file, the old bytes kept
// aside: a Writer not committed, or a write that breaks off, leaves the file
// as it was, also where the writes overlap and one grows the file.
TEST(JournalWriter, WithoutAJournalAWriteThatDoesNotFinishPutsEverythingBack) {
  const Bytes old = pattern(3 << 20, 1);
  const std::vector<std::pair<Position, Bytes>> pieces = {
      {1, pattern(2 << 20, 5)}, {(1 << 20) + 7, pattern(1 << 20, 6)}, {(3 << 20) - 4, pattern(300, 7)}};
  Bytes expected = old;
  expected.resize((3 << 20) + 295);
  for (const auto& [position, bytes] : pieces)
    std::copy(bytes.begin(), bytes.end(), expected.begin() + (position - 1));
  for (int failing = 0; failing <= 3; ++failing) {
    SCOPED_TRACE(failing);
    for (const bool commits : {false, true}) {
      testing::BreakingStore rom(old, failing);
      auto journal = Journal::temporary();
      bool failed = false;
      {
        Journal::Writer writer(*journal, JournalCommand::BatchInsertion, rom, "rom.bin");
        try {
          for (const auto& [position, bytes] : pieces) writer.write(position, bytes);
          if (commits) writer.commit();
        } catch (const FatalError& error) {
          EXPECT_EQ(error.message(), fatal::kDiskFull);
          failed = true;
        }
      }
      EXPECT_EQ(failed, failing > 0);  // writes 1 to 3 are the pieces
      EXPECT_EQ(rom.bytes(), commits && !failed ? expected : old);
    }
  }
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
