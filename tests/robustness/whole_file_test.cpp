// One session through every command, with every file of its folder compared
// whole after each command: a command changes exactly the bytes it was asked to
// change and no file it was not asked to write; the ROM's journal only gains
// one finished entry per write.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/files.h"
#include "tables/number_form.h"
#include "fault_injection.h"
#include "insert/reference_insert.h"
#include "journal/journal.h"
#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::bytesOf;
using testing::crlfLines;
using testing::folderContents;
using testing::readFileBytes;
using testing::Session;
using Folder = std::map<std::string, std::vector<std::uint8_t>>;

// The seed is fixed and the engine's sequence is set by the standard, so each run gets the same
// bytes and a failing step can be repeated. The cast keeps the low eight bits of each number.
std::vector<std::uint8_t> randomRom(std::size_t length) {
  std::mt19937 random(4242);
  std::vector<std::uint8_t> rom(length);
  for (auto& b : rom) b = static_cast<std::uint8_t>(random());
  return rom;
}

// The entry for 60 gives the space a byte of its own, which the second replacement step counts on
// when it expects 60 for typed spaces.
const std::string kLetters = crlfLines({"41=A", "42=B", "43=C", "44=D", "60= ", "*FE", "/FF", "$F0=1"});

// What an insertion writes, by the plain procedure of the insertion tests.
std::vector<std::uint8_t> inserted(const TableSet& tables, const std::vector<std::uint8_t>& text, Position first,
                                   Position last, std::vector<std::uint8_t> destination, std::int64_t startOffset) {
  // The destination came in by value and is moved into the store, so the caller's folder snapshot
  // stays as it was until the result is assigned to it.
  MemoryStore source(text);
  MemoryStore result(std::move(destination));
  EXPECT_FALSE(testing::referenceInsertText(tables, source, first, last, result, startOffset));
  return result.bytes();
}

// A step whose expect is null must leave the folder exactly as it was. The name goes into the
// trace of a failure.
struct Step {
  const char* name;
  std::function<void(Session&)> keys;
  // Changes the folder as it was before the step into what it must be after it.
  std::function<void(Session&, Folder&)> expect;
  // The step writes the ROM, the table or an insertion's file: one journal entry.
  bool journalled = false;
};

// Counts the entries in the Done state and fails the test if the reader reports any problem. An
// empty vector stands for a journal that does not exist yet and counts as zero.
std::size_t finishedEntries(const std::vector<std::uint8_t>& journal) {
  if (journal.empty()) return 0;  // made at the first write
  MemoryStore store(journal);
  const JournalContents contents = readJournal(store);
  EXPECT_TRUE(contents.problems.empty());
  return static_cast<std::size_t>(std::count_if(contents.entries.begin(), contents.entries.end(),
                                                [](const JournalEntry& e) { return e.state == JournalEntryState::Done; }));
}

