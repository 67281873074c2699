#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/files.h"
#include "tables/table_set.h"

namespace vexilor {

// The pieces of the dump format that the insertion reads back.
inline constexpr std::string_view kDumpLineEnd = "\r\n";
inline constexpr std::string_view kDumpStringEnd = "<END>\r\n";

// Receives the decoded text in chunks, in order.
class DumpOutput {
 public:
  virtual ~DumpOutput() = default;
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

// Writes the chunks one after another into a store, from position 1 on.
class StoreDumpOutput final : public DumpOutput {
 public:
  explicit StoreDumpOutput(ByteStore& store) : store_(store) {}
  void write(std::span<const std::uint8_t> bytes) override;
  std::int64_t written() const { return next_ - 1; }

 private:
  ByteStore& store_;
  Position next_ = 1;
};

// Collects the text in memory.
class StringDumpOutput final : public DumpOutput {
 public:
  void write(std::span<const std::uint8_t> bytes) override { text.append(bytes.begin(), bytes.end()); }
  std::string text;
};

// Buffer sizes of one decode. Memory stays at these sizes whatever the stretch.
// The defaults suit real ROMs; tests pass tiny ones so that units meet the edges
// of the read window and of the output buffer.
struct DumpBuffers {
  std::size_t readBlock = std::size_t{1} << 20;
  std::size_t outputBlock = std::size_t{1} << 16;
};
// For a dump into a file: the output in 1 MiB writes of whole pages.
inline constexpr DumpBuffers kFileDumpBuffers{std::size_t{1} << 20, std::size_t{1} << 20};

// The byte that ends a string in the dump: none when endHex1 of the table is two
// blanks, else its hex value (so the empty table's empty text makes it 0x00).
std::optional<std::uint8_t> dumpEndCode(const TranslationTable& table);

// How many parameter bytes follow byte as a control code (0 and up), or -1 when
// it is none; byte 0 is never one.
int dumpControlParameters(const TableSet& tables, std::uint8_t byte);

// What the dump writes for the unit it reads: its text, a control code with its
// parameters as tags, or nothing (after a mark code).
enum class DumpMode { Text, Control, Nothing };

// Mark codes seen that raise the next unit's second character.
struct PendingMarks {
  bool one = false;
  bool two = false;
};

// Mark codes right after a unit (with markFollowsCharacter): they raise its own
// text and are taken with it.
struct FollowingMarks {
  bool raiseOne = false;
  bool raiseTwo = false;
  int taken = 0;
};

// The mark codes' step over the unit `current`, followed by `following`: sets
// the marks pending for the next unit and the mode. The dump and its string
// list both step through it.
FollowingMarks stepMarkCodes(const TableSet& tables, std::uint8_t current, std::uint8_t following,
                             PendingMarks& pending, DumpMode& mode);

// Writes the ROM positions start..end (1-based, inclusive) decoded through the
// active table: texts, hex tags, line ends, control codes with their parameters,
// the mark codes' raised characters and "<END>" CR LF after every string. An
// empty stretch (start >= end) writes nothing. Units that begin inside the
// stretch are completed past its end; bytes past the end of the ROM read as 0x00.
// Needs the tables' lookup indices (buildIndices). Errors of the ROM or the
// output throw FatalError; output is flushed to `output` before returning.
void decodeDump(const TableSet& tables, ByteStore& rom, Position start, Position end, DumpOutput& output,
                const DumpBuffers& buffers = {});

}  // namespace vexilor
