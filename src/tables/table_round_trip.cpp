// What check warns of: lines that make a dump not insert back to the bytes it
// came from. The insertion writes, for a text, the lowest byte that has it
// (through a TFS table the fewest bytes, then the lowest).
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/hex_text.h"
#include "tables/number_form.h"
#include "tables/table_check.h"
#include "tables/tfs_check.h"

namespace vexilor {
namespace {

std::string lineText(int line) { return "line " + std::to_string(line); }

// The two kinds of line whose byte has its mark, "*" or "/", as its text instead of a text written
// in the line. The checks below treat such bytes apart from real entries.
bool isCodeLine(TableLineKind kind) { return kind == TableLineKind::LineBreak || kind == TableLineKind::EndCode; }

// Per byte, the line that gave its slot the text it ends with.
struct ByteLines {
  // Stays 0, with the kind Empty, for a byte that no line of the file has set.
  std::array<int, 256> line{};
  std::array<TableLineKind, 256> kind{};
};

ByteLines byteLines(const TableCheck& check) {
  ByteLines lines;
  lines.kind.fill(TableLineKind::Empty);
  for (const TableLine& line : check.lines) {
    // -1 stands for a line that sets no single byte's slot, such as a two-byte entry, a preset or
    // a stray line that replaced nothing.
    int byte = -1;
    if (line.kind == TableLineKind::SingleEntry || isCodeLine(line.kind)) byte = static_cast<int>(hexToNumber(line.key));
    else if (line.kind == TableLineKind::Stray) byte = line.replacedByte;
    // Both arrays have 256 places, so this test has to come before they are indexed.
    if (byte < 0 || byte > 255) continue;
    lines.line[static_cast<std::size_t>(byte)] = line.line;
    lines.kind[static_cast<std::size_t>(byte)] = line.kind;
  }
  return lines;
}

// Compares each code line with the bytes above it that ended with the same text, and gives one
// detail for each such entry. With /00 and 2F=/, byte 00h has the text "/" and is the lower one,
// so a "/" in a text is inserted as 00h and 2Fh is never written.
void codeTakesText(TableCheck& check, const TableSet& tables, const ByteLines& by, Finding& f) {
  const TranslationTable& table = tables.active();
  for (const TableLine& line : check.lines) {
    if (!isCodeLine(line.kind)) continue;
    const auto code = static_cast<std::uint8_t>(hexToNumber(line.key));
    const std::string& text = table.textOf(code);
    // The text is read from the loaded table, not from the line, so a code whose slot was given
    // another text afterwards is not reported.
    if (text != (line.kind == TableLineKind::EndCode ? "/" : "*")) continue;  // a later line took the byte
    // Starts above the code because an insertion picks the lowest byte: an entry below the code
    // wins over it and loses nothing.
    for (int b = code + 1; b < 256; ++b) {
      const auto entry = static_cast<std::uint8_t>(b);
      // Two codes with one text are no loss of an entry, so bytes last set by a code line are
      // passed over, as are bytes for which the table has no hex.
      if (table.textOf(entry) != text || isCodeLine(by.kind[entry]) || table.hexOf(entry).empty()) continue;
      f.details.push_back(lineText(line.line) + ": " + (line.kind == TableLineKind::EndCode ? "/" : "*") +
                          byteToHex(code) + " gives byte " + byteToHex(code) + " the text \"" + text +
                          "\" of the entry " + byteToHex(entry) + " (line " + std::to_string(by.line[entry]) +
                          "): an insertion writes " + byteToHex(code) + " for every \"" + text + "\" of a text, never " +
                          byteToHex(entry));
    }
  }
}

// Starts from the lines and not from the slots, so that each detail can name its line and show the
// key as it was written.
void emptyTexts(const TableCheck& check, const TableSet& tables, Finding& f) {
  for (const TableLine& line : check.lines) {
    if (!line.text.empty()) continue;
    if (line.kind == TableLineKind::SingleEntry) {
      const auto byte = static_cast<std::uint8_t>(hexToNumber(line.key));
      // Judged by the slot's final text: 41= followed by 41=A leaves nothing to warn about.
      if (!tables.active().textOf(byte).empty()) continue;  // a later line gave it one
      f.details.push_back(lineText(line.line) + ": " + shownTableText(line.key, TextEncoding::Cp437) +
                          "= has an empty text: a dump writes nothing for byte " + byteToHex(byte) +
                          ", so no insertion brings it back");
    } else if (line.kind == TableLineKind::MultiEntry && line.stored) {
      // Pairs dropped because their list was full are left out, as they are not in the table that
      // a dump uses.
      f.details.push_back(lineText(line.line) + ": " + shownTableText(line.key, TextEncoding::Cp437) +
                          "= has an empty text: a dump writes nothing for the pair, so no insertion brings it back");
    }
  }
}

void sharedTexts(const TableSet& tables, const ByteLines& by, Finding& f) {
  const TranslationTable& table = tables.active();
  std::map<std::string, std::vector<int>> bytesByText;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    // Empty texts belong to emptyTexts and codes to codeTakesText; grouping them here too would
    // report the same bytes twice.
    if (table.textOf(byte).empty() || table.hexOf(byte).empty() || isCodeLine(by.kind[byte])) continue;
    // Bytes are visited in rising order, so the front of each group is its lowest byte, which the
    // detail relies on further down.
    bytesByText[table.textOf(byte)].push_back(b);
  }
  std::vector<std::pair<int, std::string>> details;  // by the first line
  for (const auto& [text, bytes] : bytesByText) {
    if (bytes.size() < 2) continue;
    std::vector<int> lines;
    for (int b : bytes) lines.push_back(by.line[static_cast<std::size_t>(b)]);
    std::string detail = "lines ";
    std::string names;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char* gap = i == 0 ? "" : (i + 1 == bytes.size() ? " and " : ", ");
      detail += gap + std::to_string(lines[i]);
      names += gap + byteToHex(static_cast<std::uint8_t>(bytes[i]));
    }
    detail += ": " + names + " have the text \"" + shownTableText(text, table.encoding) + "\"; an insertion only ever writes " +
              byteToHex(static_cast<std::uint8_t>(bytes.front()));
    // The map yields groups in the order of their texts; the smallest line number is kept beside
    // each detail so that the report can follow the file instead.
    details.emplace_back(*std::min_element(lines.begin(), lines.end()), std::move(detail));
  }
  std::sort(details.begin(), details.end());
  for (auto& [line, detail] : details) f.details.push_back(std::move(detail));
}

