/*
 * Checks a table read in the TFS dialect for trouble and rewrites a table from either dialect into
 * the other. The check walks the entries of each table once, gathering details by kind of finding,
 * and turns each non-empty group into one finding with a counted summary. The two conversions
 * build the new file's text line by line and, beside it, a list of what the other dialect cannot
 * hold or reads differently. Both work on the active table of the set, and neither changes what it
 * is given. The TFS side needs the table's tfs data to be present, since it is dereferenced
 * without a test.
 */
#include "tables/tfs_check.h"

#include <algorithm>
#include <map>
#include <set>

#include "console/text_codec.h"
#include "tables/hex_text.h"
#include "tables/table_check.h"

namespace vexilor {
namespace {

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Only the first table can lack an id: it holds the lines before the first "@" line.
std::string tableName(const TfsTable& table, std::size_t index) {
  if (index == 0 && table.id.empty()) return "the file's table";
  return "table @" + table.id;
}

// Built from the key's bytes and not from the digits in the file, so keys that differ only in case
// come out the same.
std::string upperHex(std::string_view key) {
  std::string out;
  for (char c : key) out += byteToHex(static_cast<std::uint8_t>(c));
  return out;
}

// Drops a finding without details, so callers can pass every group, found or not. The finding
// comes by value because it is moved into the list.
void addIfAny(TfsCheck& check, TfsFinding finding, const std::string& summary) {
  if (finding.details.empty()) return;
  finding.summary = summary;
  check.findings.push_back(std::move(finding));
}

}  // namespace

bool TfsCheck::hasProblems() const {
  return std::any_of(findings.begin(), findings.end(), [](const TfsFinding& f) { return f.problem; });
}

bool TfsCheck::hasWarnings() const {
  return std::any_of(findings.begin(), findings.end(), [](const TfsFinding& f) { return f.warning; });
}

// The pointer leads into findings, so adding a finding afterwards can leave it dangling.
// checkTfsTable adds at most one finding of a kind, so the first match is the only one from there.
const TfsFinding* TfsCheck::find(TfsFindingKind kind) const {
  for (const TfsFinding& f : findings)
    if (f.kind == kind) return &f;
  return nullptr;
}

TfsCheck checkTfsTable(const TranslationTable& table) {
  TfsCheck check;
  const TfsTables& file = *table.tfs;
  const TextEncoding encoding = table.encoding;

  TfsFinding duplicates{TfsFindingKind::DuplicateKey, true, "", {}};
  TfsFinding invalid{TfsFindingKind::InvalidText, true, "", {}};
  // Indexes of tables that some switch names. It fills over all tables before the unreachable ones
  // are sought, because a later table may name an earlier one.
  std::set<int> named;
  TfsFinding unknownSwitch{TfsFindingKind::UnknownSwitch, true, "", {}};
  int lowerKeys = 0;
  int upperKeys = 0;
  int firstLower = 0;
  int firstUpper = 0;
  bool anyEnd = false;
  for (std::size_t t = 0; t < file.tables.size(); ++t) {
    const TfsTable& tfs = file.tables[t];
    TfsTableSummary summary;
    summary.id = tfs.id;
    // Made afresh for each table: the same key in two tables is no duplicate. The map also puts
    // the details in the order of the key bytes.
    std::map<std::string, std::vector<int>> lines;
    for (const TfsEntry& e : tfs.entries) {
      switch (e.kind) {
        case TfsKind::Text:
          ++summary.texts;
          if (e.key.size() >= 3) ++summary.longKeys;
          break;
        case TfsKind::LineBreak: ++summary.lineBreaks; break;
        case TfsKind::End: ++summary.ends; break;
        case TfsKind::Linked: ++summary.linked; break;
        case TfsKind::Switch:
          ++summary.switches;
          // A negative target means the name matched no table. TableUnitReader then stays in the
          // current table, so the entry is reported and not put into named.
          if (e.targetTable >= 0) {
            named.insert(e.targetTable);
          } else {
            unknownSwitch.details.push_back("line " + std::to_string(e.line) + ": !" + e.hex + "=" + e.target);
          }
          break;
      }
      // One end token in any table is enough to keep the NoEnd note away, even one without key
      // bytes.
      if (e.kind == TfsKind::End) anyEnd = true;
      // End tokens may have no bytes ("/text"); several of them share an empty key without
      // clashing, so they stay out of the map.
      if (!e.key.empty()) lines[e.key].push_back(e.line);
      // Looks at the digits as written, since the key bytes have lost their case. A key such as
      // 8140 counts as neither, and one such as aB counts as both.
      const bool lower = std::any_of(e.hex.begin(), e.hex.end(), [](char c) { return c >= 'a' && c <= 'f'; });
      const bool upper = std::any_of(e.hex.begin(), e.hex.end(), [](char c) { return c >= 'A' && c <= 'F'; });
      // The increment runs for each such key, but only the first finds the counter at 0 and so
      // sets the line.
      if (lower && lowerKeys++ == 0) firstLower = e.line;
      if (upper && upperKeys++ == 0) firstUpper = e.line;
      if (firstInvalidSequence(e.text, encoding))
        invalid.details.push_back("line " + std::to_string(e.line) + ": \"" + shownTableText(e.text, encoding, true) + "\"");
    }
    for (const auto& [key, at] : lines) {
      if (at.size() < 2) continue;
      std::string text = "key " + upperHex(key) + " on lines";
      for (std::size_t i = 0; i < at.size(); ++i) text += (i == 0 ? " " : ", ") + std::to_string(at[i]);
      text += "; line " + std::to_string(at.back()) + " wins";
      if (file.tables.size() > 1) text += " (" + tableName(tfs, t) + ")";
      duplicates.details.push_back(text);
    }
    check.tables.push_back(summary);
  }
  // The count is taken before the call: arguments have no fixed order, so the summary could
  // otherwise be built from a vector already moved away.
  const std::size_t duplicateCount = duplicates.details.size();
  addIfAny(check, std::move(duplicates),
           plural(duplicateCount, "key is", "keys are") + " given more than once. The later line wins.");

  TfsFinding unread{TfsFindingKind::UnreadLine, true, "", {}};
  TfsFinding newline{TfsFindingKind::NewlineInKey, true, "", {}};
  for (const auto& [line, text] : file.unreadLines) {
    const std::string detail = "line " + std::to_string(line) + ": " + shownTableText(text.substr(0, 48), encoding, true);
    // Without a "=", eq is npos and substr takes the whole line, so a bare key is searched too.
    // The search is for a backslash and an n, not for a line feed; one after the "=" belongs to
    // the text and does not count.
    const std::size_t eq = text.find('=');
    if (text.substr(0, eq).find("\\n") != std::string::npos) {
      newline.details.push_back(detail);
    } else {
      unread.details.push_back(detail);
    }
  }
  const std::size_t unreadCount = unread.details.size();
  addIfAny(check, std::move(unread),
           plural(unreadCount, "line has", "lines have") +
               " no reading in the TFS dialect (a key without \"=\", an odd number of hex digits, a wildcard, a "
               "line only the classic dialect knows) and are skipped.");
  const std::size_t newlineCount = newline.details.size();
  addIfAny(check, std::move(newline),
           plural(newlineCount, "key holds", "keys hold") +
               " a \\n: a key is hex digits only, so the line is skipped (a line end belongs in the text).");
  const std::size_t unknownCount = unknownSwitch.details.size();
  addIfAny(check, std::move(unknownSwitch),
           plural(unknownCount, "switch names", "switches name") +
               " a table that no \"@\" line of the file starts: it switches nowhere.");

  TfsFinding unreachable{TfsFindingKind::UnreachableTable, true, "", {}};
  // Starts at 1 because table 0 is read without a switch.
  for (std::size_t t = 1; t < file.tables.size(); ++t) {
    if (named.count(static_cast<int>(t)) != 0) continue;
    unreachable.details.push_back("line " + std::to_string(file.tables[t].idLine) + ": @" +
                                  shownTableText(file.tables[t].id, encoding, true) + " (" +
                                  plural(file.tables[t].entries.size(), "entry", "entries") + ")");
  }
  const std::size_t unreachableCount = unreachable.details.size();
  addIfAny(check, std::move(unreachable),
           plural(unreachableCount, "table is", "tables are") +
               " named by no switch: nothing ever reads their entries. Only the file's own table (the lines "
               "before the first \"@\" line) is read without a switch.");

  // A note, not a problem: it needs at least one key of each case, so firstUpper and firstLower
  // are both set here.
  if (lowerKeys > 0 && upperKeys > 0) {
    check.findings.push_back(
        {TfsFindingKind::MixedCase, false,
         "Keys are written in both cases (" + std::to_string(upperKeys) + " with upper-case digits, first on line " +
             std::to_string(firstUpper) + "; " + std::to_string(lowerKeys) + " with lower-case, first on line " +
             std::to_string(firstLower) + "). TFS reads both alike; the classic dialect would not.",
         {}});
  }
  if (!anyEnd) {
    check.findings.push_back({TfsFindingKind::NoEnd, false,
                              "There is no end token (\"/\" line): a dump writes the whole stretch as one string.",
                              {}});
  }
  const std::size_t invalidCount = invalid.details.size();
  addIfAny(check, std::move(invalid),
           plural(invalidCount, "text holds", "texts hold") + " bytes that are no character in " +
               std::string(encodingName(encoding)) + ".");
  return check;
}

namespace {

std::string lines(const std::vector<int>& at) {
  std::string out;
  for (std::size_t i = 0; i < at.size() && i < 5; ++i) out += (i == 0 ? "" : ", ") + std::to_string(at[i]);
  if (at.size() > 5) out += ", ...";
  return out;
}

// A count of zero adds nothing, so callers need no test of their own. The count is apart from the
// lines because some groups have no line numbers to show.
void leaveOut(TableConversion& conversion, std::size_t count, const std::string& what, const std::vector<int>& at = {}) {
  if (count == 0) return;
  std::string line = std::to_string(count) + " " + what;
  if (!at.empty()) line += " (line " + lines(at) + ")";
  conversion.leftOut.push_back(line);
}

}  // namespace

TableConversion convertToTfs(const TableSet& tables) {
  TableConversion out;
  const TranslationTable& table = tables.active();
  std::string& text = out.text;
  auto line = [&](const std::string& l) { text += l + "\n"; };
  int newlineTexts = 0;
  // Returns the text unchanged and only counts those with a backslash-n. It is called just for
  // lines that are written, so skipped pairs do not add to the count.
  auto entryText = [&](const std::string& t) {
    if (t.find("\\n") != std::string::npos) ++newlineTexts;
    return t;
  };
  // These bytes get "*" and "/" lines below; a text line as well would give the key twice. A code
  // that is not set has slot 0, which the loop from 1 never meets.
  std::set<int> codeSlots = {table.lineBreakSlot1, table.lineBreakSlot2, table.endSlot1, table.endSlot2};
  for (int slot = 1; slot <= 256; ++slot) {
    if (table.singleHex[slot].empty() || codeSlots.count(slot) != 0) continue;
    const std::string& hex = table.singleHex[slot];
    // A slot is the byte plus one, so slot 66 stands for byte 41. The stored digits are kept if
    // they are hex, else they are made from the slot.
    line((isHexText(hex) ? hex : byteToHex(static_cast<std::uint8_t>(slot - 1))) + "=" +
         entryText(table.singleText[slot]));
  }
  std::set<std::string> pairKeys;
  std::size_t unusedPairs = 0;
  for (int m = 1; m <= tables.multiScanCount(); ++m) {
    const MultiByteEntry& pair = tables.multiEntries[m];
    if (pair.hex.size() != 4 || !isHexText(pair.hex)) continue;
    // The classic dialect uses the first of two lines, TFS the later: only the first is written.
    if (!pairKeys.insert(pair.hex).second) {
      ++unusedPairs;
      continue;
    }
    line(pair.hex + "=" + entryText(pair.text));
  }
  if (table.lineBreakSlot1 > 0) line("*" + table.lineBreakHex1);
  // A second code equal to the first would only repeat the line; the end codes below follow the
  // same rule.
  if (table.lineBreakSlot2 > 0 && table.lineBreakHex2 != table.lineBreakHex1) line("*" + table.lineBreakHex2);
  if (table.endSlot1 > 0) line("/" + table.endHex1);
  if (table.endSlot2 > 0 && table.endHex2 != table.endHex1) line("/" + table.endHex2);
  for (int k = 1; k <= kControlCodeCapacity; ++k) {
    const ControlCode& code = tables.controlCodes[k];
    // The cast below keeps only eight bits: 256 would turn into 00 and claim the wrong byte.
    if (code.code <= 0 || code.code > 255) continue;
    const std::string hex = byteToHex(static_cast<std::uint8_t>(code.code));
    // The classic dump writes a control code as its tag: the label says the same.
    line("$" + hex + "=<$" + hex + ">," + std::to_string(code.paramCount));
  }
  leaveOut(out, static_cast<std::size_t>(tables.favouriteCount), "favourites (\"(\" lines): TFS has no favourites");
  leaveOut(out, static_cast<std::size_t>(tables.dumpPresetCount), "dump presets (\"[\" lines)");
  leaveOut(out, static_cast<std::size_t>(tables.insertPresetCount), "insert presets (\"{\" lines)");
  if (tables.pointerTableStart != 0) leaveOut(out, 1, "pointer table (\"&\" line)");
  if (tables.hideUnknownBytes) leaveOut(out, 1, "\"#\" flag (hide bytes without an entry): \"#\" is a comment in TFS");
  if (tables.markCodesDefined || tables.markFollowsCharacter) leaveOut(out, 1, "set of mark codes (\"!\", \"@\", \">\")");
  leaveOut(out, unusedPairs, "two-byte lines that repeat a key: the classic dialect never used them");
  if (tables.multiCount > kMultiEntryCapacity)
    leaveOut(out, static_cast<std::size_t>(tables.multiCount - kMultiEntryCapacity),
             "two-byte lines beyond the 3000 the classic dialect keeps");
  // These texts are in the output; they are listed because their meaning changes, not because they
  // are missing.
  if (newlineTexts > 0)
    out.leftOut.push_back(std::to_string(newlineTexts) +
                          " texts hold a backslash-n, which TFS reads as a line end (kept as written)");
  return out;
}

// Converts only the first table, which must exist. Further tables are just counted, and switches
// are left out, as the classic dialect has neither.
TableConversion convertToClassic(const TableSet& tables) {
  TableConversion out;
  const TfsTables& file = *tables.active().tfs;
  const TfsTable& table = file.tables.front();
  std::string& text = out.text;
  auto line = [&](const std::string& l) { text += l + "\r\n"; };
  // Line numbers by reason. An entry can stand in more than one list, as with a lower-case key
  // whose text also holds a line end.
  std::vector<int> longKeys, codeTexts, linkedLabels, noByteEnds, longCodes, newlines, lowerCase;
  std::vector<int> extraBreaks, extraEnds, manyParameters;
  int pairs = 0;
  std::vector<int> beyond;
  int breaks = 0;
  int ends = 0;
  int linked = 0;
  std::vector<int> extraLinked;
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    // Looking up an entry's own key tells whether it is the one in force: if entries 3 and 8 share
    // a key, match gives 8 and entry 3 is passed over before it can touch a counter or list.
    // Entries without a key cannot be looked up and go on.
    const TfsEntry& e = table.entries[i];
    // Only the line the index chose for its key: TFS lets the later line win.
    if (!e.key.empty() && table.match(std::span(reinterpret_cast<const std::uint8_t*>(e.key.data()), e.key.size())) !=
                              static_cast<int>(i))
      continue;
    const std::string hex = upperHex(e.key);
    if (std::any_of(e.hex.begin(), e.hex.end(), [](char c) { return c >= 'a' && c <= 'f'; })) lowerCase.push_back(e.line);
    // The loader has already turned line ends into real line feeds, so this looks for that
    // character, unlike convertToTfs, which looks for a backslash and an n.
    if (e.text.find('\n') != std::string::npos) newlines.push_back(e.line);
    switch (e.kind) {
      case TfsKind::Text:
        if (e.key.size() > 2) {
          // The counter moves only for two-byte keys, since the size is tested first; one-byte
          // keys fall through to be written without using up room.
          longKeys.push_back(e.line);
        } else if (e.key.size() == 2 && ++pairs > kMultiEntryCapacity) {
          beyond.push_back(e.line);
        } else {
          line(hex + "=" + tfsWrittenText(e.text));
        }
        break;
      case TfsKind::LineBreak:
      case TfsKind::End: {
        const bool isBreak = e.kind == TfsKind::LineBreak;
        if (e.key.empty()) {
          noByteEnds.push_back(e.line);
        } else if (e.key.size() > 1) {
          longCodes.push_back(e.line);
        } else {
          // Breaks and ends are counted apart. A third one is listed and still written, as each
          // further line replaces the second when the classic dialect reads it.
          int& n = isBreak ? breaks : ends;
          if (++n > 2) (isBreak ? extraBreaks : extraEnds).push_back(e.line);
          line((isBreak ? "*" : "/") + hex);
          // The code itself is kept; only its text is lost.
          if (e.hasText) codeTexts.push_back(e.line);
        }
        break;
      }
      case TfsKind::Linked:
        // The key length is tested first, so an entry that fails both tests is listed once, under
        // longCodes. Neither kind reaches the linked counter, so they take no room from entries
        // that fit.
        if (e.key.size() > 1 || e.count > 9) {
          (e.key.size() > 1 ? longCodes : manyParameters).push_back(e.line);
        } else if (++linked > kControlCodeCapacity) {
          extraLinked.push_back(e.line);
        } else {
          line("$" + hex + "=" + std::to_string(e.count));
          // A label equal to the tag loses nothing, which is the case for the labels convertToTfs
          // writes.
          if (e.text != "<$" + hex + ">") linkedLabels.push_back(e.line);
        }
        break;
      case TfsKind::Switch:
        break;
    }
  }
  // Counted over all entries, including switches whose key a later line took over, which the loop
  // above passes by.
  int switches = 0;
  for (const TfsEntry& e : table.entries) switches += e.kind == TfsKind::Switch;
  leaveOut(out, longKeys.size(), "entries with keys of three bytes or more", longKeys);
  leaveOut(out, beyond.size(), "two-byte entries beyond the 3000 the classic dialect keeps", beyond);
  leaveOut(out, codeTexts.size(), "texts of end and line-break tokens: the classic codes have none", codeTexts);
  leaveOut(out, extraBreaks.size(), "line-break tokens beyond the two the classic dialect keeps (each replaces the second)", extraBreaks);
  leaveOut(out, extraEnds.size(), "end tokens beyond the two the classic dialect keeps (each replaces the second)", extraEnds);
  leaveOut(out, noByteEnds.size(), "end tokens without bytes (\"/text\")", noByteEnds);
  leaveOut(out, longCodes.size(), "codes or linked entries with keys of two bytes or more", longCodes);
  leaveOut(out, linkedLabels.size(), "labels of linked entries: a classic control code dumps as its <$XX> tag", linkedLabels);
  leaveOut(out, manyParameters.size(), "linked entries with more than 9 parameter bytes", manyParameters);
  leaveOut(out, extraLinked.size(), "linked entries beyond the 20 control codes a classic file holds", extraLinked);
  leaveOut(out, static_cast<std::size_t>(switches), "table switches (\"!\" lines)");
  if (file.tables.size() > 1) leaveOut(out, file.tables.size() - 1, "further tables (\"@\" lines) and their entries");
  // Pushed directly, as the line numbers belong inside a longer sentence and the texts are
  // written, only in another form.
  if (!newlines.empty())
    out.leftOut.push_back(std::to_string(newlines.size()) +
                          " texts hold line ends, written as a backslash-n, which the classic dialect shows as it "
                          "stands (line " + lines(newlines) + ")");
  if (!lowerCase.empty())
    out.leftOut.push_back(std::to_string(lowerCase.size()) +
                          " keys in lower case are written in upper case, so the classic dump finds them (line " +
                          lines(lowerCase) + ")");
  return out;
}

}  // namespace vexilor
