#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/command_line.h"
#include "console/file_lock.h"
#include "insert/longest_match_encoder.h"
#include "journal/journal.h"
#include "search/text_map.h"
#include "tables/table_set.h"

namespace vexilor {

struct BatchIo {
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;
};

// One subcommand: its name, the line of its usage, its help text, its run and
// the options it accepts (its option tables: find has one for each way).
struct Subcommand {
  std::string_view name;
  std::string_view usage;  // after "vexilor-batch "
  std::string_view help;   // what it does and its options
  int (*run)(std::span<const std::string> words, BatchIo& io);
  std::span<const OptionRule> (*options)();
  std::span<const OptionRule> (*moreOptions)() = nullptr;
};

// The map's picture before it is written as a PNG file.
struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};
inline constexpr int kMapCell = 12;  // pixels per block, across and down
struct MapPicture {
  int width = 0;
  int height = 0;
  int gridLeft = 0;  // where the blocks start, right of the addresses
  std::vector<Rgb> pixels;  // row by row
  const Rgb& at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};
// The blocks 64 to a row, each row's first address at its left, a legend below.
MapPicture drawMapPicture(const TextMap& map, std::int64_t romLength);

// Every subcommand, in the order of the overview.
std::span<const Subcommand> batchSubcommands();

std::span<const OptionRule> dumpOptionRules();
std::span<const OptionRule> insertOptionRules();
std::span<const OptionRule> findOptionRules();
std::span<const OptionRule> findBytesOptionRules();
std::span<const OptionRule> roundtripOptionRules();
std::span<const OptionRule> mapOptionRules();
std::span<const OptionRule> pointersOptionRules();
std::span<const OptionRule> relsearchOptionRules();
std::span<const OptionRule> checkOptionRules();
std::span<const OptionRule> logOptionRules();
std::span<const OptionRule> undoOptionRules();
// The forms with --script.
std::span<const OptionRule> scriptDumpOptionRules();
std::span<const OptionRule> scriptInsertOptionRules();
std::span<const OptionRule> scriptRoundtripOptionRules();

int runDumpSubcommand(std::span<const std::string> words, BatchIo& io);
int runInsertSubcommand(std::span<const std::string> words, BatchIo& io);
int runFindSubcommand(std::span<const std::string> words, BatchIo& io);
// find without --bytes: the places where the decoded text reads so.
int runFindByMeaning(std::span<const std::string> words, BatchIo& io);
int runMapSubcommand(std::span<const std::string> words, BatchIo& io);
int runPointersSubcommand(std::span<const std::string> words, BatchIo& io);
int runRoundtripSubcommand(std::span<const std::string> words, BatchIo& io);
int runRelsearchSubcommand(std::span<const std::string> words, BatchIo& io);
int runCheckSubcommand(std::span<const std::string> words, BatchIo& io);
int runLogSubcommand(std::span<const std::string> words, BatchIo& io);
int runUndoSubcommand(std::span<const std::string> words, BatchIo& io);

// A refusal with its message as it stands (in UTF-8, names shown safely):
// "vexilor-batch: " and the message on err, exit status 1.
class BatchRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a command does with the ROM, for its lock.
enum class RomUse {
  Read,     // reads only, opens no journal: a shared lock
  Recover,  // reads, after the journal has put back what a crash left: exclusive
            // while it does (shared when others read), then share it
  Write,    // writes: exclusive for the whole command
};
// Locks the ROM before its journal is opened. Another Vexilor in the way is a
// BatchRefusal ("ROM is in use by another Vexilor (pid N)"), at once; only a
// reader waits for another reader's recovery, with a note saying so.
std::unique_ptr<FileLock> lockBatchRom(const std::string& romName, RomUse use, BatchIo& io);

// The ROM's journal, opened before anything reads the ROM: what an interrupted
// write left is put back, and each thing done is a note on err. Without
// `wanted` (--no-journal) a temporary journal keeps writes whole or nothing.
// A command that does not write (create off) makes no journal where none is.
std::unique_ptr<Journal> openBatchJournal(const std::string& romName, BatchIo& io, bool wanted, bool create = true,
                                          std::int64_t limit = kJournalLimit);

// A message of the journal (German, code page 437) in English, for batch's output.
std::string englishJournalMessage(const std::string& message);
// Why an insertion is refused, in English; encoding is the text's.
std::string englishRefusalMessage(const InsertRefusal& refusal, TextEncoding encoding);

// Writes "vexilor-batch: " and the message on err, with a line end.
void reportError(BatchIo& io, std::string_view message);
void reportNote(BatchIo& io, std::string_view message);
// text as a JSON string, quoted, with its quotes, backslashes and control bytes escaped.
std::string jsonString(std::string_view text);
// Bytes as hex pairs between blanks ("41 FF 00"): at most count of them from `from` on.
std::string hexList(std::span<const std::uint8_t> bytes, std::size_t from = 0,
                    std::size_t count = std::numeric_limits<std::size_t>::max());
// hexList of a few bytes of a longer run: " ..." after them when more bytes follow.
std::string cutHexList(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t count);

// The options every subcommand over a ROM and its tables shares.
inline constexpr OptionRule kTable2Option{"--table2", true};
inline constexpr OptionRule kActiveOption{"--active", true};
inline constexpr OptionRule kTableEncodingOption{"--table-encoding", true};
inline constexpr OptionRule kTable2EncodingOption{"--table2-encoding", true};
inline constexpr OptionRule kTableFormatOption{"--table-format", true};
inline constexpr OptionRule kTable2FormatOption{"--table2-format", true};

// The encoding an option forces (cp437, utf-8, shift-jis), none when it is not
// given; a UsageError for another name.
std::optional<TextEncoding> encodingOption(const ParsedArguments& args, std::string_view name);
// Likewise the dialect an option forces (tfs, classic).
std::optional<TableFormat> formatOption(const ParsedArguments& args, std::string_view name);
// --journal-limit SIZE, or the default cap.
std::int64_t journalLimitOption(const ParsedArguments& args);

// --match chars|longest|shortest: how an insertion turns characters into bytes.
inline constexpr OptionRule kMatchOption{"--match", true};
InsertMatch matchOption(const ParsedArguments& args);

// Loads the tables as the editor does (table 1 active, table 2 or the empty
// table inactive), then exchanges them when --active 2 asks for the second,
// as the Tab key does. File errors throw FatalError.
void loadBatchTables(TableSet& tables, const std::string& tableFileName, const ParsedArguments& args);

// The text from position on as the page shows it (a byte without an entry as
// "#", a line break as an arrow), in UTF-8 for the terminal, up to about
// characters characters and never past last.
std::string shownPageText(const TableSet& tables, ByteStore& rom, Position position, Position last,
                          std::size_t characters);

// Refuses, before anything is read, an output that is the ROM, one of the
// table files or the ROM's journal (a BatchRefusal): replacing any of them
// would lose it.
void refuseProtectedOutput(const std::string& outputName, const std::string& romName,
                           std::vector<std::string> tableNames = {});
// The table files a command loads: TABLE and --table2.
std::vector<std::string> loadedTableNames(const ParsedArguments& args, std::size_t tablePosition);

// Writes bytes as the whole new content of name, through a temporary file
// beside it (see ReplacingFile).
void writeOutputFile(const std::string& name, std::string_view bytes, const std::string& location);

}  // namespace vexilor