// A blank can come from a single byte or from a two-byte entry, so both are searched. The two-byte
// entries are counted from 1.
bool hasBlank(const TableSet& tables) {
  if (tables.active().index.slotsByText.contains(" ")) return true;
  for (int j = 1; j <= tables.multiScanCount(); ++j)
    if (tables.multiEntries[j].text == " ") return true;
  return false;
}

// A number field that holds a digit other than 0 (the "h" of hex aside).
bool holdsNonZeroDigit(std::string_view field) {
  // Only one closing h is dropped, so "0h" and "00h" count as plain zeros, while "0A" holds a
  // digit other than 0.
  if (!field.empty() && (field.back() == 'h' || field.back() == 'H')) field.remove_suffix(1);
  return std::any_of(field.begin(), field.end(), [](char c) {
    return (c >= '1' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  });
}

// Sorts each "&" line into at most one case, tested in this order: negative, read as 0 by mistake,
// past 16 bits, or above the addresses it is taken from. Here a line's key holds the start of the
// pointer table and its text the offset.
void pointerOffsets(const TableCheck& check, const TableSet& tables, Finding& f) {
  // An insert preset's address shows what the wrap does to a real string.
  const std::int64_t firstPreset = tables.insertPresetCount > 0 ? tables.insertPresets[1].address.value() : -1;
  for (const TableLine& line : check.lines) {
    if (line.kind != TableLineKind::PointerTable) continue;
    const std::int64_t value = tableNumber(line.text);
    const std::int64_t table = tableNumber(line.key);
    const std::string field = "\"" + shownTableText(line.text, TextEncoding::Cp437) + "\"";
    if (value < 0) {
      f.details.push_back(lineText(line.line) + ": the pointer offset " + field + " is negative (" +
                          std::to_string(value) + "): every insertion with this pointer table is refused");
    } else if (value == 0 && holdsNonZeroDigit(line.text)) {
      f.details.push_back(lineText(line.line) + ": the pointer offset " + field +
                          " reads as 0: pointers are then distances from the first byte written");
    } else if (value > 0xFFFF) {
      // With the offset 18000h and a preset at 1A000h, the example pointer is 2000h. A negative
      // table start is no address, so 0 takes its place.
      const std::int64_t example = firstPreset >= 0 ? firstPreset : std::max<std::int64_t>(table, 0);
      f.details.push_back(lineText(line.line) + ": the pointer offset " + field + " (" + addressText(value) +
                          ") is past 16 bits: pointers are (address - " + addressText(value) +
                          ") modulo 65536 (a string at " + addressText(example) + " gets " +
                          addressText(wrappedPointerValue(example, value)) + ")");
    } else if (value > 0 && table >= 0 && std::min(table, firstPreset < 0 ? table : firstPreset) < value) {
      // The preset is shown only when it lies below the offset itself. Otherwise the condition
      // above held because of the table's start, so that address is the one that wraps.
      const std::int64_t example = firstPreset >= 0 && firstPreset < value ? firstPreset : table;
      f.details.push_back(lineText(line.line) + ": the pointer offset " + field + " (" + addressText(value) +
                          ") lies above the pointer table: a string below it gets a pointer that wraps (a string at " +
                          addressText(example) + " gets " + addressText(wrappedPointerValue(example, value)) + ")");
    }
  }
}

// A text in UTF-8 in a file read as code page 437: the detail, or nothing.
std::optional<std::string> mojibakeDetail(int line, std::string_view text) {
  bool wide = false;
  // One valid character of several bytes is enough, even among bytes that are not UTF-8. The step
  // is at least 1, so the loop ends whatever length the decoder gives.
  for (std::size_t i = 0; i < text.size();) {
    const DecodedCharacter d = decodeCharacter(text.substr(i), TextEncoding::Utf8);
    if (d.valid && d.length > 1) wide = true;
    i += std::max<std::size_t>(d.length, 1);
  }
  if (!wide) return std::nullopt;
  return lineText(line) + ": \"" + shownTableText(text, TextEncoding::Cp437) + "\" is UTF-8 read as code page 437; as UTF-8 it reads \"" +
         shownTableText(text, TextEncoding::Utf8) + "\"";
}

void mojibake(const TableCheck& check, Finding& f) {
  // A single byte that is not UTF-8 makes the whole file code page 437, so its other lines may
  // still hold good UTF-8. In other encodings the question does not arise.
  if (check.encoding.encoding != TextEncoding::Cp437) return;
  for (const TableLine& line : check.lines)
    if (auto detail = mojibakeDetail(line.line, line.text)) f.details.push_back(std::move(*detail));
}

}  // namespace

