// vexilor-batch against other writers, full disks, special files and hostile
// names: one writer at a time, every output whole, nothing raw on the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch.h"
#include "console/file_lock.h"
#include "journal/journal.h"
#include "robustness/fault_injection.h"
#include "support/batch_helpers.h"
#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

namespace fs = std::filesystem;
using testing::BatchResult;
using testing::crlfLines;
using testing::readFileBytes;
using testing::readFileText;
using testing::runBatchWords;
using testing::TempDir;
using testing::writeFile;
using Bytes = std::vector<std::uint8_t>;

struct Work {
  TempDir dir;
  std::string rom = dir.file("game.gb");
  std::string table = dir.file("game.tbl");
  std::string text = dir.file("text.txt");
  Bytes original;
  Work() {
    original.assign(4096, 0x41);
    writeFile(rom, original);
    writeFile(table, crlfLines({"41=A", "42=B", "43=C", "20= ", "*FE", "/FF"}));
    writeFile(text, "BBB\r\n");
  }
  std::vector<std::string> insertWords() const { return {"insert", rom, table, "--text", text, "--at", "10h"}; }
};

std::string inUse() { return "ROM is in use by another Vexilor (pid " + std::to_string(::getpid()) + ")"; }

// While another Vexilor writes, every command is refused at once and names it;
// beside readers, readers go on and writers are refused.
TEST(BatchSafety, AnotherWriterRefusesEveryCommandAndReadersShare) {
  Work w;
  {
    FileLock::Attempt writer = FileLock::tryTake(w.rom, FileLock::Kind::Exclusive);
    ASSERT_TRUE(writer.lock);
    const std::vector<std::vector<std::string>> commands = {
        w.insertWords(),
        {"undo", w.rom},
        {"dump", w.rom, w.table, "--range", "0-20"},
        {"log", w.rom, w.table},
        {"find", w.rom, w.table, "AA"},
        {"map", w.rom, w.table},
        {"pointers", w.rom, "10h"},
        {"roundtrip", w.rom, w.table, "--range", "0-20"},
    };
    for (const std::vector<std::string>& words : commands) {
      SCOPED_TRACE(words[0]);
      const BatchResult run = runBatchWords(words);
      EXPECT_EQ(run.status, kBatchRefused);
      EXPECT_NE(run.err.find(inUse() + ": " + w.rom), std::string::npos) << run.err;
    }
  }
  {
    FileLock::Attempt reader = FileLock::tryTake(w.rom, FileLock::Kind::Shared);
    ASSERT_TRUE(reader.lock);
    EXPECT_EQ(runBatchWords({"dump", w.rom, w.table, "--range", "0-20"}).status, kBatchSuccess);
    EXPECT_EQ(runBatchWords({"log", w.rom, w.table}).status, kBatchSuccess);
    const BatchResult insert = runBatchWords(w.insertWords());
    EXPECT_EQ(insert.status, kBatchRefused);
    EXPECT_NE(insert.err.find(inUse()), std::string::npos) << insert.err;
  }
  EXPECT_EQ(readFileBytes(w.rom), w.original);
  EXPECT_FALSE(fs::exists(w.rom + kJournalSuffix));
  // Free again: the insertion goes in.
  EXPECT_EQ(runBatchWords(w.insertWords()).status, kBatchSuccess);
}

// A reader putting back what a crash left holds the lock alone for a moment:
// another reader waits for it, saying so; a writer is refused as ever.
TEST(BatchSafety, AReaderWaitsForAnotherReadersRecovery) {
  Work w;
  FileLock::Attempt recovering = FileLock::tryTake(w.rom, FileLock::Kind::Recovering);
  ASSERT_TRUE(recovering.lock);
  const BatchResult insert = runBatchWords(w.insertWords());
  EXPECT_EQ(insert.status, kBatchRefused);
  EXPECT_NE(insert.err.find(inUse()), std::string::npos) << insert.err;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    recovering.lock->share();
  });
  const BatchResult dump = runBatchWords({"dump", w.rom, w.table, "--range", "0-3"});
  other.join();
  EXPECT_EQ(dump.status, kBatchSuccess) << dump.err;
  EXPECT_EQ(dump.out, "AAAA<END>\r\n");
  EXPECT_NE(dump.err.find("waiting for another Vexilor (pid " + std::to_string(::getpid()) + ")"), std::string::npos)
      << dump.err;
}

