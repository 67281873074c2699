// Files that cannot be opened, read or written, through the real file system:
// each ends with its fatal message, and no file is left half written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "console/fatal.h"
#include "fault_injection.h"
#include "support/scripted_console.h"
#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

namespace fs = std::filesystem;
using testing::crlfLines;
using testing::folderContents;
using testing::readFileBytes;
using testing::ScriptedConsole;
using testing::Session;
using testing::TempDir;
using testing::writeFile;

const std::string kTable = crlfLines({"41=A", "42=B", "43=C", "44=D", "45=E", "*FE", "/FF"});

std::vector<std::uint8_t> letters(std::size_t length) {
  std::vector<std::uint8_t> rom(length);
  for (std::size_t i = 0; i < length; ++i) rom[i] = static_cast<std::uint8_t>('A' + i % 4);
  return rom;
}

// The row that starts with text, 0 when none does.
int rowStartingWith(const Screen& screen, const std::string& text) {
  for (int r = 1; r <= Screen::kRows; ++r)
    if (screen.rowText(r).rfind(text, 0) == 0) return r;
  return 0;
}

struct RunResult {
  int status = 0;
  std::string message;
};

// A whole run with the names typed at the prompts (so they keep their case) and
// then `keys`; returns the exit status and the fatal message.
RunResult runProgramWith(const std::string& rom, const std::string& table, const std::string& table2,
                         const std::function<void(ScriptedConsole&)>& keys, ScriptedConsole& console) {
  console.typeLine(rom);
  console.typeLine(table);
  console.typeLine(table2);
  keys(console);
  Program program(console);
  RunResult run;
  run.status = runProgram(program, "", &run.message);
  return run;
}

// The fatal screen: the message with its location, the request for a key below
// it, and the key taken.
void expectFatalScreen(const ScriptedConsole& console, const RunResult& run, const std::string& message) {
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.message.rfind(message + " in ", 0), 0u) << run.message;
  const int row = rowStartingWith(console.screen(), message + " in ");
  ASSERT_GT(row, 0) << "no fatal message on the screen";
  // A long location wraps; the request for a key follows on a row of its own.
  EXPECT_GT(rowStartingWith(console.screen(), "Hit any key to return to system"), row);
  EXPECT_EQ(console.keysLeft(), 0u);
}

struct StartCase {
  const char* name;
  std::function<void(TempDir&)> prepare;
  std::string rom;    // names in the folder
  std::string table;
  std::string table2;
  const char* message;
};

TEST(StartupFaults, FilesThatCannotBeUsedEndWithTheirMessage) {
  const std::vector<StartCase> cases = {
      {"a ROM in a missing folder", nullptr, "nofolder/rom.bin", "table.tbl", "", fatal::kPathNotFound},
      {"a missing ROM", nullptr, "missing.bin", "table.tbl", "", fatal::kFileNotFound},
      {"an empty ROM", [](TempDir& d) { writeFile(d.file("empty.bin"), ""); }, "empty.bin", "table.tbl", "",
       fatal::kBadRecordNumber},
      {"a ROM that is a folder", [](TempDir& d) { fs::create_directory(d.file("romdir")); }, "romdir", "table.tbl", "",
       fatal::kAccessError},
      {"a table that is a folder", [](TempDir& d) { fs::create_directory(d.file("tabledir")); }, "rom.bin",
       "tabledir", "", fatal::kAccessError},
      {"a second table that is a folder", [](TempDir& d) { fs::create_directory(d.file("tabledir")); }, "rom.bin",
       "table.tbl", "tabledir", fatal::kAccessError},
      {"a table in a missing folder", nullptr, "rom.bin", "nofolder/table.tbl", "", fatal::kPathNotFound},
      {"a table under a file", nullptr, "rom.bin", "table.tbl/table.tbl", "", fatal::kPathNotFound},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("rom.bin"), letters(64));
    writeFile(dir.file("table.tbl"), kTable);
    if (c.prepare) c.prepare(dir);
    const auto before = folderContents(dir.path());
    ScriptedConsole console;
    const RunResult run = runProgramWith(dir.file(c.rom), dir.file(c.table), c.table2.empty() ? "" : dir.file(c.table2),
                                   [](ScriptedConsole& k) { k.press(Key::character('x')); }, console);
    expectFatalScreen(console, run, c.message);
    EXPECT_EQ(folderContents(dir.path()), before) << "a file was created or changed";
  }
}

