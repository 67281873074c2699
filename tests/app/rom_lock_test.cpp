// The editor beside other writers: a ROM another Vexilor writes opens
// read-only and says so; while the editor has it, batch writers are refused;
// a ROM cut short from outside takes no replacement; FIFOs are never read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "batch/batch.h"
#include "console/file_lock.h"
#include "journal/journal.h"
#include "support/batch_helpers.h"
#include "support/scripted_console.h"
#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::readFileBytes;
using testing::ScriptedConsole;
using testing::TempDir;
using testing::writeFile;

// Runs each hook once, just before a key is taken while `left` keys are in the script.
class HookedConsole : public ScriptedConsole {
 public:
  void at(std::size_t left, std::function<void()> hook) { hooks_.push_back({left, std::move(hook)}); }
  Key waitKey() override {
    for (auto& [left, hook] : hooks_)
      if (hook && keysLeft() == left) std::exchange(hook, nullptr)();
    return ScriptedConsole::waitKey();
  }

 private:
  std::vector<std::pair<std::size_t, std::function<void()>>> hooks_;
};

struct Editor {
  TempDir dir;
  std::string rom = dir.file("rom.bin");
  std::string table = dir.file("table.tbl");
  std::vector<std::uint8_t> original = std::vector<std::uint8_t>(std::size_t{64} << 10, 0x41);
  HookedConsole console;
  Editor() {
    writeFile(rom, original);
    writeFile(table, testing::crlfLines({"41=A", "42=B", "/FF"}));
    console.typeLine(rom);
    console.typeLine(table);
    console.typeLine("");
  }
  int run() {
    Program program(console);
    return runProgram(program, "");
  }
};

TEST(RomLock, ARomAnotherVexilorWritesOpensReadOnlyAndSaysSo) {
  Editor e;
  FileLock::Attempt other = FileLock::tryTake(e.rom, FileLock::Kind::Exclusive);
  ASSERT_TRUE(other.lock);
  std::string row25;
  std::string afterReplace;
  e.console.at(3, [&] { row25 = e.console.screen().rowText(25); });
  e.console.at(1, [&] { afterReplace = e.console.screen().rowText(25); });
  // A read-only ROM asks for no text: the selection is refused at once.
  e.console.press({keys::space(), keys::space(), Key::character('q')});
  EXPECT_EQ(e.run(), 0);
  EXPECT_EQ(row25.find("ROM wird von einem anderen Vexilor benutzt (pid " + std::to_string(::getpid()) + ")"), 0u)
      << row25;
  EXPECT_NE(row25.find("schreibgeschützt"), std::string::npos) << row25;
  EXPECT_EQ(afterReplace.find("Die ROM ist schreibgeschützt"), 0u) << afterReplace;
  EXPECT_EQ(readFileBytes(e.rom), e.original);
  EXPECT_FALSE(std::filesystem::exists(e.rom + kJournalSuffix));
}

TEST(RomLock, WhileTheEditorHasTheRomBatchWritersAreRefused) {
  Editor e;
  writeFile(e.dir.file("text.txt"), "BBB\r\n");
  testing::BatchResult insert;
  testing::BatchResult dump;
  e.console.at(1, [&] {
    insert = testing::runBatchWords({"insert", e.rom, e.table, "--text", e.dir.file("text.txt"), "--at", "10h"});
    dump = testing::runBatchWords({"dump", e.rom, e.table, "--range", "0-3"});
  });
  e.console.press(Key::character('q'));
  EXPECT_EQ(e.run(), 0);
  EXPECT_EQ(insert.status, kBatchRefused);
  EXPECT_NE(insert.err.find("ROM is in use by another Vexilor (pid "), std::string::npos) << insert.err;
  EXPECT_EQ(dump.status, kBatchRefused);
  EXPECT_EQ(readFileBytes(e.rom), e.original);
  // Once the editor is gone, the writer goes in.
  EXPECT_EQ(testing::runBatchWords({"insert", e.rom, e.table, "--text", e.dir.file("text.txt"), "--at", "10h"}).status,
            kBatchSuccess);
}

