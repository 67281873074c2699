#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/files.h"
#include "script/script_pointer.h"
#include "script/script_table.h"

namespace vexilor {

// How the pointers of a pointer table are stored.
struct ScriptPointerFormat {
  int width = 16;  // bits: 16, 24 or 32
  bool bigEndian = false;
  AddressMapping mapping = AddressMapping::Linear;
  std::int64_t offset = 0;  // a pointer's value is the machine address less this
};

// What a script dump covers: a pointer table's strings, or a stretch.
struct ScriptDumpRequest {
  std::string romName;    // for the heading
  std::string tablePath;  // as #ADDTBL names it
  std::optional<ScriptPointerFormat> format;
  std::int64_t pointerTable = 0;  // 0-based, with a format
  std::int64_t count = 0;
  std::int64_t rangeStart = 0;  // 0-based, inclusive, without a format
  std::int64_t rangeEnd = 0;
};

struct ScriptDump {
  std::string text;  // the script, LF line ends, texts in the table's encoding
  std::int64_t strings = 0;
  std::int64_t pointers = 0;
  std::vector<std::string> notes;  // pointers that lead nowhere
};

// Writes an Atlas script that, inserted unedited, writes back the bytes it
// was made from: each string's text (a byte the table cannot spell back the
// same way as a "<$XX>" tag), first as // lines, its line breaks and end
// followed by a line end; the pointers of a pointer table as #W16 or #WRITE
// lines before their string, a string that several share once with all.
ScriptDump writeScriptDump(const ScriptTable& table, ByteStore& rom, const ScriptDumpRequest& request);

// The script lines a pointer at `where` would be written with: the set-up
// (#CREATEPTR ..., empty for #W16) and the write itself.
struct ScriptPointerLines {
  std::string setup;
  std::string write;
};
ScriptPointerLines scriptPointerLines(const ScriptPointerFormat& format, std::int64_t where);

}  // namespace vexilor
