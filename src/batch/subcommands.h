#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "batch/command_line.h"
#include "insert/longest_match_encoder.h"
#include "journal/journal.h"
#include "tables/table_set.h"

namespace vexilor {

struct BatchIo {
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;
};

// One subcommand: its name, the line of its usage, its help text, and its run.
struct Subcommand {
  std::string_view name;
  std::string_view usage;  // after "vexilor-batch "
  std::string_view help;   // what it does and its options
  int (*run)(std::span<const std::string> words, BatchIo& io);
};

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

// The ROM's journal, opened before anything reads the ROM: what an interrupted
// write left is put back, and each thing done is a note on err. Without
// `wanted` (--no-journal) a temporary journal keeps writes whole or nothing.
// A command that does not write (create off) makes no journal where none is.
std::unique_ptr<Journal> openBatchJournal(const std::string& romName, BatchIo& io, bool wanted, bool create = true);

// Writes "vexilor-batch: " and the message on err, with a line end.
void reportError(BatchIo& io, std::string_view message);
void reportNote(BatchIo& io, std::string_view message);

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

// --match chars|longest: how an insertion turns characters into bytes.
inline constexpr OptionRule kMatchOption{"--match", true};
InsertMatch matchOption(const ParsedArguments& args);

// Loads the tables as the editor does (table 1 active, table 2 or the empty
// table inactive), then exchanges them when --active 2 asks for the second,
// as the Tab key does. File errors throw FatalError.
void loadBatchTables(TableSet& tables, const std::string& tableFileName, const ParsedArguments& args);

// True, with the error on err, when the active table was read as TFS: the
// insertion cannot encode through one yet.
bool refusesTfsInsertion(const TableSet& tables, BatchIo& io);

// The text from position on as the page shows it (a byte without an entry as
// "#", a line break as an arrow), in UTF-8 for the terminal, up to about
// characters characters and never past last.
std::string shownPageText(const TableSet& tables, ByteStore& rom, Position position, Position last,
                          std::size_t characters);

// Refuses, as the D command does, an output file that is the ROM itself: its
// replacement would empty the ROM while it is being read.
void refuseOutputOverRom(const std::string& outputName, const std::string& romName, const std::string& location);

}  // namespace vexilor
