/*
 * Turns ROM bytes into an Atlas script, either for the strings a pointer table leads to or for one
 * stretch of bytes. With a pointer format, the pointers are decoded and grouped by target in an
 * ordered map, then each string is measured, rendered and written behind the lines that write its
 * pointers back. Without one, the stretch is cut into strings one after another. Both ways go
 * through stringText, which encodes its own output again and replaces units by byte tags until the
 * bytes agree.
 */
#include "script/script_writer.h"

#include <algorithm>
#include <map>

#include "script/script_reader.h"
#include "tables/table_unit.h"

namespace vexilor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A string longer than this without an end code is cut: it is no text.
constexpr std::int64_t kLongestString = 4096;
constexpr std::string_view kPointerName = "PTR";

struct Unit {
  std::size_t at = 0;  // first byte in the string
  std::size_t size = 1;
  std::string text;
  // Also set for a unit that ends the string, and kept when the unit becomes a tag, so the line
  // layout stays the same.
  bool lineBreak = false;
  bool tagged = false;
};

// unitAt has one entry for each byte of text, line ends included: a unit "ab" with a line break
// and a unit "c" give the entries 0 0 0 1.
struct Rendered {
  std::string text;
  std::vector<std::size_t> unitAt;  // the unit each text byte belongs to
};

Rendered render(const std::vector<Unit>& units) {
  Rendered r;
  for (std::size_t u = 0; u < units.size(); ++u) {
    r.text += units[u].text;
    r.unitAt.resize(r.text.size(), u);
    if (units[u].lineBreak) {
      r.text += '\n';
      r.unitAt.push_back(u);
    }
  }
  return r;
}

// The text encoded as the insertion encodes it, line by line; stops where a
// character has no entry, at the byte count reached.
Bytes encode(const ScriptTable& table, const std::string& text) {
  Bytes out;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\n') {
      ++at;
      continue;
    }
    // A match must not run across a line end; on the last line find gives npos, which min turns
    // into the text's length.
    const std::size_t lineEnd = std::min(text.find('\n', at), text.size());
    const ScriptTable::Match m = table.match(std::string_view(text).substr(at, lineEnd - at));
    if (m.length == 0) return out;
    out.insert(out.end(), m.bytes.begin(), m.bytes.end());
    at += m.length;
  }
  return out;
}

// The first unit on a line that the script reader would not read as text
// (a '#' or "//" first, or blanks alone), or none.
std::optional<std::size_t> misreadLine(const Rendered& r) {
  std::size_t start = 0;
  while (start < r.text.size()) {
    const std::size_t end = std::min(r.text.find('\n', start), r.text.size());
    std::size_t first = start;
    while (first < end && (r.text[first] == ' ' || r.text[first] == '\t')) ++first;
    if (end > start) {
      // Tagging the first blank is enough, as the line then no longer consists of blanks alone.
      if (first == end) return r.unitAt[start];
      if (r.text[first] == '#' || std::string_view(r.text).substr(first, end - first).starts_with("//"))
        return r.unitAt[first];
    }
    start = end + 1;
  }
  return std::nullopt;
}

void tag(std::vector<Unit>& units, std::size_t u, const Bytes& bytes) {
  Unit& unit = units[u];
  unit.text.clear();
  for (std::size_t k = 0; k < unit.size; ++k) unit.text += hexTagOf(bytes[unit.at + k]);
  unit.tagged = true;
}

