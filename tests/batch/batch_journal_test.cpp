// vexilor-batch over the ROM's journal: log, undo, --no-journal, and a large
// insertion killed halfway that the next command puts back.
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch.h"
#include "journal/journal.h"
#include "support/batch_helpers.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::crlfLines;
using testing::readFileBytes;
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

  explicit Work(std::size_t romLength = 1024) {
    original.resize(romLength);
    for (std::size_t i = 0; i < romLength; ++i) original[i] = static_cast<std::uint8_t>(i * 5);
    writeFile(rom, original);
    writeFile(table, crlfLines({"41=A", "42=B", "43=C", "20= ", "*FE", "/FF"}));
  }
  BatchResult insert(const std::string& contents, const std::string& at, std::vector<std::string> more = {}) {
    writeFile(text, contents);
    std::vector<std::string> words{"insert", rom, table, "--text", text, "--at", at};
    words.insert(words.end(), more.begin(), more.end());
    return runBatchWords(words);
  }
};

TEST(BatchJournal, LogListsEachInsertionWithItsOldAndNewText) {
  Work w;
  ASSERT_EQ(w.insert("ABC\r\n", "10h").status, kBatchSuccess);
  ASSERT_EQ(w.insert("CAB A<END>\r\n", "0x20").status, kBatchSuccess);
  const BatchResult log = runBatchWords({"log", w.rom, w.table});
  ASSERT_EQ(log.status, kBatchSuccess) << log.err;
  // The journal names the ROM beside it by its name alone.
  const std::string path = "game.gb";
  // The old bytes 50 55 5A at 10h have no text: hex tags, as a dump writes them.
  EXPECT_NE(log.out.find("  batch-insertion  0x10  4 bytes  done  " + path + "\n"
                         "    old: <$50><$55><$5A><$5F>\n"
                         "    new: ABC\\r\\n\n"),
            std::string::npos)
      << log.out;
  EXPECT_NE(log.out.find("    new: CAB A<END>\\r\\n\n"), std::string::npos) << log.out;
  EXPECT_EQ(log.out.rfind("1  ", 0), 0u);
  EXPECT_NE(log.out.find("\n2  "), std::string::npos);

  const BatchResult json = runBatchWords({"log", w.rom, w.table, "--json"});
  EXPECT_EQ(json.out.front(), '[');
  EXPECT_NE(json.out.find("\"number\": 2, "), std::string::npos);
  EXPECT_NE(json.out.find("\"command\": \"batch-insertion\", \"state\": \"done\", \"file\": \"" + path +
                          "\", \"address\": 16, \"length\": 4, \"bytesWritten\": 4, \"oldLength\": 1024, "
                          "\"newLength\": 1024, \"old\": \"<$50><$55><$5A><$5F>\", \"new\": \"ABC\\u000d\\u000a\", "
                          "\"truncated\": false}"),
            std::string::npos)
      << json.out;
}

TEST(BatchJournal, UndoTakesBackOneAllOrDownToAnEntry) {
  Work w;
  ASSERT_EQ(w.insert("ABC\r\n", "10h").status, kBatchSuccess);
  const Bytes afterFirst = readFileBytes(w.rom);
  ASSERT_EQ(w.insert("CCCC\r\n", "0x3FE").status, kBatchSuccess);  // grows the ROM
  ASSERT_EQ(w.insert("A\r\n", "0").status, kBatchSuccess);

  BatchResult undo = runBatchWords({"undo", w.rom, "--to", "1"});
  EXPECT_EQ(undo.status, kBatchSuccess) << undo.err;
  EXPECT_EQ(undo.out, "undone: entry 3, batch-insertion at 0x0 (2 bytes)\n"
                      "undone: entry 2, batch-insertion at 0x3FE (5 bytes)\n");
  EXPECT_EQ(readFileBytes(w.rom), afterFirst);
  undo = runBatchWords({"undo", w.rom});
  EXPECT_EQ(readFileBytes(w.rom), w.original);
  undo = runBatchWords({"undo", w.rom, "--all"});
  EXPECT_EQ(undo.out, "nothing to undo\n");
  EXPECT_EQ(runBatchWords({"undo", w.rom, "--all", "--to", "1"}).status, kBatchUsage);
}