TEST(WholeFiles, EveryCommandWritesExactlyWhatItWasAskedTo) {
  // The session starts with an empty table because the real one must hold the text file's full
  // path, which needs the session's folder. Table and text are both written before open() is
  // called.
  Session s(randomRom(2048), "");
  const std::string textFile = "text.txt";
  const std::string table = kLetters + crlfLines({"[101h-140h]Block", "{300h-" + s.file(textFile) + "}Text", "&500h-0"});
  testing::writeFile(s.tablePath, table);
  const std::string text = "AB<END>\r\nCD A<$07><END>\r\nDCBA<END>\r\n";
  testing::writeFile(s.file(textFile), text);
  s.open();
  const std::string rom = "rom.bin";
  const std::string tbl = "table.tbl";
  // Positions count from 1 and vector indexes from 0, so position 0x301 is index 0x300.
  const auto at = [&](Position position) { return static_cast<std::size_t>(position - 1); };
  const Key d = Key::character('d');
  const Key i = Key::character('i');

  // Set by a step's keys and read by its expect, both of which capture it by reference. This works
  // because the loop runs keys first.
  Position marked = 0;
  // The steps share one session, so each starts from the cursor and the files that the one before
  // it left. Moving or dropping a step changes where later ones write.
  const std::vector<Step> steps = {
      {"moving, paging and Tab",
       [](Session& x) {
         x.play({keys::down(), keys::right(), keys::pageDown(), keys::pageDown(), keys::pageUp(), keys::up(),
                 keys::left(), keys::tab(), keys::tab()});
       },
       nullptr},
      {"search and repeat",
       [](Session& x) {
         x.console().press(Key::character('s'));
         x.console().type("AB");
         x.console().press(keys::escape());
         x.playQueued();
         x.play({Key::character('r')});
       },
       nullptr},
      {"jump to a typed address",
       [](Session& x) {
         x.console().press({Key::character('j'), keys::enter()});
         x.console().typeLine("40h");
         x.playQueued();
       },
       nullptr},
      {"replacement, marks in order",
       [&](Session& x) {
         marked = x.program().view.cursorPosition();
         x.console().press(keys::space());
         // Five moves to the right mark six bytes, but three letters are typed, so the last three
         // bytes of the stretch must keep their old values.
         for (int k = 0; k < 5; ++k) x.console().press(keys::right());
         x.console().press(keys::space());
         x.console().type("ABC");
         x.console().press(keys::escape());
         x.playQueued();
       },
       [&](Session&, Folder& f) {
         auto& bytes = f[rom];
         bytes[at(marked)] = 0x41;
         bytes[at(marked) + 1] = 0x42;
         bytes[at(marked) + 2] = 0x43;
       },
       true},
      {"replacement, marks from the higher one",
       [&](Session& x) {
         x.console().press(keys::space());
         for (int k = 0; k < 3; ++k) x.console().press(keys::left());
         // The presses above are still queued, so the cursor stands on the higher mark here and
         // subtracting 3 gives the lower one. Reading it after playQueued() would give another
         // place.
         marked = x.program().view.cursorPosition() - 3;
         x.console().press(keys::space());
         x.console().type("DD  DD");  // six characters, four places: the rest is not taken
         x.console().press(keys::escape());
         x.playQueued();
       },
       [&](Session&, Folder& f) {
         // The first four characters of the typed text fill the places as 44 44 60 60.
         for (int k = 0; k < 4; ++k) f[rom][at(marked) + static_cast<std::size_t>(k)] = k == 0 || k == 1 ? 0x44 : 0x60;
       },
       true},
      {"dump preset",
       [&](Session& x) {
         // The expectation takes the dump's own bytes as they are, so this step checks that the
         // one new file appears and nothing else changes, not what the dump says.
         x.console().press({d, keys::down(), keys::enter()});
         x.console().typeLine(x.file("preset.txt"));
         x.playQueued();
       },
       [&](Session& x, Folder& f) { f["preset.txt"] = readFileBytes(x.file("preset.txt")); }},
      {"manual dump",
       [&](Session& x) {
         x.console().press({d, keys::enter(), keys::down(), keys::down(), d});
         x.console().typeLine(x.file("manual.txt"));
         x.playQueued();
       },
       [&](Session& x, Folder& f) { f["manual.txt"] = readFileBytes(x.file("manual.txt")); }},
      {"favourite",
       [&](Session& x) {
         // Here the variable holds an address, not a position counted from 1. It is read before
         // the keys run because the favourite is expected to carry the address the cursor had at
         // that moment.
         marked = x.program().view.cursorAddress().value();
         x.console().press({Key::character('j'), keys::down(), keys::enter()});
         x.console().typeLine("Hier");
         x.playQueued();
       },
       [&](Session&, Folder& f) {
         const std::string line = "\r\n(" + hexForm(static_cast<std::uint64_t>(marked)) + "h)Hier\r\n";
         f[tbl].insert(f[tbl].end(), line.begin(), line.end());
       },
       true},
      {"insert preset with its pointer table",
       [&](Session& x) { x.play({i, keys::down(), keys::enter()}); },
       [&](Session& x, Folder& f) {
         // The text is 36 bytes long, so positions 1 to 35 go in and the last line feed stays out.
         // The ROM passed in already carries the earlier replacements.
         f[rom] = inserted(x.program().tables, bytesOf(text), 1, static_cast<Position>(text.size()) - 1, f[rom], 0x300);
       },
       true},
      {"manual insertion into a new file",
       [&](Session& x) {
         // The stretch starts at the preset text just written.
         x.console().press({Key::character('j'), keys::enter()});
         x.console().typeLine("300h");
         x.playQueued();
         x.console().press({i, keys::enter(), keys::down(), i});
         x.console().typeLine(x.file("out.bin"));
         x.playQueued();
       },
       [&](Session&, Folder& f) {
         // The ROM is the source this time. Address 300h is position 0x301, and one row down adds
         // 16, so the stretch ends at 0x311. The new file starts empty, at offset 0.
         f["out.bin"] = inserted(s.program().tables, f[rom], 0x301, 0x301 + 16, {}, 0);
       },
       true},
  };

  const std::string journal = rom + kJournalSuffix;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The snapshot must be taken before the keys are played; expect then turns this copy into the
    // wanted result.
    Folder expected = folderContents(s.dir.path());
    step.keys(s);
    if (step.expect) step.expect(s, expected);
    const Folder after = folderContents(s.dir.path());
    if (step.journalled) {
      ASSERT_TRUE(after.count(journal));
      // Before the first write the map has no journal, and the index operator adds an empty one.
      // This is a reference into the map, so the assignment at the end of this block also changes
      // it and has to come last.
      const std::vector<std::uint8_t>& before = expected[journal];
      const std::vector<std::uint8_t>& now = after.at(journal);
      ASSERT_GT(now.size(), before.size());
      // Records are only appended; in the header only the two slots that say
      // how far the records are committed change (the last 48 bytes of it).
      std::vector<std::uint8_t> records = now;
      std::vector<std::uint8_t> old = before;
      // Both copies get the same 48 bytes zeroed, so the comparison skips the slots that may
      // change. At the first write there is no old header to blank, and the comparison below
      // covers no bytes.
      if (!old.empty()) {
        MemoryStore store(now);
        const auto header = static_cast<std::size_t>(readJournal(store).headerSize);
        std::fill(records.begin() + static_cast<std::ptrdiff_t>(header - 48), records.begin() + static_cast<std::ptrdiff_t>(header), 0);
        std::fill(old.begin() + static_cast<std::ptrdiff_t>(header - 48), old.begin() + static_cast<std::ptrdiff_t>(header), 0);
      }
      EXPECT_TRUE(std::equal(old.begin(), old.end(), records.begin())) << "the journal is only appended to";
      EXPECT_EQ(finishedEntries(now), finishedEntries(before) + 1);
      expected[journal] = now;
    }
    // Equal counts together with each expected name being found mean the two folders hold the same
    // names. For a step without the journal flag, the journal itself is compared byte for byte
    // here too.
    ASSERT_EQ(after.size(), expected.size()) << "files were created or removed";
    for (const auto& [name, bytes] : expected) {
      ASSERT_TRUE(after.count(name)) << name << " is gone";
      EXPECT_EQ(after.at(name), bytes) << name << " differs";
    }
    // A key left in the queue would be played by the next step and shift its marks.
    EXPECT_EQ(s.console().keysLeft(), 0u);
  }
}

}  // namespace
}  // namespace vexilor
