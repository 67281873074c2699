/*
 * Runs the file layer against real files in a temporary folder and against stores in memory.
 * Positions count from 1, and a read past the end yields zeros rather than an error. Failures
 * arrive as FatalError, which fatalMessageOf turns into text so that an expected message can be
 * compared in one line. Opening by name goes through a search that ignores case, and the tests for
 * ambiguous names, replacement and file identity build on that search. The last test uses a store
 * that is told which of its writes is to fail.
 */
#include "console/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "console/fatal.h"
#include "support/breaking_store.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::TempDir;
using testing::readFileBytes;
using testing::writeFile;

// Gives the message of the FatalError that the action throws, or "no error" when it returns. Other
// exceptions pass through and fail the test by themselves.
std::string fatalMessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalError& error) {
    return error.message();
  }
  return "no error";
}

TEST(Files, ReadsPastTheEndGiveZerosAndPositionZeroIsRefused) {
  TempDir dir;
  writeFile(dir.file("a.bin"), std::string_view("\x01\x02\x03", 3));
  auto file = BinaryFile::open(dir.file("a.bin"), OpenMode::ReadWrite, "test");
  std::uint8_t buffer[5] = {9, 9, 9, 9, 9};
  // Position 2 is the second byte, so two bytes come from the file and three are filled in; the
  // nines put in beforehand show that the tail is really overwritten.
  file->readAt(2, buffer);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 5), (std::vector<std::uint8_t>{2, 3, 0, 0, 0}));
  EXPECT_EQ(fatalMessageOf([&] { file->readAt(0, buffer); }), fatal::kBadRecordNumber);
  EXPECT_EQ(fatalMessageOf([&] { file->writeAt(-1, std::span<const std::uint8_t>(buffer, 1)); }), fatal::kBadRecordNumber);
}

TEST(Files, OpeningModes) {
  TempDir dir;
  const std::string name = dir.file("f.bin");
  writeFile(name, "hello");
  {
    auto file = BinaryFile::open(name, OpenMode::ReadWrite, "test");
    const std::uint8_t x[] = {'J'};
    file->writeAt(1, x);
    EXPECT_EQ(file->length(), 5);
  }
  EXPECT_EQ(testing::readFileText(name), "Jello");
  {
    auto file = BinaryFile::open(name, OpenMode::Append, "test");
    const std::uint8_t tail[] = {'!'};
    file->append(tail);
  }
  EXPECT_EQ(testing::readFileText(name), "Jello!");
  // Write mode empties a file that exists, while ReadWrite above kept its bytes. Nothing holds the
  // result, so the file is closed again at once.
  BinaryFile::open(name, OpenMode::Write, "test");
  EXPECT_EQ(testing::readFileText(name), "");
  BinaryFile::open(dir.file("new.bin"), OpenMode::ReadWrite, "test");
  EXPECT_TRUE(std::filesystem::exists(dir.file("new.bin")));
}

TEST(Files, FailuresGiveTheirMessages) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_EQ(fatalMessageOf([&] { BinaryFile::open(dir.file("missing"), OpenMode::ReadOnly, "t"); }), fatal::kFileNotFound);
  EXPECT_EQ(fatalMessageOf([&] { BinaryFile::open(dir.file("nope/x"), OpenMode::ReadOnly, "t"); }), fatal::kPathNotFound);
  EXPECT_EQ(fatalMessageOf([&] { BinaryFile::open(dir.file("nope/x"), OpenMode::Write, "t"); }), fatal::kPathNotFound);
  EXPECT_EQ(fatalMessageOf([&] { BinaryFile::open("", OpenMode::ReadOnly, "t"); }), fatal::kBadFileName);
  EXPECT_EQ(fatalMessageOf([&] { BinaryFile::open(dir.file("folder"), OpenMode::ReadOnly, "t"); }), fatal::kAccessError);
  // On Linux each write to /dev/full fails for lack of space, so the error must come from writeAt
  // itself and not be left until the file is closed.
  auto full = BinaryFile::open("/dev/full", OpenMode::ReadWrite, "t");
  const std::uint8_t byte[] = {1};
  EXPECT_EQ(fatalMessageOf([&] { full->writeAt(1, byte); }), fatal::kDiskFull);
  // The superuser may write despite the permission bits, so the check makes sense only for other
  // users.
  if (::geteuid() != 0) {
    writeFile(dir.file("locked"), "x");
    ::chmod(dir.file("locked").c_str(), 0444);
    EXPECT_EQ(fatalMessageOf([&] { BinaryFile::open(dir.file("locked"), OpenMode::ReadWrite, "t"); }), fatal::kPermissionDenied);
  }
}