#ifdef VEXILOR_BATCH_BINARY
pid_t startBatch(const std::vector<std::string>& words, const std::string& errFile) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(VEXILOR_BATCH_BINARY)};
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen(errFile.c_str(), "w", stderr)) ::_exit(126);
    ::execv(VEXILOR_BATCH_BINARY, argv.data());
    ::_exit(127);
  }
  return child;
}

int exitStatusOf(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two insertions started together into one ROM: each is either done and in the
// log, or refused for the other; undo --all brings the original back.
TEST(BatchSafety, TwoInsertionsStartedTogetherNeverMix) {
  Work w;
  Bytes big(std::size_t{16} << 20, 0x41);
  writeFile(w.rom, big);
  std::string text(std::size_t{6} << 20, 'B');
  writeFile(w.text, text);
  writeFile(w.dir.file("other.txt"), std::string(std::size_t{6} << 20, 'C'));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const pid_t first = startBatch(w.insertWords(), w.dir.file("first.err"));
    const pid_t second =
        startBatch({"insert", w.rom, w.table, "--text", w.dir.file("other.txt"), "--at", "10h"}, w.dir.file("second.err"));
    const int a = exitStatusOf(first);
    const int b = exitStatusOf(second);
    int done = 0;
    for (const auto& [status, err] : {std::pair{a, readFileText(w.dir.file("first.err"))},
                                      std::pair{b, readFileText(w.dir.file("second.err"))}}) {
      if (status == 0) {
        ++done;
      } else {
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find("ROM is in use by another Vexilor (pid "), std::string::npos) << err;
      }
    }
    EXPECT_GE(done, 1);
    const BatchResult log = runBatchWords({"log", w.rom, w.table, "--json"});
    std::size_t entries = 0;
    for (std::size_t at = log.out.find("\"number\""); at != std::string::npos; at = log.out.find("\"number\"", at + 1))
      ++entries;
    EXPECT_EQ(entries, static_cast<std::size_t>(done)) << log.out;
    ASSERT_EQ(runBatchWords({"undo", w.rom, "--all"}).status, kBatchSuccess);
    EXPECT_EQ(readFileBytes(w.rom), big);
    fs::remove(w.rom + kJournalSuffix);
  }
}

// The pid crosses processes: the one the refused command names is ours.
TEST(BatchSafety, TheRefusalNamesTheHoldersPid) {
  Work w;
  FileLock::Attempt writer = FileLock::tryTake(w.rom, FileLock::Kind::Exclusive);
  ASSERT_TRUE(writer.lock);
  const pid_t child = startBatch(w.insertWords(), w.dir.file("err"));
  EXPECT_EQ(exitStatusOf(child), 1);
  EXPECT_EQ(readFileText(w.dir.file("err")), "vexilor-batch: " + inUse() + ": " + w.rom + "\n");
  EXPECT_EQ(readFileBytes(w.rom), w.original);
}
#endif