// The string's text, tags where the table would spell it back otherwise.
std::string stringText(const ScriptTable& table, const Bytes& bytes) {
  std::vector<Unit> units;
  for (std::size_t at = 0; at < bytes.size();) {
    ScriptTable::Unit t = table.unitAt(bytes, at);
    units.push_back({at, t.size, t.text, t.lineBreak || t.ends, t.tag});
    at += t.size;
  }
  // A pass that does not return turns one unit into tags, so the passes are bounded by the number
  // of units. Misread lines are settled first, because encode knows nothing of script syntax and
  // would take a '#' at the start of a line as text.
  for (;;) {
    const Rendered r = render(units);
    if (auto bad = misreadLine(r)) {
      tag(units, *bad, bytes);
      continue;
    }
    const Bytes back = encode(table, r.text);
    if (back == bytes) return r.text;
    std::size_t k = 0;
    while (k < back.size() && k < bytes.size() && back[k] == bytes[k]) ++k;
    // Tags the unit holding the first wrong byte, or the nearest untagged one before it, as a
    // longest match may have begun earlier. With a = 01, b = 02 and ab = 03, the bytes 01 02 read
    // back as 03: k is 0, a becomes a tag, and b is then matched alone.
    std::size_t u = 0;
    while (u + 1 < units.size() && units[u + 1].at <= k) ++u;
    while (units[u].tagged && u > 0) --u;
    if (units[u].tagged) return r.text;  // every unit a tag: cannot happen, a tag is exact
    tag(units, u, bytes);
  }
}

void appendComment(std::string& out, const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    out += "//" + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
}

Bytes readBytes(ByteStore& rom, std::int64_t start, std::int64_t end) {
  // An end at or before start gives no bytes. ByteStore counts positions from 1, offsets here
  // count from 0.
  Bytes bytes(static_cast<std::size_t>(std::max<std::int64_t>(end - start, 0)));
  if (!bytes.empty()) rom.readAt(start + 1, bytes);
  return bytes;
}

struct Target {
  std::int64_t start = 0;
  std::int64_t end = 0;  // one past its last byte
  std::vector<std::int64_t> pointers;
};

// Where each string ends: after its end code, at the next string, at the ROM's end.
std::int64_t stringEnd(const ScriptTable& table, ByteStore& rom, std::int64_t start, std::int64_t limit) {
  const Bytes bytes = readBytes(rom, start, std::min(limit, start + kLongestString));
  return start + static_cast<std::int64_t>(table.stringLength(bytes));
}

std::string heading(const ScriptDumpRequest& request) {
  std::string out = "// Atlas script written by vexilor-batch dump from " + request.romName + "\n";
  out += "#VAR(Table, TABLE)\n#ADDTBL(\"" + request.tablePath + "\", Table)\n#ACTIVETBL(Table)\n";
  return out;
}

}  // namespace

// A little-endian 16-bit pointer that is the plain file offset needs no set-up; the others go
// through a custom pointer. The set-up does not depend on where, so one serves all pointers of a
// table.
ScriptPointerLines scriptPointerLines(const ScriptPointerFormat& format, std::int64_t where) {
  if (format.width == 16 && !format.bigEndian && format.mapping == AddressMapping::Linear && format.offset == 0)
    return {"", "#W16(" + scriptNumberText(where) + ")"};
  std::string setup = "#VAR(" + std::string(kPointerName) + ", CUSTOMPOINTER)\n#CREATEPTR(" + std::string(kPointerName) +
                      ", \"" + std::string(addressMappingName(format.mapping)) + "\", " +
                      scriptNumberText(format.offset) + ", " + std::to_string(format.width) + ")";
  if (format.bigEndian) setup += "\n#ENDIANSWAP(\"TRUE\")";
  return {setup, "#WRITE(" + std::string(kPointerName) + ", " + scriptNumberText(where) + ")"};
}