TEST(BatchJournal, AJournalLimitDropsTheOldestEntriesAndLogSaysWhereHistoryBegins) {
  Work w;
  std::string notes;
  for (int i = 0; i < 8; ++i) notes += w.insert("ABC\r\n", std::to_string(16 * i), {"--journal-limit", "1K"}).err;
  EXPECT_NE(notes.find("vexilor-batch: note: journal cap: 1 older entry dropped"), std::string::npos) << notes;
  EXPECT_LE(std::filesystem::file_size(w.rom + kJournalSuffix), 1024u);
  const BatchResult log = runBatchWords({"log", w.rom, w.table});
  EXPECT_EQ(log.out.rfind("history begins at entry ", 0), 0u) << log.out;
  EXPECT_NE(log.out.find("\n8  "), std::string::npos) << log.out;
  EXPECT_EQ(runBatchWords({"insert", w.rom, w.table, "--text", w.text, "--at", "0", "--journal-limit", "lots"}).status,
            kBatchUsage);
}

TEST(BatchJournal, UndoRefusesAFileChangedSince) {
  Work w;
  ASSERT_EQ(w.insert("ABC\r\n", "10h").status, kBatchSuccess);
  Bytes changed = readFileBytes(w.rom);
  changed[0x11] = 0;
  writeFile(w.rom, changed);
  const BatchResult undo = runBatchWords({"undo", w.rom});
  EXPECT_EQ(undo.status, kBatchRefused);
  EXPECT_EQ(undo.err,
            "vexilor-batch: cannot undo entry 1, batch-insertion at 0x10 (4 bytes): game.gb was changed since: it no "
            "longer holds the bytes the entry left\n");
  EXPECT_EQ(readFileBytes(w.rom), changed);
}

TEST(BatchJournal, NoJournalLeavesNoJournalAndNothingToUndo) {
  Work w;
  ASSERT_EQ(w.insert("ABC\r\n", "10h", {"--no-journal"}).status, kBatchSuccess);
  EXPECT_FALSE(std::filesystem::exists(w.rom + kJournalSuffix));
  const BatchResult undo = runBatchWords({"undo", w.rom});
  EXPECT_EQ(undo.status, kBatchSuccess);
  EXPECT_EQ(undo.out, "no journal\n");
  // Reading commands make no journal either.
  EXPECT_EQ(runBatchWords({"dump", w.rom, w.table, "--range", "0-20h"}).status, kBatchSuccess);
  EXPECT_FALSE(std::filesystem::exists(w.rom + kJournalSuffix));
}

TEST(BatchJournal, LogAndUndoOnAMissingRomOrWithoutAJournal) {
  Work w;
  const std::string missing = w.rom + ".missing";
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"log", missing, w.table}, kBatchRefused, "", "vexilor-batch: File not found in log (" + missing + ")\n"},
      {{"undo", missing}, kBatchRefused, "", "vexilor-batch: File not found in undo (" + missing + ")\n"},
      {{"log", w.rom, w.table}, kBatchSuccess, "no journal\n", ""},
      {{"log", w.rom, w.table, "--json"}, kBatchSuccess, "[]\n", "vexilor-batch: note: no journal\n"},
      {{"undo", w.rom}, kBatchSuccess, "no journal\n", ""},
      {{"undo", w.rom, "--all"}, kBatchSuccess, "no journal\n", ""},
  };
  for (const Case& c : cases) {
    const BatchResult result = runBatchWords(c.words);
    EXPECT_EQ(result.status, c.status) << c.words[0] << " " << c.words.size();
    EXPECT_EQ(result.out, c.out) << c.words[0];
    EXPECT_EQ(result.err, c.err) << c.words[0];
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(std::filesystem::exists(w.rom + kJournalSuffix));
  EXPECT_EQ(readFileBytes(w.rom), w.original);
}

#ifdef VEXILOR_BATCH_BINARY
// A text of `bytes` characters, all letters but for line ends.
void writeLongText(const std::string& path, std::size_t bytes) {
  std::string line(1022, 'A');
  for (std::size_t i = 0; i < line.size(); i += 3) line[i] = 'B';
  line += "\r\n";
  std::string text;
  text.reserve(bytes);
  while (text.size() < bytes) text += line;
  text.resize(bytes);
  writeFile(path, text);
}