// Works out once which line set each byte, runs the checks one after another, and appends a
// finding for each that has details. The lines and the tables must come from the same file,
// because line numbers are taken from the one and final texts from the other.
void addRoundTripWarnings(TableCheck& check, const TableSet& tables) {
  const ByteLines by = byteLines(check);
  // Sets kind, flags and summary itself, so a check only has to fill in details; one that found
  // nothing leaves no finding.
  auto add = [&](FindingKind kind, std::string summary, Finding f) {
    if (f.details.empty()) return;
    f.kind = kind;
    f.problem = false;
    f.warning = true;
    f.summary = std::move(summary);
    check.findings.push_back(std::move(f));
  };
  Finding codes;
  codeTakesText(check, tables, by, codes);
  add(FindingKind::CodeTakesText,
      "A \"/\" or \"*\" line gives its code byte the text \"/\" or \"*\", and that byte is lower than a real entry "
      "with the same text: a text's \"/\" or \"*\" is inserted as the code.",
      std::move(codes));
  Finding empty;
  emptyTexts(check, tables, empty);
  add(FindingKind::EmptyText, "Entries with an empty text: their bytes vanish from a dump.", std::move(empty));
  Finding shared;
  sharedTexts(tables, by, shared);
  add(FindingKind::SharedText, "Bytes that share a text: an insertion writes only the lowest of them.",
      std::move(shared));
  if (!hasBlank(tables)) {
    // When 20h has no text either, the detail shows the byte as <$20>.
    const std::string& twenty = tables.active().textOf(0x20);
    add(FindingKind::NoBlank, "No entry has the text \" \" (a blank).",
        Finding{FindingKind::NoBlank, false,
                "",
                {"an insertion writes 20h for every blank of a text, which this table reads as " +
                 (twenty.empty() ? std::string("<$20>") : "\"" + shownTableText(twenty, tables.active().encoding) + "\"")},
                false});
  }
  Finding offsets;
  pointerOffsets(check, tables, offsets);
  add(FindingKind::PointerOffset, "The \"&\" line's pointer offset is not what it seems:", std::move(offsets));
  Finding texts;
  mojibake(check, texts);
  add(FindingKind::MojibakeText,
      "Texts in UTF-8 in a file read as code page 437 (it is not valid UTF-8 throughout): the page, the dump and "
      "the insertion take their bytes as code page 437 characters.",
      std::move(texts));
}