// Read-only and unreadable files. As root the modes are checked through an
// ordinary file-system user that owns the files.
TEST(StartupFaults, UnreadableTablesEndWithPermissionDeniedAndAReadOnlyRomOpens) {
  struct ModeCase {
    const char* name;
    const char* file;  // the file whose mode is changed
    fs::perms mode;
    bool secondTable;
    const char* message;  // nullptr: the program starts and Q ends it (Q is also the key for the fatal screen)
  };
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms writable = readOnly | fs::perms::owner_write;
  const ModeCase cases[] = {
      {"a read-only ROM opens for viewing", "rom.bin", readOnly, false, nullptr},
      {"an unreadable table", "table.tbl", fs::perms::none, false, fatal::kPermissionDenied},
      {"an unreadable second table", "table2.tbl", fs::perms::none, true, fatal::kPermissionDenied},
      {"a writable ROM and readable tables start", "rom.bin", writable, true, nullptr},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* name : {"rom.bin", "table.tbl", "table2.tbl"}) {
      if (std::string(name) == "rom.bin") {
        writeFile(dir.file(name), letters(64));
      } else {
        writeFile(dir.file(name), kTable);
      }
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.file(name).c_str(), 65534, 65534), 0);
      }
    }
    fs::permissions(dir.file(c.file), c.mode);
    const auto romBefore = readFileBytes(dir.file("rom.bin"));

    ScriptedConsole console;
    RunResult run;
    {
      testing::OrdinaryFileAccess ordinary;
      if (!ordinary.active()) GTEST_SKIP() << "running as root without the right to change the file-system user";
      run = runProgramWith(dir.file("rom.bin"), dir.file("table.tbl"), c.secondTable ? dir.file("table2.tbl") : "",
                           [](ScriptedConsole& k) { k.press(Key::character('q')); }, console);
    }
    if (c.message) {
      expectFatalScreen(console, run, c.message);
    } else {
      EXPECT_EQ(run.status, 0) << run.message;
      EXPECT_EQ(rowStartingWith(console.screen(), "Vexilor wurde erfolgreich beendet"), 0)
          << "the exit screen clears row 25; it is checked by the session test";
    }
    fs::permissions(dir.file(c.file), writable);
    EXPECT_EQ(readFileBytes(dir.file("rom.bin")), romBefore);
  }
}

// A dump that cannot be written says so and asks again; a good name then writes
// it, and the session ends with Q as usual: never a changed ROM or table, no
// stray or partial file.
TEST(DumpFaults, AnOutputThatCannotBeWrittenSaysSoAndTheSessionGoesOn) {
  struct DumpCase {
    const char* name;
    std::string output;  // "@" stands for the folder
    bool preset;
    const char* message;
  };
  const std::vector<DumpCase> cases = {
      {"a full device", "/dev/full", false, fatal::kDiskFull},
      {"a full device, preset", "/dev/full", true, fatal::kDiskFull},
      {"a missing folder", "@/nofolder/out.txt", false, fatal::kPathNotFound},
      {"an empty name", "", true, fatal::kBadFileName},
      {"a folder", "@/sub", false, fatal::kAccessError},
      {"the open ROM itself", "@/rom.bin", false, fatal::kAccessError},
      {"the open ROM under another case", "@/ROM.BIN", true, fatal::kAccessError},
  };
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.output == "/dev/full" && !fs::exists("/dev/full")) {
      ADD_FAILURE() << "no /dev/full on this system";
      continue;
    }
    TempDir dir;
    writeFile(dir.file("rom.bin"), letters(512));
    writeFile(dir.file("table.tbl"), kTable + crlfLines({"[1-200]Preset"}));
    fs::create_directory(dir.file("sub"));
    const auto before = folderContents(dir.path());
    std::string output = c.output;
    if (!output.empty() && output[0] == '@') output = dir.path().string() + output.substr(1);

    ScriptedConsole console;
    const RunResult run = runProgramWith(dir.file("rom.bin"), dir.file("table.tbl"), "",
                                   [&](ScriptedConsole& k) {
                                     if (c.preset) {
                                       k.press({Key::character('d'), keys::down(), keys::enter()});
                                     } else {
                                       k.press({Key::character('d'), keys::enter(), keys::right(), keys::right(),
                                                Key::character('d')});
                                     }
                                     k.typeLine(output);
                                     k.typeLine(dir.file("good.txt"));
                                     k.press(Key::character('q'));
                                   },
                                   console);
    EXPECT_EQ(run.status, 0) << run.message;
    EXPECT_EQ(console.keysLeft(), 0u);
    auto after = folderContents(dir.path());
    EXPECT_EQ(after.erase("good.txt"), 1u) << "the good name was not written";
    EXPECT_EQ(after, before);
  }
}

