// The system side of safety: the writer lock, names shown safely, special
// files refused, and a file cut short from outside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/fatal.h"
#include "console/file_lock.h"
#include "console/files.h"
#include "console/screen.h"
#include "console/shown_text.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::TempDir;
using testing::writeFile;
using Kind = FileLock::Kind;

TEST(FileLock, OneWriterOrManyReadersAndTheRefusedLearnThePid) {
  TempDir dir;
  const std::string rom = dir.file("rom.bin");
  writeFile(rom, "abc");
  {
    FileLock::Attempt writer = FileLock::tryTake(rom, Kind::Exclusive);
    ASSERT_TRUE(writer.lock);
    EXPECT_EQ(writer.lock->kind(), Kind::Exclusive);
    for (const Kind kind : {Kind::Exclusive, Kind::Shared}) {
      FileLock::Attempt other = FileLock::tryTake(rom, kind);
      EXPECT_TRUE(other.refused);
      EXPECT_FALSE(other.lock);
      EXPECT_EQ(other.holder, ::getpid());
    }
    // Another name of the same file finds the same lock.
    std::filesystem::create_symlink(rom, dir.file("link"));
    EXPECT_TRUE(FileLock::tryTake(dir.file("link"), Kind::Shared).refused);
    EXPECT_TRUE(FileLock::tryTake(dir.file("ROM.BIN"), Kind::Shared).refused);
    // Shared after the recovery: readers join, writers still wait outside.
    writer.lock->share();
    EXPECT_TRUE(FileLock::tryTake(rom, Kind::Shared).lock);
    EXPECT_TRUE(FileLock::tryTake(rom, Kind::Exclusive).refused);
  }
  {
    // A recovery says so to whoever it stands in the way of, until it is shared.
    FileLock::Attempt recovering = FileLock::tryTake(rom, Kind::Recovering);
    ASSERT_TRUE(recovering.lock);
    EXPECT_TRUE(FileLock::tryTake(rom, Kind::Shared).holderRecovering);
    recovering.lock->share();
    EXPECT_TRUE(FileLock::tryTake(rom, Kind::Shared).lock);
    FileLock::Attempt writer = FileLock::tryTake(rom, Kind::Exclusive);
    EXPECT_TRUE(writer.refused);
    EXPECT_FALSE(writer.holderRecovering);
  }
  EXPECT_TRUE(FileLock::tryTake(rom, Kind::Exclusive).lock);
  EXPECT_EQ(romInUseText(42), "ROM is in use by another Vexilor (pid 42)");
  EXPECT_EQ(romInUseText(0), "ROM is in use by another Vexilor");
}

TEST(FileLock, NothingToLockIsNoRefusal) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  for (const std::string& name : {dir.file("missing"), dir.file("pipe"), std::string("/dev/null")}) {
    FileLock::Attempt attempt = FileLock::tryTake(name, Kind::Exclusive);
    EXPECT_FALSE(attempt.lock) << name;
    EXPECT_FALSE(attempt.refused) << name;
  }
}

TEST(ShownName, ControlsAndBidiBecomeVisibleEscapes) {
  struct Case {
    std::string raw;
    std::string shown;
  };
  const Case cases[] = {
      {"plain/name ä.txt", "plain/name ä.txt"},
      {"\x1B]0;x\x07.txt", "\\x1B]0;x\\x07.txt"},
      {"a\xE2\x80\xAE" "b", "a\\u202Eb"},
      {"\xE2\x81\xA6\xE2\x81\xA9", "\\u2066\\u2069"},
      {"\xC2\x9B" "31m", "\\u009B31m"},  // C1 CSI as UTF-8
      {"\x9B" "31m\x7F", "\\x9B31m\\x7F"},  // a raw byte that is no UTF-8
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const Case& c : cases) EXPECT_EQ(shownName(c.raw), c.shown) << c.shown;
  EXPECT_EQ(shownCp437Name("\x84\x1B" "a"), "\x84\\x1B" "a");
  EXPECT_EQ(withoutBidi("x\xE2\x80\xAEy"), "x\xEF\xBF\xBDy");
}

TEST(ShownName, TheScreenDrawsBidiControlsAsReplacementCharacters) {
  Screen screen;
  screen.locate(1, 1);
  screen.write(std::u32string(U"a\u202Eb\u2067c"));
  EXPECT_EQ(screen.cellAt(1, 2).character, kReplacementCharacter);
  EXPECT_EQ(screen.cellAt(1, 4).character, kReplacementCharacter);
  EXPECT_EQ(screen.cellAt(1, 5).character, U'c');
}

TEST(Files, OnlyRegularFilesAreReadAndPipesNeverWaitedOn) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  for (const std::string& name : {dir.file("pipe"), std::string("/dev/zero")}) {
    try {
      BinaryFile::open(name, OpenMode::ReadOnly, "t");
      ADD_FAILURE() << name << " opened";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.message(), fatal::kNotRegularFile) << name;
    }
  }
  EXPECT_THROW(BinaryFile::open(dir.file("pipe"), OpenMode::ReadWrite, "t"), FatalError);
  // A device stays an output.
  EXPECT_NO_THROW(BinaryFile::open("/dev/full", OpenMode::ReadWrite, "t"));
}

// A file cut short from outside takes no write past its new end, which would
// grow it back with zeros; inside it, and once it is its own length again, writes go.
TEST(Files, AWritePastTheEndOfAFileCutShortFromOutsideWritesNothing) {
  TempDir dir;
  const std::string rom = dir.file("rom.bin");
  writeFile(rom, std::string(4096, 'a'));
  auto file = BinaryFile::open(rom, OpenMode::ReadWrite, "t");
  ASSERT_EQ(::truncate(rom.c_str(), 1000), 0);
  const std::uint8_t bytes[] = {'X', 'Y'};
  EXPECT_THROW(file->writeAt(2001, bytes), ChangedOutsideError);
  EXPECT_EQ(std::filesystem::file_size(rom), 1000u);
  WritePiece piece{3000, bytes};
  EXPECT_THROW(file->writeWhole(std::span(&piece, 1)), ChangedOutsideError);
  EXPECT_EQ(std::filesystem::file_size(rom), 1000u);
  EXPECT_NO_THROW(file->writeAt(11, bytes));
  EXPECT_NO_THROW(file->writeAt(1001, bytes));  // at the end, not past it
  // Its own growth is no change from outside.
  auto grown = BinaryFile::open(rom, OpenMode::ReadWrite, "t");
  EXPECT_NO_THROW(grown->writeAt(5001, bytes));
  EXPECT_NO_THROW(grown->writeAt(9001, bytes));
}

}  // namespace
}  // namespace vexilor