TEST(Files, NamesAreFoundWithoutRegardToCase) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "Demo");
  writeFile(dir.file("Demo/rom.gb"), "R");
  EXPECT_EQ(resolveExistingName(dir.file("DEMO/ROM.GB")), dir.file("Demo/rom.gb"));
  // With no match for the last part the name comes back just as typed, its folder part included.
  EXPECT_EQ(resolveExistingName(dir.file("DEMO/MISSING")), dir.file("DEMO/MISSING"));
  auto file = BinaryFile::open(dir.file("DEMO/ROM.GB"), OpenMode::ReadOnly, "t");
  EXPECT_EQ(file->length(), 1);
  // A created file keeps its name as given, in the folder found.
  BinaryFile::open(dir.file("DEMO/Out.TXT"), OpenMode::Write, "t");
  EXPECT_TRUE(std::filesystem::exists(dir.file("Demo/Out.TXT")));
}

TEST(Files, AmbiguousCaseMatchIsNotGuessed) {
  TempDir dir;
  writeFile(dir.file("a.bin"), "1");
  writeFile(dir.file("A.bin"), "2");
  EXPECT_EQ(resolveExistingName(dir.file("A.BIN")), dir.file("A.BIN"));
}

TEST(Files, AmbiguousNamesAreListedWhenOpened) {
  TempDir dir;
  writeFile(dir.file("a.bin"), "1");
  writeFile(dir.file("A.bin"), "2");
  // The list is compared with its order, A.bin before a.bin, though a folder may hand out its
  // entries in either order.
  EXPECT_EQ(ambiguousMatches(dir.file("A.BIN")), (std::vector<std::string>{dir.file("A.bin"), dir.file("a.bin")}));
  EXPECT_TRUE(ambiguousMatches(dir.file("a.bin")).empty()) << "the exact name is no question";
  EXPECT_TRUE(ambiguousMatches(dir.file("b.bin")).empty());
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
    try {
      BinaryFile::open(dir.file("A.BIN"), mode, "test");
      ADD_FAILURE() << "an ambiguous name was opened";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.message(), fatal::kAmbiguousFileName);
      // The location joins the caller's label, the name asked for and both candidates, so the user
      // can see what to choose between.
      EXPECT_EQ(error.location(), "test (" + dir.file("A.BIN") + ": " + dir.file("A.bin") + ", " + dir.file("a.bin") + ")");
    }
  }
  EXPECT_EQ(BinaryFile::open(dir.file("A.bin"), OpenMode::ReadOnly, "test")->length(), 1);
}

// The replacement of a file is whole or not at all.
TEST(Files, AReplacingFileTakesThePlaceOfTheOldOneOnlyWhenCommitted) {
  TempDir dir;
  const std::string name = dir.file("out.txt");
  // Lists the folder in sorted order, since directory iteration promises none; a leftover
  // temporary file would show up as an extra name.
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  writeFile(name, "old text");
  {
    // The object is destroyed at the end of the block without a commit, which must drop the new
    // bytes and leave the old text.
    auto file = ReplacingFile::create(name, "test");
    file->writeAt(1, bytes);
    EXPECT_EQ(testing::readFileText(name), "old text") << "not before the commit";
  }
  EXPECT_EQ(testing::readFileText(name), "old text");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"}) << "no temporary file stays";
  {
    auto file = ReplacingFile::create(name, "test");
    file->writeAt(1, bytes);
    file->commit();
    EXPECT_EQ(file->path(), name);
  }
  EXPECT_EQ(testing::readFileText(name), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});
  // A new name in a folder found without regard to case.
  std::filesystem::create_directory(dir.file("Sub"));
  {
    auto file = ReplacingFile::create(dir.file("SUB/New.txt"), "test");
    file->commit();
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("Sub/New.txt")));
  EXPECT_EQ(fatalMessageOf([&] { ReplacingFile::create(dir.file("none/x.txt"), "test"); }), fatal::kPathNotFound);
  EXPECT_EQ(fatalMessageOf([&] { ReplacingFile::create("", "test"); }), fatal::kBadFileName);
  // A folder cannot be replaced; the lambda covers both calls, so the test accepts the error from
  // either create or commit.
  EXPECT_EQ(fatalMessageOf([&] { ReplacingFile::create(dir.file("Sub"), "test")->commit(); }), fatal::kAccessError);
  // A device is written straight, never replaced.
  if (std::filesystem::exists("/dev/full")) {
    auto full = ReplacingFile::create("/dev/full", "test");
    EXPECT_EQ(fatalMessageOf([&] {
                full->writeAt(1, bytes);
                full->commit();
              }),
              fatal::kDiskFull);
    // A rename over the name would have left an ordinary file where the device was.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  }
}