// A disk that fills up in the middle of a dump: an earlier file of the name
// keeps its bytes, no temporary file stays, and the user can name another file.
TEST(DumpFaults, ADumpThatBreaksOffLeavesAnEarlierFileAsItWas) {
  for (bool earlierFile : {true, false}) {
    SCOPED_TRACE(earlierFile ? "over an earlier file" : "a new file");
    Session s(letters(4096), kTable + crlfLines({"[1-4000]Preset"}));
    s.open();
    if (earlierFile) writeFile(s.file("out.txt"), "the earlier dump");
    const auto before = folderContents(s.dir.path());
    s.console().press({Key::character('d'), keys::down(), keys::enter()});
    s.console().typeLine(s.file("out.txt"));
    {
      testing::FileSizeLimit limit(1000);
      EXPECT_THROW(s.playQueued(), testing::ScriptExhausted);
    }
    EXPECT_EQ(folderContents(s.dir.path()), before);
    EXPECT_EQ(rowStartingWith(s.screen(), std::string(fatal::kDiskFull) + " ("), 3);
  }
}

// The table file 1 grows by one favourite line; a disk that fills up during the
// append must not leave part of the line behind.
TEST(WriteFaults, AFavouriteThatFailsToWriteLeavesTheTableAsItWas) {
  Session s(letters(512), kTable);
  s.open();
  const auto tableBefore = readFileBytes(s.tablePath);
  const std::string line = "\r\n(97h)Titel\r\n";
  for (std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{5}, line.size() - 1}) {
    SCOPED_TRACE(room);
    s.console().press({Key::character('j'), keys::down(), keys::enter()});
    s.console().typeLine("Titel");
    {
      testing::FileSizeLimit limit(tableBefore.size() + room);
      s.playQueued();
    }
    EXPECT_EQ(readFileBytes(s.tablePath), tableBefore);
    EXPECT_EQ(s.program().tables.favouriteCount, 0);
    EXPECT_EQ(s.row(25).rfind(std::string(fatal::kDiskFull) + " (", 0), 0u) << s.row(25);
  }
}

TEST(WriteFaults, AFavouriteForAReadOnlyTableIsRefusedAndTheTableKept) {
  Session s(letters(512), kTable);
  s.open();
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(s.tablePath.c_str(), 65534, 65534), 0);
  }
  fs::permissions(s.tablePath, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto tableBefore = readFileBytes(s.tablePath);
  // No description is asked for: the favourite could not be kept.
  s.console().press({Key::character('j'), keys::down(), keys::enter()});
  {
    testing::OrdinaryFileAccess ordinary;
    if (!ordinary.active()) GTEST_SKIP() << "running as root without the right to change the file-system user";
    s.playQueued();
  }
  EXPECT_EQ(readFileBytes(s.tablePath), tableBefore);
  EXPECT_EQ(s.program().tables.favouriteCount, 0);
  EXPECT_EQ(s.rowTrimmed(25), "Die Table-File ist schreibgeschützt: kein Favorit hinzugefügt.");
}