namespace {

constexpr const char* kSharedSummary =
    "Keys that share a text: an insertion writes only one of them (the fewest bytes, then the lowest).";
// This wording and the one for UTF-8 texts repeat those in addRoundTripWarnings; a change to one
// has to be made in both to keep the reports alike.
constexpr const char* kEmptySummary = "Entries with an empty text: their bytes vanish from a dump.";
constexpr const char* kMojibakeSummary =
    "Texts in UTF-8 in a file read as code page 437 (it is not valid UTF-8 throughout): the page, the dump and "
    "the insertion take their bytes as code page 437 characters.";

// A TFS key holds the raw bytes, unlike a TableLine's key, which holds the hex characters of the
// file. The cast keeps bytes from 80h up from turning negative where char is signed.
std::string keyHex(std::string_view key) {
  std::string out;
  for (char c : key) out += byteToHex(static_cast<std::uint8_t>(c));
  return out;
}

// An entry as its line starts: the mark of its kind and its key.
std::string spelt(const TfsEntry& e) {
  // FFh as an end code reads "/FF"; an entry without a key is shown by its text after the mark.
  const char* mark = e.kind == TfsKind::End ? "/" : e.kind == TfsKind::LineBreak ? "*" : e.kind == TfsKind::Linked ? "$" : "";
  return mark + (e.key.empty() ? e.text : keyHex(e.key));
}

// What the dump writes for an entry, with LF for its line ends: the text an insertion reads back.
std::string dumpedText(const TfsEntry& e) {
  // Entries are grouped by this result, so it has to include the line end: a line break with the
  // text "<br>" gives "<br>" and LF, and does not clash with a plain entry "<br>".
  if (!e.hasText) return e.kind == TfsKind::End ? "<END>\n" : "\n";
  return e.kind == TfsKind::LineBreak ? e.text + "\n" : e.text;
}

void addTfsWarning(TfsCheck& check, TfsFindingKind kind, const std::string& summary, std::vector<std::string> details) {
  if (details.empty()) return;
  check.findings.push_back(TfsFinding{kind, false, summary, std::move(details), true});
}

}  // namespace