// A disk that fills up during dump -o leaves the earlier file whole, and no
// temporary file behind.
TEST(BatchSafety, ADumpOnAFullDiskLeavesTheOldFileWhole) {
  Work w;
  writeFile(w.rom, Bytes(std::size_t{1} << 20, 0x41));
  const std::string out = w.dir.file("out.txt");
  writeFile(out, "precious");
  ::chmod(out.c_str(), 0640);
  const auto before = testing::folderFiles(w.dir.path());
  BatchResult run;
  {
    testing::FileSizeLimit limit(64 * 1024);
    run = runBatchWords({"dump", w.rom, w.table, "--range", "0-FFFFFh", "-o", out});
  }
  EXPECT_EQ(run.status, kBatchRefused);
  EXPECT_NE(run.err.find("Disk full"), std::string::npos) << run.err;
  EXPECT_EQ(testing::folderFiles(w.dir.path()), before);
  // Written whole, it keeps the old file's mode.
  ASSERT_EQ(runBatchWords({"dump", w.rom, w.table, "--range", "0-Fh", "-o", out}).status, kBatchSuccess);
  EXPECT_EQ(readFileText(out), "AAAAAAAAAAAAAAAA<END>\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(out.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// An output through a symbolic link writes the file it leads to and keeps the
// link; one that leads to the table file or the journal is refused unread.
TEST(BatchSafety, OutputsThroughLinksWriteTheirTargetAndNeverAProtectedFile) {
  Work w;
  const std::string target = w.dir.file("target.txt");
  writeFile(target, "old");
  fs::create_symlink(target, w.dir.file("link.txt"));
  ASSERT_EQ(runBatchWords({"dump", w.rom, w.table, "--range", "0-3", "-o", w.dir.file("link.txt")}).status,
            kBatchSuccess);
  EXPECT_TRUE(fs::is_symlink(w.dir.file("link.txt")));
  EXPECT_EQ(readFileText(target), "AAAA<END>\r\n");

  ASSERT_EQ(runBatchWords(w.insertWords()).status, kBatchSuccess);  // makes the journal
  const Bytes rom = readFileBytes(w.rom);
  const Bytes journal = readFileBytes(w.rom + kJournalSuffix);
  const std::string tableBefore = readFileText(w.table);
  fs::create_symlink(w.table, w.dir.file("table-link"));
  fs::create_hard_link(w.rom + kJournalSuffix, w.dir.file("journal-link"));
  const std::vector<std::vector<std::string>> commands = {
      {"dump", w.rom, w.table, "--range", "0-3", "-o", w.dir.file("table-link")},
      {"dump", w.rom, w.table, "--range", "0-3", "-o", w.dir.file("journal-link")},
      {"map", w.rom, w.table, "--png", w.table},
      {"relsearch", w.rom, "AB", "--table", w.rom + kJournalSuffix},
      {"relsearch", w.rom, "AB", "--table", w.rom},
  };
  for (const std::vector<std::string>& words : commands) {
    SCOPED_TRACE(words.back());
    const BatchResult run = runBatchWords(words);
    EXPECT_EQ(run.status, kBatchRefused);
    EXPECT_NE(run.err.find("nothing was read or written"), std::string::npos) << run.err;
  }
  EXPECT_EQ(readFileBytes(w.rom), rom);
  EXPECT_EQ(readFileBytes(w.rom + kJournalSuffix), journal);
  EXPECT_EQ(readFileText(w.table), tableBefore);
  // A journal not made yet is the journal all the same.
  Work fresh;
  const BatchResult run = runBatchWords({"dump", fresh.rom, fresh.table, "--range", "0-3", "-o", fresh.rom + ".vxj"});
  EXPECT_EQ(run.status, kBatchRefused);
  EXPECT_FALSE(fs::exists(fresh.rom + ".vxj"));
}

// The raw bytes of a message naming a file with ESC, BEL and U+202E: escapes,
// never the control characters themselves.
TEST(BatchSafety, NamesInMessagesShowControlsAsEscapes) {
  Work w;
  const std::string hostile = "\x1B]0;x\x07\xE2\x80\xAE" "txt.exe";
  const std::string shown = "\\x1B]0;x\\x07\\u202Etxt.exe";
  writeFile(w.table, crlfLines({"41=A", "/FF", "{10h-" + hostile + "}Preset"}));
  const std::vector<std::vector<std::string>> commands = {
      {"insert", w.rom, w.table, "--text", w.dir.file(hostile), "--at", "10h"},
      {"insert", w.rom, w.table, "--preset", "1"},
      {"check", w.dir.file(hostile)},
      {"dump", w.rom, w.table, "--range", "0-3", "-o", w.dir.file(hostile) + "/x"},
      {"dump", w.rom, w.table, "--range", hostile},
  };
  for (const std::vector<std::string>& words : commands) {
    SCOPED_TRACE(words[0]);
    const BatchResult run = runBatchWords(words);
    EXPECT_NE(run.status, kBatchSuccess);
    EXPECT_NE(run.err.find(shown), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos);
    EXPECT_EQ(run.err.find('\x07'), std::string::npos);
    EXPECT_EQ(run.err.find("\xE2\x80\xAE"), std::string::npos);
  }
}

// A text's characters without an entry, named in the list: C1 and bidirectional
// controls as escapes, never themselves.
TEST(BatchSafety, CharactersWithoutAnEntryShowControlsAsEscapes) {
  Work w;
  writeFile(w.text, "A\xE2\x80\xAE" "B\xC2\x9B" "C");
  const BatchResult run = runBatchWords({"insert", w.rom, w.table, "--text", w.text, "--at", "10h", "--dry-run"});
  EXPECT_EQ(run.status, kBatchSuccess) << run.err;
  EXPECT_NE(run.err.find("column 2: '\\u202E' has no table entry"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("column 4: '\\u009B' has no table entry"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("\xE2\x80\xAE"), std::string::npos);
  EXPECT_EQ(run.err.find("\xC2\x9B"), std::string::npos);
}

// The old and new texts of log, roundtrip's and check's texts come through the table:
// its texts' controls show as escapes or dots there, never themselves.
TEST(BatchSafety, ReportsShowTheControlsOfTableTextsAsEscapes) {
  Work w;
  writeFile(w.table, crlfLines({"41=A", "42=\x1B]0;x\x07", "43=\xC2\x9B"}));
  writeFile(w.text, "\x1B]0;x\x07\xC2\x9B");
  const BatchResult insert =
      runBatchWords({"insert", w.rom, w.table, "--text", w.text, "--at", "10h", "--match", "longest"});
  ASSERT_EQ(insert.status, kBatchSuccess) << insert.err;
  const BatchResult log = runBatchWords({"log", w.rom, w.table});
  ASSERT_EQ(log.status, kBatchSuccess) << log.err;
  EXPECT_NE(log.out.find("new: \\x1B]0;x\\x07\\u009B\n"), std::string::npos) << log.out;
  EXPECT_EQ(log.out.find("\xC2\x9B"), std::string::npos);
  EXPECT_EQ(log.out.find('\x1B'), std::string::npos);
  EXPECT_EQ(log.out.find('\x07'), std::string::npos);
  // roundtrip's report of the same bytes: dots.
  const BatchResult roundtrip = runBatchWords({"roundtrip", w.rom, w.table, "--range", "10h-12h"});
  EXPECT_NE(roundtrip.out.find(".]0;x.."), std::string::npos) << roundtrip.out;
  for (const std::string raw : {"\x1B", "\x07", "\xC2\x9B"}) EXPECT_EQ(roundtrip.out.find(raw), std::string::npos);
  // check names a text two bytes share: escaped.
  writeFile(w.table, crlfLines({"41=\xC2\x9Bx", "42=\xC2\x9Bx", "20= ", "*FE", "/FF"}));
  const BatchResult check = runBatchWords({"check", w.table});
  EXPECT_NE(check.out.find("have the text \"\\xC2\\x9Bx\""), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("\xC2\x9B"), std::string::npos);
}

// A FIFO or a device is no ROM, table or text: refused at once, never waited on.
TEST(BatchSafety, AFifoOrADeviceIsRefusedAsRomTableOrText) {
  Work w;
  const std::string fifo = w.dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"dump", fifo, w.table, "--range", "0-3"},
      {"dump", w.rom, fifo, "--range", "0-3"},
      {"insert", w.rom, w.table, "--text", fifo, "--at", "10h"},
      {"insert", fifo, w.table, "--text", w.text, "--at", "10h"},
      {"check", fifo},
      {"find", fifo, w.table, "AA"},
      {"dump", "/dev/zero", w.table, "--range", "0-3"},
  };
  for (const std::vector<std::string>& words : commands) {
    SCOPED_TRACE(words[0] + " " + words[1]);
    const BatchResult run = runBatchWords(words);
    EXPECT_EQ(run.status, kBatchRefused);
    EXPECT_NE(run.err.find("Not a regular file"), std::string::npos) << run.err;
  }
  EXPECT_EQ(readFileBytes(w.rom), w.original);
}

// find shows a bounded context, however long the entry that stands there.
TEST(BatchSafety, FindCutsALongEntryInItsContext) {
  Work w;
  writeFile(w.table, crlfLines({"41=A", "42=" + std::string(1 << 20, 'x') + "\xE2\x80\xAE", "/FF"}));
  writeFile(w.rom, testing::hexBytes("41 41 42 42 FF"));
  const BatchResult run = runBatchWords({"find", w.rom, w.table, "AA"});
  ASSERT_EQ(run.status, kBatchSuccess) << run.err;
  const std::string line = run.out.substr(0, run.out.find('\n'));
  EXPECT_LT(line.size(), 200u);
  EXPECT_NE(line.find("AAxxx"), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with("\xE2\x80\xA6")) << line;  // …
  // A right-to-left override in a table text shows as U+FFFD.
  writeFile(w.table, crlfLines({"41=A", "42=b\xE2\x80\xAE" "c", "/FF"}));
  const BatchResult bidi = runBatchWords({"find", w.rom, w.table, "AA", "--table-encoding", "utf-8"});
  EXPECT_NE(bidi.out.find("AAb\xEF\xBF\xBD" "cb"), std::string::npos) << bidi.out;
  EXPECT_EQ(bidi.out.find("\xE2\x80\xAE"), std::string::npos);
}

}  // namespace
}  // namespace vexilor