// An insert preset near the ROM's end makes it grow; when the disk fills up, the
// ROM keeps its old bytes and length, pointers included.
TEST(WriteFaults, APresetInsertionThatFailsToWriteLeavesTheRomAsItWas) {
  struct PresetCase {
    const char* name;
    const char* address;
    const char* pointerLine;  // "" for none
    std::size_t room;         // bytes the ROM may grow by
  };
  const PresetCase cases[] = {
      {"the text crosses the end", "3Ch", "", 2},
      {"the text starts past the end", "48h", "", 5},
      {"the text fits, the pointer table does not", "10h", "&800h-0", 100},
  };
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir texts;
    writeFile(texts.file("text.txt"), "ABCDEFGHIJ<END>\r\nBA<END>\r\n");
    std::string table = kTable + crlfLines({std::string("{") + c.address + "-" + texts.file("text.txt") + "}Preset"});
    if (*c.pointerLine) table += crlfLines({c.pointerLine});
    Session s(letters(64), table);
    s.open();
    const auto romBefore = s.romBytes();
    s.console().press({Key::character('i'), keys::down(), keys::enter()});
    try {
      testing::FileSizeLimit limit(romBefore.size() + c.room);
      s.playQueued();
      ADD_FAILURE() << "the insertion did not fail";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.message(), fatal::kDiskFull);
    }
    EXPECT_EQ(s.romBytes(), romBefore);
  }
}

// The second I encodes the marked stretch into a file the user names.
TEST(WriteFaults, AManualInsertionThatFailsToWriteLeavesTheFileAsItWasAndAsksAgain) {
  Session s(letters(512), kTable);
  s.open();
  writeFile(s.file("out.bin"), "1234");
  s.console().press({Key::character('i'), keys::enter()});
  for (int i = 0; i < 12; ++i) s.console().press(keys::right());
  s.console().press(Key::character('i'));
  s.console().typeLine(s.file("out.bin"));
  s.console().typeLine(s.file("new.bin"));
  s.console().press(keys::escape());
  const auto romBefore = s.romBytes();
  const auto before = folderContents(s.dir.path());
  {
    testing::FileSizeLimit limit(6);
    s.playQueued();
  }
  // Both names failed: the one that existed keeps its bytes, the new one is gone.
  EXPECT_EQ(folderContents(s.dir.path()), before);
  EXPECT_EQ(testing::readFileText(s.file("out.bin")), "1234");
  EXPECT_EQ(s.romBytes(), romBefore);
  ASSERT_NE(s.program().romFile, nullptr);
  EXPECT_EQ(s.rowTrimmed(25), "");
}

// A write that breaks off inside the replaced stretch: the bytes already written
// are put back, so the ROM keeps its old bytes, and the error is reported.
TEST(WriteFaults, AReplacementThatFailsToWriteLeavesTheRomAsItWas) {
  for (std::size_t written : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(written);
    Session s(letters(512), kTable);
    s.open();
    auto& program = s.program();
    auto failing = std::make_unique<testing::FailingWriteStore>(std::move(program.romFile), written);
    const testing::FailingWriteStore& store = *failing;
    program.romFile = std::move(failing);
    const auto romBefore = s.romBytes();
    s.console().press(keys::space());
    for (int i = 0; i < 3; ++i) s.console().press(keys::right());
    s.console().press(keys::space());
    s.console().type("EEEE");
    s.console().press(keys::escape());
    try {
      s.playQueued();
      ADD_FAILURE() << "the failed write was not reported";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.message(), fatal::kDeviceError);
    }
    EXPECT_TRUE(store.faulted());
    EXPECT_EQ(s.romBytes(), romBefore);
  }
}

