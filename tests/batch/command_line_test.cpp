/*
 * Tests the command line from its smallest pieces up to the built program. First come the parsers
 * for addresses, ranges and options, called directly; then whole commands through runBatchWords,
 * with their help, usage errors and progress bar; last, where the binary's path is defined, the
 * exit statuses a shell sees. Results belong on the normal output, and usage messages and the bar
 * on the error output, so a redirected dump holds nothing but its text.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/command_line.h"
#include "support/batch_helpers.h"
#include "support/session.h"
#include "support/test_files.h"

namespace vexilor {
namespace {

using testing::BatchResult;
using testing::crlfLines;
using testing::runBatchWords;
using testing::TempDir;
using testing::writeFile;

TEST(BatchCommandLine, AddressForms) {
  // An empty value means the text must be rejected, which is not the same as the valid address 0.
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // Hexadecimal needs either the h suffix or the 0x prefix, not both; bare digits are decimal.
  // Signs and spaces are rejected, and a number too large for 64 bits gives no value instead of
  // wrapping round.
  const std::vector<Case> cases{
      {"400h", 0x400},   {"400H", 0x400}, {"0x400", 0x400}, {"0X1f", 0x1F}, {"1024", 1024}, {"0", 0},
      {"ffh", 0xFF},     {"h", {}},       {"0x", {}},       {"", {}},       {"-1", {}},     {"+5", {}},
      {" 12", {}},       {"12 ", {}},     {"1G", {}},       {"0x12h", {}},  {"12.5", {}},   {"&H10", {}},
      {"99999999999999999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseAddress(c.text), c.value) << c.text;

  auto range = parseRange("400h-0x55D");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->start, 0x400);
  EXPECT_EQ(range->end, 0x55D);
  // In turn: no hyphen, no end, no start, one part too many, and letters that are no addresses
  // without an h or 0x.
  for (const char* bad : {"400h", "400h-", "-10", "1-2-3", "a-b"}) EXPECT_FALSE(parseRange(bad)) << bad;
  EXPECT_EQ(addressText(0x4CE), "0x4CE");
  EXPECT_EQ(addressText(0), "0x0");
}

TEST(BatchCommandLine, OptionsValuesAndPositionalWords) {
  // The flag tells whether the option takes a value, and so whether the next word belongs to it.
  const OptionRule options[] = {{"--range", true}, {"-o", true}, {"--first", false}};
  // Covers a value after an equals sign, a value as its own word, and options mixed with
  // positional words. After the bare "--" even "--text" is positional.
  const std::vector<std::string> words{"ROM", "--range=1-2", "-o", "out.txt", "TABLE", "--first", "--", "--text"};
  ParsedArguments args(words, options);
  EXPECT_EQ(args.value("--range"), "1-2");
  EXPECT_EQ(args.value("-o"), "out.txt");
  EXPECT_TRUE(args.has("--first"));
  EXPECT_FALSE(args.value("--missing"));
  EXPECT_EQ(args.positional(), (std::vector<std::string>{"ROM", "TABLE", "--text"}));

  struct Bad {
    std::vector<std::string> words;
    const char* message;
  };
  const std::vector<Bad> bad{
      {{"--range"}, "--range needs a value"},
      {{"--first=yes"}, "--first takes no value"},
      {{"--first", "--first"}, "--first given twice"},
      {{"--wrong"}, "unknown option --wrong"},
  };
  for (const Bad& b : bad) {
    try {
      ParsedArguments parsed(b.words, options);
      // Reached only if the constructor accepted the bad words; without this line such a case
      // would pass unnoticed.
      ADD_FAILURE() << b.message;
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()), b.message);
    }
  }
}

TEST(BatchCommandLine, HelpForEachCommandAndUsageErrors) {
  for (const char* command : {"dump", "insert", "find", "relsearch", "check"}) {
    // Help must win over the missing ROM and TABLE, which would otherwise be a usage error.
    BatchResult help = runBatchWords({command, "--help"});
    EXPECT_EQ(help.status, kBatchSuccess) << command;
    // rfind with position 0 can match at the very start only, which makes it a test for a prefix.
    EXPECT_EQ(help.out.rfind(std::string("Usage: vexilor-batch ") + command, 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
  }
  BatchResult overview = runBatchWords({"--help"});
  EXPECT_EQ(overview.status, kBatchSuccess);
  EXPECT_NE(overview.out.find("vexilor-batch relsearch ROM WORD"), std::string::npos);

  EXPECT_EQ(runBatchWords({}).status, kBatchUsage);
  BatchResult unknown = runBatchWords({"explode"});
  EXPECT_EQ(unknown.status, kBatchUsage);
  EXPECT_EQ(unknown.err.rfind("vexilor-batch: unknown command 'explode'", 0), 0u);
  BatchResult missing = runBatchWords({"dump", "ROM"});
  EXPECT_EQ(missing.status, kBatchUsage);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err.rfind("vexilor-batch dump: missing TABLE\nUsage: vexilor-batch dump ROM TABLE", 0), 0u)
      << missing.err;
}

TEST(BatchCommandLine, ProgressBarOnlyOnATerminalAndOnlyForLongWork) {
  TempDir dir;
  const std::size_t big = 6 << 20;
  writeFile(dir.file("big.rom"), std::vector<std::uint8_t>(big, 0x41));
  writeFile(dir.file("small.rom"), std::vector<std::uint8_t>(1000, 0x41));
  writeFile(dir.file("t.tbl"), crlfLines({"41=A", "/FF"}));
  // The range's end is inclusive, so the last byte is at the size minus one.
  const std::string range = "0-" + std::to_string(big - 1);

  // The last argument makes the error output count as a terminal; the same dump is repeated below
  // without it.
  BatchResult terminal = runBatchWords({"dump", dir.file("big.rom"), dir.file("t.tbl"), "--range", range}, true);
  EXPECT_EQ(terminal.status, kBatchSuccess);
  EXPECT_NE(terminal.err.find("\rdump ["), std::string::npos);
  EXPECT_EQ(terminal.err.substr(terminal.err.size() - 4), "\r\x1b[K");  // the bar is erased at the end
  EXPECT_EQ(terminal.out.size(), big + 7);

  BatchResult piped = runBatchWords({"dump", dir.file("big.rom"), dir.file("t.tbl"), "--range", range}, false);
  EXPECT_EQ(piped.err, "");
  // Equal output in both runs shows that the bar never mixes with the dumped text.
  EXPECT_EQ(piped.out, terminal.out);

  // On a terminal too, 1000 bytes are too little work for a bar.
  BatchResult small = runBatchWords({"find", dir.file("small.rom"), dir.file("t.tbl"), "AAAA", "--bytes", "--first"}, true);
  EXPECT_EQ(small.err, "");
  EXPECT_EQ(small.out, "0x0\n");
  // No byte of the ROM reads as B, so the search runs through all 6 MiB, long enough for the bar,
  // and ends without a hit.
  BatchResult findBig = runBatchWords({"find", dir.file("big.rom"), dir.file("t.tbl"), "B"}, true);
  EXPECT_EQ(findBig.status, kBatchRefused);
  EXPECT_NE(findBig.err.find("\rfind ["), std::string::npos);
}

#ifdef VEXILOR_BATCH_BINARY
// Runs the built program with its output thrown away; returns its exit status.
int runBinary(const std::string& arguments) {
  // The line goes through a shell, so callers must quote paths themselves.
  const std::string command = std::string(VEXILOR_BATCH_BINARY) + " " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // -1 stands for a run that did not exit normally, and equals none of the statuses expected
  // below.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BatchBinary, ExitStatuses) {
  TempDir dir;
  writeFile(dir.file("rom.bin"), testing::hexBytes("41 42 FF 41"));
  writeFile(dir.file("t.tbl"), crlfLines({"41=A", "42=B", "*FE", "/FF"}));
  const std::string rom = "'" + dir.file("rom.bin") + "'";
  const std::string table = "'" + dir.file("t.tbl") + "'";
  struct Case {
    std::string arguments;
    int status;
  };
  // 0 is success, 1 a refusal or a search without a hit, 2 wrong usage. "BA" is not found because
  // the 42 is followed by FF, and a preset fails because the table defines none. A relative search
  // needs two letters or more, as a single one has no distance to compare.
  const std::vector<Case> cases{
      {"--help", 0},
      {"dump " + rom + " " + table + " --range 0-3", 0},
      {"find " + rom + " " + table + " AB", 0},
      {"find " + rom + " " + table + " BA", 1},
      {"check " + table, 0},
      {"dump " + rom + " " + table, 2},
      {"dump " + rom + " " + table + " --preset 1", 1},
      {"dump '" + dir.file("none.bin") + "' " + table + " --range 0-3", 1},
      {"relsearch " + rom + " AB", 0},
      {"relsearch " + rom + " A", 2},
      {"nonsense", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(runBinary(c.arguments), c.status) << c.arguments;
}
#endif

}  // namespace
}  // namespace vexilor
