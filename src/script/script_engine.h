#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_reader.h"
#include "script/script_table.h"

namespace vexilor {

// Bytes for the ROM at a 0-based address.
struct ScriptWrite {
  std::int64_t address = 0;
  std::vector<std::uint8_t> bytes;
  std::int64_t order = 0;  // bytes of text written before it: text written later covers it
};

// Writes in the order made as stretches in address order that do not
// overlap, a later write winning where two meet.
std::vector<ScriptWrite> flattenScriptWrites(const std::vector<ScriptWrite>& writes);

// What one #JMP block did.
struct ScriptBlockReport {
  std::int64_t line = 0;  // of its #JMP
  std::int64_t start = 0;
  std::optional<std::int64_t> end;  // the last address it may fill
  std::int64_t used = 0;            // bytes from start on that its text takes (padding included)
  std::int64_t strings = 0;
  std::int64_t pointers = 0;        // pointers written to its strings
  std::int64_t longest = 0;         // bytes of its longest string
  std::int64_t longestLine = 0;
  std::string longestText;          // UTF-8, cut short
  std::int64_t filled = 0;          // bytes --fill wrote after its text
  std::optional<std::int64_t> room() const {
    return end ? std::optional<std::int64_t>(*end - start + 1) : std::nullopt;
  }
};

// A string that did not fit its block and went to #FREE space.
struct ScriptMove {
  std::int64_t line = 0;
  std::string text;  // UTF-8, cut short
  std::int64_t bytes = 0;
  std::int64_t from = 0;  // where the block would have put it
  std::int64_t to = 0;
  std::int64_t pointers = 0;
};

struct ScriptFreeReport {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t used = 0;
};

struct ScriptPlan {
  // In address order, none overlapping (a later write won); with a text sink
  // the pointers alone, in the order made.
  std::vector<ScriptWrite> writes;
  // The stretches text, padding and fill take (start, length), in the order
  // written, those that follow one another joined; also with a text sink.
  std::vector<std::pair<std::int64_t, std::int64_t>> textSpans;
  std::vector<ScriptBlockReport> blocks;
  std::vector<ScriptMove> moves;
  std::vector<ScriptFreeReport> free;
  std::vector<std::string> refusals;  // each a reason nothing may be written
  std::vector<std::string> notes;
  std::int64_t strings = 0;
  std::int64_t pointers = 0;
  std::int64_t end = 0;  // one past the last address written or meant to be (0: none)
  bool beyondLimit = false;
  bool textInWrites = true;  // false with a text sink: writes hold the pointers alone  // something was meant past ScriptOptions::limit: nothing of that is kept
};

struct ScriptOptions {
  std::optional<std::uint8_t> fill;  // the rest of each bounded block
  // Nothing is written (nor held in memory) at this address or past it.
  std::int64_t limit = std::int64_t{1} << 32;
  // Opens a table of #ADDTBL; tests may hand out tables of their own.
  std::function<std::unique_ptr<ScriptTable>(const std::string& path)> loadTable = [](const std::string& path) {
    return ScriptTable::load(path);
  };
  // Reads a #PTRLIST file.
  std::function<std::string(const std::string& path)> readFile;
  // With a sink, text (with its padding and fill) goes there as it is made,
  // in the order written, and only pointers stay in the plan's writes.
  std::function<void(std::int64_t address, std::span<const std::uint8_t> bytes)> textSink;
};

// Runs an Atlas script against nothing but its own tables: what it would
// write, where, and what refuses it. Mistakes in the script throw ScriptError
// with their line and column. Nothing here touches a ROM.
ScriptPlan planScript(std::string_view script, const ScriptOptions& options = {});
// The same for a script read again from its start at each call of open.
ScriptPlan planScript(const std::function<ScriptReader()>& open, const ScriptOptions& options);

}  // namespace vexilor