// A ROM its owner keeps read-only opens for viewing; row 25 says so, and every
// command that would write it says so there instead and writes nothing, while
// dumps and manual insertions into other files work. Every file of the folder
// is compared after each command.
TEST(ReadOnlyRom, OpensForViewingAndNothingWritesIt) {
  TempDir texts;
  writeFile(texts.file("text.txt"), "DCBA<END>\r\n");
  Session s(letters(512), kTable + crlfLines({"{10h-" + texts.file("text.txt") + "}Preset", "[1-20]Dump"}));
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  if (::geteuid() == 0) {
    // The ordinary user owns the folder and its files, as a translator would.
    for (const std::string& path : {s.dir.path().string(), s.romPath, s.tablePath})
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  fs::permissions(s.romPath, readOnly);
  testing::OrdinaryFileAccess ordinary;
  if (!ordinary.active()) GTEST_SKIP() << "running as root without the right to change the file-system user";
  s.open();
  ASSERT_TRUE(s.program().romReadOnly);
  const std::string note = "schreibgeschützt";
  auto endsWithNote = [&] { return s.rowTrimmed(25).size() >= note.size() &&
                                   s.rowTrimmed(25).substr(s.rowTrimmed(25).size() - note.size()) == note; };
  EXPECT_TRUE(endsWithNote()) << s.row(25);
  EXPECT_EQ(s.cell(25, 80).foreground, 12);

  struct Step {
    const char* name;
    std::function<void(Session&)> keys;
    std::string message;      // the start of row 25
    const char* newFile;      // the one file the step may add, or nullptr
  };
  const std::string refused = "Die ROM ist schreibgeschützt: nichts geschrieben.";
  const std::vector<Step> steps = {
      {"the replacement", [](Session& t) { t.play({keys::space(), keys::right(), keys::space()}); }, refused,
       nullptr},
      {"an insert preset", [](Session& t) { t.play({Key::character('i'), keys::down(), keys::enter()}); }, refused,
       nullptr},
      {"a dump", [&](Session& t) {
         t.console().press({Key::character('d'), keys::down(), keys::enter()});
         t.console().typeLine(t.file("dump.txt"));
         t.playQueued();
       }, "27 Bytes geschrieben: ", "dump.txt"},
      {"a manual insertion", [&](Session& t) {
         t.console().press({Key::character('i'), keys::enter(), keys::right(), keys::right(), Key::character('i')});
         t.console().typeLine(t.file("new.bin"));
         t.playQueued();
       }, "3 Bytes an 0h-2h geschrieben", "new.bin"},
      {"a search", [](Session& t) {
         t.console().press(Key::character('s'));
         t.console().type("DA");
         t.console().press(keys::escape());
         t.playQueued();
       }, "", nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    auto before = folderContents(s.dir.path());
    before.erase("rom.bin.vxj");
    const auto textsBefore = folderContents(texts.path());
    step.keys(s);
    auto after = folderContents(s.dir.path());
    if (step.newFile) {
      EXPECT_EQ(after.erase(step.newFile), 1u);
    }
    // The ROM's journal records the writes into the new files; the ROM stays as it was.
    after.erase("rom.bin.vxj");
    EXPECT_EQ(after, before);
    EXPECT_EQ(folderContents(texts.path()), textsBefore);
    EXPECT_EQ(s.row(25).rfind(step.message, 0), 0u) << s.row(25);
    EXPECT_TRUE(endsWithNote()) << s.row(25);
    EXPECT_TRUE(s.program().romReadOnly);
  }
}

// Numbers in a table file can be as large as its text: an insert preset at an
// address no file can hold must end with an error, not write anywhere.
TEST(HostileTables, AnInsertPresetBeyondAnyFileWritesNothing) {
  for (const char* address : {"FFFFFFFFFFFFFFFFFFFFh", "7FFFFFFFFFFFFFF0h", "99999999999999999999"}) {
    SCOPED_TRACE(address);
    TempDir texts;
    writeFile(texts.file("text.txt"), "AB<END>\r\nBA<END>\r\n");
    Session s(letters(64),
              kTable + crlfLines({std::string("{") + address + "-" + texts.file("text.txt") + "}Far", "&10h-0"}));
    s.open();
    const auto romBefore = s.romBytes();
    s.console().press({Key::character('i'), keys::down(), keys::enter()});
    try {
      s.playQueued();
      ADD_FAILURE() << "an insertion beyond any file was taken as done";
    } catch (const FatalError&) {
    }
    EXPECT_EQ(s.romBytes(), romBefore);
  }
}

}  // namespace
}  // namespace vexilor