// The same warnings for a TFS table, whose keys may have any number of bytes. One pass over the
// entries collects empty and UTF-8 texts and groups the rest by dumped text; the groups are then
// split into shared texts and code clashes. Without a TFS table it adds nothing.
void addTfsRoundTripWarnings(TfsCheck& check, const TableSet& tables) {
  const TranslationTable& table = tables.active();
  if (!table.tfs) return;
  const TextEncoding encoding = table.encoding;
  // Only the first table of the set is examined.
  const TfsTable& own = table.tfs->tables.front();
  std::vector<std::string> empty;
  std::vector<std::string> mojibakeLines;
  // The entries an insertion can write, by the text the dump writes for them.
  std::map<std::string, std::vector<const TfsEntry*>> byText;
  // Set only by a text entry that is exactly one blank; a code with that text does not count.
  bool blank = false;
  for (std::size_t i = 0; i < own.entries.size(); ++i) {
    const TfsEntry& e = own.entries[i];
    if (e.kind == TfsKind::Switch) continue;
    const std::span<const std::uint8_t> key(reinterpret_cast<const std::uint8_t*>(e.key.data()), e.key.size());
    // An entry counts only if looking up its own key leads back to it. Entries without a key have
    // nothing to look up and stay in.
    if (!e.key.empty() && own.match(key) != static_cast<int>(i)) continue;  // a later line took the key
    if (encoding == TextEncoding::Cp437)
      if (auto detail = mojibakeDetail(e.line, e.text)) mojibakeLines.push_back(std::move(*detail));
    if (e.kind == TfsKind::Text && e.text == " ") blank = true;
    // A line break is left out because its dump still writes LF, so it does not vanish.
    if (e.hasText && e.text.empty() && e.kind != TfsKind::LineBreak) {
      empty.push_back(lineText(e.line) + ": " + spelt(e) + "= has an empty text: a dump writes nothing for " +
                      (e.key.size() == 1 ? "byte " : "the bytes ") + keyHex(e.key) +
                      ", so no insertion brings it back");
      // Keeps empty texts out of the groups, where they would be reported a second time as sharing
      // one text.
      continue;
    }
    byText[dumpedText(e)].push_back(&e);
  }
  std::vector<std::pair<int, std::string>> shared;
  std::vector<std::pair<int, std::string>> codes;
  for (auto& [text, entries] : byText) {
    if (entries.size() < 2) continue;
    // The insertion's choice first: the fewest bytes, then the lowest.
    std::sort(entries.begin(), entries.end(), [](const TfsEntry* a, const TfsEntry* b) {
      // An entry without a key has the shortest one and comes first, which is why the detail below
      // may say "no byte". FF goes before 8140, being shorter, and 41 before 80; compared as
      // signed chars, 80 would come first.
      if (a->key.size() != b->key.size()) return a->key.size() < b->key.size();
      return std::lexicographical_compare(a->key.begin(), a->key.end(), b->key.begin(), b->key.end(),
                                          [](char x, char y) { return static_cast<std::uint8_t>(x) < static_cast<std::uint8_t>(y); });
    });
    const TfsEntry& written = *entries.front();
    // One code in the group is enough to make it a code clash. Groups of text entries alone give
    // one detail for the whole group, clashes one for each entry that loses.
    const bool anyCode = std::any_of(entries.begin(), entries.end(), [](const TfsEntry* e) { return e->kind != TfsKind::Text; });
    const std::string quoted = "\"" + shownTableText(text, encoding) + "\"";
    if (!anyCode) {
      std::string lines = "lines ";
      std::string names;
      // The entries are in the order of their keys, so the smallest line number has to be searched
      // for.
      int first = written.line;
      for (std::size_t k = 0; k < entries.size(); ++k) {
        const char* gap = k == 0 ? "" : (k + 1 == entries.size() ? " and " : ", ");
        lines += gap + std::to_string(entries[k]->line);
        names += gap + keyHex(entries[k]->key);
        first = std::min(first, entries[k]->line);
      }
      shared.emplace_back(first, lines + ": " + names + " have the text " + quoted + "; an insertion only ever writes " +
                                     keyHex(written.key));
      continue;
    }
    // Entry 0 is the one written; each of the others is never inserted for this text and gets its
    // own detail. Three entries with one text give two details.
    for (std::size_t k = 1; k < entries.size(); ++k) {
      const TfsEntry& lost = *entries[k];
      codes.emplace_back(std::min(written.line, lost.line),
                         lineText(written.line) + ": " + spelt(written) + " has the text " + quoted + " of " +
                             spelt(lost) + " (line " + std::to_string(lost.line) + "): an insertion writes " +
                             (written.key.empty() ? std::string("no byte") : keyHex(written.key)) + " for every " +
                             quoted + " of a text, never " + keyHex(lost.key));
    }
  }
  // Puts the details in the order of the file's lines, since the map gave them in the order of
  // their texts, and then drops the numbers used for sorting.
  auto details = [](std::vector<std::pair<int, std::string>> byLine) {
    std::sort(byLine.begin(), byLine.end());
    std::vector<std::string> out;
    for (auto& [line, detail] : byLine) out.push_back(std::move(detail));
    return out;
  };
  addTfsWarning(check, TfsFindingKind::CodeTakesText,
                "A code line (\"/\", \"*\", \"$\") and another entry have one text: an insertion writes only one "
                "of them for it.",
                details(std::move(codes)));
  addTfsWarning(check, TfsFindingKind::EmptyText, kEmptySummary, std::move(empty));
  addTfsWarning(check, TfsFindingKind::SharedText, kSharedSummary, details(std::move(shared)));
  if (!blank) {
    const std::string& twenty = table.textOf(0x20);
    addTfsWarning(check, TfsFindingKind::NoBlank, "No entry has the text \" \" (a blank).",
                  {"an insertion writes 20h for every blank of a text, which this table reads as " +
                   (twenty.empty() ? std::string("<$20>") : "\"" + shownTableText(twenty, encoding) + "\"")});
  }
  addTfsWarning(check, TfsFindingKind::MojibakeText, kMojibakeSummary, std::move(mojibakeLines));
}

}  // namespace vexilor