ScriptDump writeScriptDump(const ScriptTable& table, ByteStore& rom, const ScriptDumpRequest& request) {
  ScriptDump dump;
  dump.text = heading(request);
  const std::int64_t romLength = rom.length();
  std::vector<Target> targets;
  if (request.format) {
    // A copy, because the loop may switch its mapping; the switch then holds for the pointers that
    // follow and for the script lines written below.
    ScriptPointerFormat format = *request.format;
    const int size = format.width / 8;
    std::map<std::int64_t, std::vector<std::int64_t>> byTarget;
    for (std::int64_t k = 0; k < request.count; ++k) {
      const std::int64_t where = request.pointerTable + k * size;
      Bytes held = readBytes(rom, where, where + size);
      if (format.bigEndian) std::reverse(held.begin(), held.end());
      std::int64_t value = 0;
      // The lowest byte comes first by now, so the loop starts at the other end: 34 12 gives
      // 0x1234, and a big-endian 12 34 has been reversed to the same.
      for (int b = size - 1; b >= 0; --b) value = value << 8 | held[static_cast<std::size_t>(b)];
      const std::int64_t machine = value + format.offset;
      // A LoROM pointer into the banks from 80 on is written back with their mapping.
      if (format.mapping == AddressMapping::LoRom00 && machine >= 0x800000) format.mapping = AddressMapping::LoRom80;
      const auto offset = fileOffsetOf(machine, format.mapping);
      if (!offset || *offset >= romLength) {
        dump.notes.push_back("the pointer at " + scriptNumberText(where) + " (" + scriptNumberText(value) +
                             ") leads outside the ROM; it is left out");
        continue;
      }
      byTarget[*offset].push_back(where);
    }
    // Comes after the loop, which may still change the mapping. The 0 is a filler, as only the
    // set-up is used.
    const ScriptPointerLines lines = scriptPointerLines(format, 0);
    if (!lines.setup.empty()) dump.text += lines.setup + "\n";
    for (auto it = byTarget.begin(); it != byTarget.end(); ++it) {
      const auto next = std::next(it);
      // A pointer into the middle of a string splits it: with targets 0x100 and 0x105 the first
      // string has at most five bytes, even if its end code comes later.
      const std::int64_t limit = next == byTarget.end() ? romLength : next->first;
      targets.push_back({it->first, stringEnd(table, rom, it->first, limit), it->second});
    }
    for (const Target& t : targets) {
      ++dump.strings;
      dump.pointers += static_cast<std::int64_t>(t.pointers.size());
    }
    // Each run of strings that follow one another is one bounded block.
    std::size_t i = 0;
    while (i < targets.size()) {
      std::size_t j = i;
      while (j + 1 < targets.size() && targets[j].end == targets[j + 1].start) ++j;
      // The bound in #JMP is the last byte itself, while end is one past it.
      dump.text += "\n#JMP(" + scriptNumberText(targets[i].start) + ", " + scriptNumberText(targets[j].end - 1) + ")\n";
      for (std::size_t k = i; k <= j; ++k) {
        const Target& t = targets[k];
        dump.text += "\n";
        for (std::int64_t where : t.pointers) dump.text += scriptPointerLines(format, where).write + "\n";
        const std::string text = stringText(table, readBytes(rom, t.start, t.end));
        appendComment(dump.text, text);
        dump.text += text;
        // A string cut before any end code or line break may lack the line end; adding one changes
        // no bytes, as encode skips it.
        if (!text.empty() && text.back() != '\n') dump.text += "\n";
      }
      i = j + 1;
    }
    return dump;
  }
  // rangeEnd is inclusive: 0x10 to 0x1F gives an end of 0x20, unless the ROM is shorter.
  const std::int64_t end = std::min(request.rangeEnd + 1, romLength);
  dump.text += "\n#JMP(" + scriptNumberText(request.rangeStart) + ", " + scriptNumberText(request.rangeEnd) + ")\n";
  std::int64_t at = request.rangeStart;
  while (at < end) {
    const std::int64_t stop = stringEnd(table, rom, at, end);
    const std::string text = stringText(table, readBytes(rom, at, stop));
    dump.text += "\n";
    appendComment(dump.text, text);
    dump.text += text;
    if (!text.empty() && text.back() != '\n') dump.text += "\n";
    ++dump.strings;
    at = stop;
  }
  return dump;
}

}  // namespace vexilor