// Cut to 1000 bytes from outside while the editor shows 8000h: the page stays
// as it was, and the replacement there writes nothing and says why.
TEST(RomLock, AReplacementIntoARomCutShortFromOutsideWritesNothing) {
  Editor e;
  std::string row25;
  std::string row1;
  for (int i = 0; i < 103; ++i) e.console.press(keys::pageDown());
  e.console.at(6, [&] {
    row1 = e.console.screen().rowText(1);
    ASSERT_EQ(::truncate(e.rom.c_str(), 1000), 0);
  });
  e.console.press({keys::space(), keys::space(), Key::character('B'), keys::escape()});
  // The message is read before the next key clears it.
  e.console.at(2, [&] { row25 = e.console.screen().rowText(25); });
  e.console.press({keys::right(), Key::character('q')});
  EXPECT_EQ(e.run(), 0);
  EXPECT_EQ(row25.find("Die ROM wurde von außen verändert"), 0u) << row25 << "\n" << row1;
  EXPECT_EQ(std::filesystem::file_size(e.rom), 1000u);
  EXPECT_EQ(readFileBytes(e.rom), std::vector<std::uint8_t>(1000, 0x41));
}


// A FIFO as the ROM or the table ends the start with its message at once; as an
// insert preset's file, row 25 says so and the session goes on.
TEST(SpecialFiles, AFifoIsNeverReadByTheEditor) {
  for (const bool asRom : {true, false}) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writeFile(dir.file("rom.bin"), std::string(512, 'A'));
    writeFile(dir.file("table.tbl"), testing::crlfLines({"41=A", "/FF"}));
    ScriptedConsole console;
    console.typeLine(asRom ? fifo : dir.file("rom.bin"));
    console.typeLine(asRom ? dir.file("table.tbl") : fifo);
    console.typeLine("");
    console.press(Key::character('x'));  // the fatal screen's key
    Program program(console);
    std::string message;
    EXPECT_EQ(runProgram(program, "", &message), 1);
    EXPECT_EQ(message.rfind("Not a regular file in ", 0), 0u) << message;
  }
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  writeFile(dir.file("rom.bin"), std::string(512, 'A'));
  writeFile(dir.file("table.tbl"), testing::crlfLines({"41=A", "/FF", "{20h-" + dir.file("pipe") + "}Preset"}));
  HookedConsole console;
  console.typeLine(dir.file("rom.bin"));
  console.typeLine(dir.file("table.tbl"));
  console.typeLine("");
  std::string row25;
  console.press({Key::character('i'), keys::down(), keys::enter()});
  console.at(1, [&] { row25 = console.screen().rowText(25); });
  console.press(Key::character('q'));
  Program program(console);
  EXPECT_EQ(runProgram(program, ""), 0);
  EXPECT_EQ(row25.find("Not a regular file (" + dir.file("pipe") + ")"), 0u) << row25;
  EXPECT_EQ(readFileBytes(dir.file("rom.bin")), std::vector<std::uint8_t>(512, 'A'));
}


// An undo shrinks the ROM through the journal's own handle: that is no change
// from outside, and the same insertion goes in again.
TEST(RomLock, AnUndoThatShrinksTheRomIsNoChangeFromOutside) {
  testing::Session s(std::vector<std::uint8_t>(512, 0x41),
                     testing::crlfLines({"41=A", "42=B", "/FF", "{210h-text.txt}Past the end"}));
  writeFile(s.file("text.txt"), "BBBB");
  testing::CurrentFolder here(s.dir.path());
  s.open();
  const auto insertPreset = [&] { s.play({Key::character('i'), keys::down(), keys::enter()}); };
  insertPreset();
  const std::uint64_t grown = std::filesystem::file_size(s.romPath);
  ASSERT_GT(grown, 512u) << s.row(25);
  s.play({Key::character('u')});
  ASSERT_EQ(std::filesystem::file_size(s.romPath), 512u) << s.row(25);
  insertPreset();
  EXPECT_EQ(s.row(25).find("verändert"), std::string::npos) << s.row(25);
  EXPECT_EQ(std::filesystem::file_size(s.romPath), grown) << s.row(25);
}

}  // namespace
}  // namespace vexilor