// This process's resident size in KiB. A forked child starts with it as its
// peak, and exec keeps that peak in the child's ru_maxrss.
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

pid_t startInsertion(const Work& w) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(VEXILOR_BATCH_BINARY, VEXILOR_BATCH_BINARY, "insert", w.rom.c_str(), w.table.c_str(), "--text",
            w.text.c_str(), "--at", "100h", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

// The insertion's old bytes stream through the journal: killed at any moment,
// the ROM comes back whole at the next command; left alone, it stays small.
TEST(BatchJournal, ALargeInsertionKilledHalfwayIsPutBackAndStaysSmall) {
  // Without the journal the old whole-or-nothing write held the text and the
  // old bytes in memory: twice 32 MiB, more than the bound below.
  constexpr std::size_t kText = std::size_t{32} << 20;
  Work w(std::size_t{24} << 20);
  writeLongText(w.text, kText);

  const pid_t child = startInsertion(w);
  ASSERT_GT(child, 0);
  // Kill it once the ROM shows that the text is being written (after the
  // journal holds the old bytes of the whole entry).
  const std::vector<std::uint8_t> firstOld(w.original.begin() + 0x100, w.original.begin() + 0x100 + 4096);
  for (int wait = 0; wait < 6000; ++wait) {
    std::ifstream rom(w.rom, std::ios::binary);
    std::vector<char> first(4096);
    rom.seekg(0x100);
    rom.read(first.data(), 4096);
    if (!std::equal(firstOld.begin(), firstOld.end(), first.begin(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the insertion ended before it could be killed";
  ASSERT_NE(readFileBytes(w.rom), w.original) << "the kill came before the first write";

  const BatchResult next = runBatchWords({"log", w.rom, w.table});
  EXPECT_NE(next.err.find("vexilor-batch: note: interrupted, put back: batch-insertion at 0x100 ("),
            std::string::npos)
      << next.err;
  EXPECT_EQ(readFileBytes(w.rom), w.original);

  // The same insertion to its end, with the memory it took. What the earlier
  // tests of this process left in its heap would count as the child's own.
  ::malloc_trim(0);
  const long inherited = residentKiB();
  const pid_t whole = startInsertion(w);
  rusage usage{};
  ASSERT_EQ(::wait4(whole, &status, 0, &usage), whole);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's own bookkeeping takes far more
  EXPECT_LT(usage.ru_maxrss, std::max(64L * 1024, inherited + 1024)) << "KiB resident, " << inherited << " inherited";
#endif
  EXPECT_GT(std::filesystem::file_size(w.rom), w.original.size());
  EXPECT_EQ(runBatchWords({"undo", w.rom}).status, kBatchSuccess);
  EXPECT_EQ(readFileBytes(w.rom), w.original);
}
#endif

// Without a journal the first blocks of a long text are in the ROM before the
// end is read: a refusal found there puts them back, with the journal or without.
// (After the test above, whose child would count this one's memory as its own.)
TEST(BatchJournal, ARefusalAfterTheFirstBlocksLeavesTheRomAsItWas) {
  const std::size_t length = (12u << 20) + 17;
  std::string text(length, 'A');
  for (std::size_t i = 100; i < length; i += 61) text.replace(i, 2, "\r\n");
  struct Case {
    const char* name;
    std::string tail;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"a character without an entry, --strict", "Z", {"--strict"}},
      {"a text past --limit", "", {"--limit", std::to_string(length - length / 10)}},
  };
  for (const Case& c : cases) {
    for (const bool journalled : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (journalled ? ", journal" : ", no journal"));
      Work w(length - 50);
      std::vector<std::string> options = c.options;
      if (!journalled) options.push_back("--no-journal");
      const BatchResult r = w.insert(text + c.tail, "0", options);
      EXPECT_EQ(r.status, kBatchRefused) << r.err;
      EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
      EXPECT_EQ(readFileBytes(w.rom), w.original);
    }
  }
}

}  // namespace
}  // namespace vexilor