TEST(Files, SameFileSeesThroughCaseLinksAndPathForms) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "Roms");
  writeFile(dir.file("Roms/game.gb"), "ROM");
  writeFile(dir.file("Roms/copy.gb"), "ROM");
  std::filesystem::create_hard_link(dir.file("Roms/game.gb"), dir.file("hard.gb"));
  std::filesystem::create_symlink(dir.file("Roms/game.gb"), dir.file("soft.gb"));
  std::filesystem::create_symlink("Roms", dir.file("folder"));
  const std::string rom = dir.file("Roms/game.gb");
  struct Case {
    std::string other;
    bool same;
  };
  const std::vector<Case> cases = {
      {rom, true},
      {dir.file("ROMS/GAME.GB"), true},  // as a name from the command line finds it
      {dir.file("hard.gb"), true},
      {dir.file("HARD.GB"), true},
      {dir.file("soft.gb"), true},
      {dir.file("folder/game.gb"), true},
      {dir.file("Roms/../Roms/./game.gb"), true},
      {dir.file("Roms/copy.gb"), false},  // the same bytes, another file
      {dir.file("Roms/new.gb"), false},
      {dir.file("Roms"), false},
      {"", false},
  };
  for (const Case& c : cases) {
    // Both orders are tried because the answer must not depend on which name comes first.
    EXPECT_EQ(sameFile(c.other, rom), c.same) << c.other;
    EXPECT_EQ(sameFile(rom, c.other), c.same) << c.other;
  }
  EXPECT_FALSE(sameFile(dir.file("none.gb"), dir.file("none.gb"))) << "nothing is no file";
  // A relative name is found from the current folder.
  const auto previous = std::filesystem::current_path();
  // The current folder belongs to the whole process, so the answer is kept in a variable and
  // checked after the old folder is back.
  std::filesystem::current_path(dir.path());
  const bool relative = sameFile("roms/GAME.gb", rom);
  std::filesystem::current_path(previous);
  EXPECT_TRUE(relative);
}

TEST(Files, PositionsBeyondFourGigabytesAreExact) {
  TempDir dir;
  const std::string name = dir.file("big.bin");
  writeFile(name, "");
  // Extends the empty file to 5 GiB without writing data, so it takes hardly any disk space where
  // sparse files are supported.
  ASSERT_EQ(::truncate(name.c_str(), (5LL << 30)), 0);
  auto file = BinaryFile::open(name, OpenMode::ReadWrite, "t");
  // This position, 4294967313, needs more than 32 bits; its low 32 bits alone would be 17.
  const Position far = (4LL << 30) + 17;
  const std::uint8_t mark[] = {0xAB};
  file->writeAt(far, mark);
  EXPECT_EQ(file->byteAt(far), 0xAB);
  EXPECT_EQ(file->byteAt(far - 1), 0);
  EXPECT_EQ(file->length(), 5LL << 30);
}

TEST(Files, MemoryStoreBehavesLikeAFile) {
  MemoryStore store({1, 2});
  std::uint8_t out[3];
  store.readAt(2, out);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 0);
  const std::uint8_t b[] = {7};
  // Writing at 4 in a store of two bytes leaves a gap at position 3, which is filled with zero.
  store.writeAt(4, b);
  EXPECT_EQ(store.bytes(), (std::vector<std::uint8_t>{1, 2, 0, 7}));
}

}  // namespace
}  // namespace vexilor

namespace vexilor {
namespace {

using testing::BreakingStore;

TEST(Files, WriteWholeLeavesTheStoreAsItWasWhenAWriteFails) {
  const std::vector<std::uint8_t> before = {1, 2, 3, 4, 5, 6};
  const std::vector<std::uint8_t> text = {9, 9, 9, 9, 9, 9};   // from position 4: grows the store
  const std::vector<std::uint8_t> table = {7, 7};              // overlaps the text
  const WritePiece pieces[] = {{4, text}, {5, table}};
  // The second round fails after the first piece has grown the store from 6 to 9 bytes, so undoing
  // it means shortening the store as well as restoring bytes 4 to 6.
  for (int failing : {1, 2}) {
    BreakingStore store(before, failing);
    EXPECT_THROW(store.writeWhole(pieces), FatalError);
    EXPECT_EQ(store.bytes(), before) << "write " << failing;
  }
  BreakingStore store(before, 0);
  store.writeWhole(pieces);
  // Pieces are applied in order: the nines fill 4 to 9, then the sevens replace 5 and 6.
  EXPECT_EQ(store.bytes(), (std::vector<std::uint8_t>{1, 2, 3, 9, 7, 7, 9, 9, 9}));
}

}  // namespace
}  // namespace vexilor
