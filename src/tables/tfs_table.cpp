/*
 * Decides which dialect a table file is written in, and turns the lines of a TFS file into tables
 * whose keys can be matched against bytes. chooseTableFormat goes over the lines once and only
 * gathers evidence. readTfsTables works in three passes: lines become entries, switch names become
 * table indexes, and last the shown texts are made and buildIndex packs them. Matching runs from
 * the longest key down to the single byte, and the index holds only as long as entries stays
 * unchanged. The closing helpers replace the LF that reading puts in place of a written
 * backslash-n.
 */
#include "tables/tfs_table.h"

#include <algorithm>
#include <charconv>

#include "tables/hex_text.h"

namespace vexilor {
namespace {

constexpr std::size_t kExcerptLength = 32;
// More two-byte entries than this the classic dialect does not keep.
constexpr int kClassicPairCapacity = 3000;

// The view shares the caller's bytes, which must outlive it. Its length is explicit, so zero bytes
// do not end it.
std::string_view viewOf(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The lines of a file: LF ends one, a CR before it belongs to the line end.
template <typename F>
void forEachLine(std::string_view text, F&& f) {
  // Empty lines are passed on as well, so the number stays the one an editor shows. An LF at the
  // very end starts no further line: "a\n" gives one call, "a\n\n" two.
  int number = 1;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(number, line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
    ++number;
  }
}

// An empty text is refused, so a line such as "=x" has no key.
bool isEvenHex(std::string_view text) { return !text.empty() && text.size() % 2 == 0 && isHexText(text); }

// Looks for a to f only, so it expects text already known to be hex. A key of digits alone, such
// as "8140", counts as neither case.
bool hasLowerCase(std::string_view hex) {
  return std::any_of(hex.begin(), hex.end(), [](char c) { return c >= 'a' && c <= 'f'; });
}

// Stops at the first byte outside printable ASCII, so the excerpt can go into a message without
// control bytes or half a character.
std::string excerptOf(std::string_view line) {
  std::string out;
  for (char c : line) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b >= 0x7F || out.size() >= kExcerptLength) break;
    out += c;
  }
  return out;
}

// The number must fill the whole text: "-1" gives -1, while "+1", " 1", "1x" and a value too large
// for int give none.
std::optional<int> wholeNumber(std::string_view text) {
  int value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A text as TFS reads it: backslash-n is a line end; a backslash before
// anything else is itself.
std::string unescaped(std::string_view text) {
  // No written form yields a literal backslash-n: of two backslashes and an n, the first stays and
  // the other two characters become LF. This is why tfsWrittenText can restore the written text
  // exactly.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "F1F500" becomes the three bytes F1 F5 00. The zero byte is part of the key, so the result must
// be used with its length. Callers check with isEvenHex first, as an odd last digit would be
// dropped.
std::string keyBytes(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(hexToNumber(hex.substr(i, 2)) & 0xFF);
  return bytes;
}

// A key and what follows its "=", or the key alone.
struct KeyAndText {
  std::string_view key;
  std::string_view text;
  bool hasEquals = false;
};
// The first "=" divides, so a text may hold more of them: "3D==" is key "3D" with text "=".
// hasEquals tells "/FF=" with an empty text from "/FF" with none.
KeyAndText splitAtEquals(std::string_view rest) {
  const std::size_t eq = rest.find('=');
  if (eq == std::string_view::npos) return {rest, {}, false};
  return {rest.substr(0, eq), rest.substr(eq + 1), true};
}

}  // namespace

FormatChoice chooseTableFormat(std::span<const std::uint8_t> bytes, std::optional<TableFormat> forced) {
  FormatChoice choice;
  if (forced) {
    choice.format = *forced;
    choice.reason = FormatReason::Forced;
    return choice;
  }
  choice.reason = FormatReason::NothingTfs;
  // Two slots, because the verdict needs the whole file: a classic-only line at the very end still
  // outweighs TFS evidence from the first line.
  std::optional<FormatChoice> tfs;
  std::optional<FormatChoice> classicOnly;
  int pairs = 0;
  int manyPairsLine = 0;
  // Only the first evidence for a slot is kept, so the reported line is the earliest one. On a
  // line with a long key in lower case, LongKey is noted first and wins.
  auto note = [](std::optional<FormatChoice>& slot, FormatReason reason, int line, std::string_view text) {
    if (!slot) slot = FormatChoice{reason == FormatReason::ClassicOnlyLine ? TableFormat::Classic : TableFormat::Tfs,
                                   reason, line, excerptOf(text)};
  };
  forEachLine(viewOf(bytes), [&](int number, std::string_view line) {
    if (line.empty()) return;
    const char first = line[0];
    switch (first) {
      case '(':
      case '[':
      case '{':
      case '&':
      case '>':
        note(classicOnly, FormatReason::ClassicOnlyLine, number, line);
        return;
      case '@':
        // "@XX" is the classic mark-two line; any other name is a table id.
        if (!(line.size() == 3 && isHexText(line.substr(1)))) note(tfs, FormatReason::TableId, number, line);
        return;
      case '!':
        // Without "=" a "!" line speaks for neither dialect.
        if (line.find('=') != std::string_view::npos) note(tfs, FormatReason::Switch, number, line);
        return;
      case '/':
      case '*':
      case '$': {
        const KeyAndText code = splitAtEquals(line.substr(1));
        // A bare "/FF" or "*FE" is no evidence, since both dialects use such lines.
        if (!code.hasEquals || !isEvenHex(code.key)) return;
        // "$XX=N" with one digit is classic; a label or a list of names is TFS.
        if (first == '$' && code.key.size() == 2 && code.text.size() == 1 && code.text[0] >= '0' &&
            code.text[0] <= '9')
          return;
        note(tfs, FormatReason::CodeWithText, number, line);
        return;
      }
      default:
        break;
    }
    const KeyAndText kt = splitAtEquals(line);
    // Lines that are not entries, comments among them, fall out here because what stands before
    // "=" is not even hex.
    if (!kt.hasEquals || !isEvenHex(kt.key)) return;
    if (kt.key.size() >= 6) note(tfs, FormatReason::LongKey, number, line);
    if (hasLowerCase(kt.key)) note(tfs, FormatReason::LowerCaseKey, number, line);
    // The test is for equality, so the line recorded stays that of the 3001st pair. Keys given
    // twice count twice.
    if (kt.key.size() == 4 && ++pairs == kClassicPairCapacity + 1) manyPairsLine = number;
  });
  if (classicOnly) return *classicOnly;
  // The number of pairs decides only when no single line did. There is no excerpt, as no one line
  // is the reason.
  if (!tfs && manyPairsLine != 0)
    tfs = FormatChoice{TableFormat::Tfs, FormatReason::ManyPairs, manyPairsLine, {}};
  if (tfs) return *tfs;
  return choice;
}

std::optional<TableFormat> formatFromOption(std::string_view name) {
  std::string lower;
  // Folds ASCII letters by hand, so the result does not depend on the locale.
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "tfs") return TableFormat::Tfs;
  if (lower == "classic") return TableFormat::Classic;
  return std::nullopt;
}

std::string_view formatName(TableFormat format) { return format == TableFormat::Tfs ? "TFS" : "classic"; }

std::string formatReasonText(const FormatChoice& choice) {
  const std::string at =
      choice.line == 0 ? std::string() : " (line " + std::to_string(choice.line) +
                                             (choice.excerpt.empty() ? "" : ": " + choice.excerpt) + ")";
  switch (choice.reason) {
    case FormatReason::NoFile: return "no table file";
    case FormatReason::Forced: return "chosen on the command line";
    case FormatReason::NothingTfs: return "the file has no line that only TFS reads";
    case FormatReason::ClassicOnlyLine: return "a line only the classic dialect knows" + at;
    case FormatReason::LongKey: return "a key of three bytes or more" + at;
    case FormatReason::LowerCaseKey: return "a key in lower-case hex" + at;
    case FormatReason::CodeWithText: return "a code line with a text" + at;
    case FormatReason::TableId: return "a table id line" + at;
    case FormatReason::Switch: return "a table switch" + at;
    case FormatReason::ManyPairs:
      // The 3000 is written out here and in the German text; both must follow kClassicPairCapacity
      // if that changes.
      return "more than 3000 two-byte entries, which the classic dialect does not keep" + at;
  }
  return {};
}

std::string formatReasonGerman(const FormatChoice& choice) {
  // Leaves out the excerpt, so only the line number follows the reason.
  const std::string at = choice.line == 0 ? std::string() : " (Zeile " + std::to_string(choice.line) + ")";
  switch (choice.reason) {
    case FormatReason::NoFile: return "keine Datei";
    case FormatReason::Forced: return "so gew\u00E4hlt";
    case FormatReason::NothingTfs: return "nichts, was nur TFS liest";
    case FormatReason::ClassicOnlyLine: return "eine Zeile, die nur das klassische Format kennt" + at;
    case FormatReason::LongKey: return "ein Schl\u00FCssel aus drei oder mehr Bytes" + at;
    case FormatReason::LowerCaseKey: return "ein Schl\u00FCssel in Kleinbuchstaben" + at;
    case FormatReason::CodeWithText: return "ein Code mit Text" + at;
    case FormatReason::TableId: return "eine Tabellenkennung" + at;
    case FormatReason::Switch: return "ein Tabellenwechsel" + at;
    case FormatReason::ManyPairs: return "mehr als 3000 Bytepaare" + at;
  }
  return {};
}

void TfsTable::buildIndex() {
  // Everything derived is reset first, so the function may run again after entries changed. It
  // needs shown to be filled in already, because the pool takes a copy of it.
  first.fill(First{});
  pairRows.assign(256, -1);  // row 0 stands for none
  longer.clear();
  longestKey = 0;
  hasPlainEnd = false;
  units.clear();
  pool.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TfsEntry& e = entries[i];
    // A unit is added for entries without a key too, before the loop skips them, so that units[i]
    // belongs to entries[i].
    Unit& unit = units.emplace_back();
    unit.text = static_cast<std::uint32_t>(pool.size());
    unit.textLength = static_cast<std::uint32_t>(e.text.size());
    pool += e.text;
    unit.shown = static_cast<std::uint32_t>(pool.size());
    unit.shownLength = static_cast<std::uint32_t>(e.shown.size());
    pool += e.shown;
    unit.kind = e.kind;
    unit.keyLength = static_cast<std::uint8_t>(std::min<std::size_t>(e.key.size(), 255));
    // A switch count of -1 becomes 0 here; only the entry itself still tells the two apart.
    unit.count = static_cast<std::uint8_t>(std::clamp(e.count, 0, 255));
    if (e.kind == TfsKind::End && !e.hasText && !e.key.empty()) hasPlainEnd = true;
    // An end without bytes can never match input, so it stays out of the index.
    if (e.key.empty()) continue;
    First& f = first[static_cast<std::uint8_t>(e.key[0])];
    const auto index = static_cast<std::int32_t>(i);
    if (e.key.size() == 1) {
      // Plain assignment lets a later line with the same key replace the earlier one, here and for
      // the longer keys below.
      f.single = index;
    } else if (e.key.size() == 2) {
      // The first pair under a first byte opens its row. With only row 0 present the size is 256,
      // so 256 >> 8 gives row 1, and the resize then adds its 256 places.
      if (f.pairRow == 0) {
        f.pairRow = static_cast<std::uint16_t>(pairRows.size() >> 8);
        pairRows.resize(pairRows.size() + 256, -1);
      }
      pairRows[static_cast<std::size_t>(f.pairRow) << 8 | static_cast<std::uint8_t>(e.key[1])] = index;
    } else {
      longer[e.key] = index;
    }
    const auto length = static_cast<std::uint8_t>(std::min<std::size_t>(e.key.size(), 255));
    f.longest = std::max(f.longest, length);
    if (e.key.size() == 1) f.singleUnit = unit;
    longestKey = std::max<int>(longestKey, length);
  }
  shortKeys.clear();
  if (entries.empty()) return;
  shortKeys.resize(65536);
  for (std::size_t b = 0; b < 256; ++b) {
    const First& f = first[b];
    for (std::size_t q = 0; q < 256; ++q) {
      const std::int32_t pairEntry = f.pairRow == 0 ? -1 : pairRows[static_cast<std::size_t>(f.pairRow) << 8 | q];
      // Entry 5 is stored as 11 when a pair matched and as 10 for a single byte: halving gives the
      // entry, the low bit plus one the length. One key of three bytes sends all 256 places of its
      // first byte to match(), whatever the second byte is.
      shortKeys[b << 8 | q] = f.longest >= 3     ? kLongerKey
                              : pairEntry >= 0   ? pairEntry * 2 + 1
                              : f.single < 0     ? -1
                                                 : f.single * 2;
    }
  }
}

// Expects reach to be at least 3 and within bytes, as match() ensures. With a longest key of five
// bytes and four bytes left, it tries four, then three, then the pair and the single byte.
int TfsTable::matchLonger(std::span<const std::uint8_t> bytes, std::size_t reach) const {
  for (std::size_t length = reach; length >= 3; --length) {
    const auto found = longer.find(std::string(viewOf(bytes.first(length))));
    if (found != longer.end()) return found->second;
  }
  return matchShort(first[bytes[0]], bytes);
}

TfsTables readTfsTables(std::span<const std::uint8_t> bytes) {
  TfsTables file;
  file.tables.emplace_back();
  bool anyEntry = false;
  forEachLine(viewOf(bytes), [&](int number, std::string_view line) {
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    auto unread = [&] { file.unreadLines.emplace_back(number, std::string(line)); };
    if (line[0] == '@') {
      // The lines before the first "@" line are the file's table; when there
      // are none, the first "@" table is.
      if (anyEntry || file.tables.size() > 1 || !file.tables.back().id.empty()) file.tables.emplace_back();
      file.tables.back().id = std::string(line.substr(1));
      file.tables.back().idLine = number;
      return;
    }
    TfsEntry entry;
    entry.line = number;
    const char mark = line[0];
    std::string_view rest = line;
    if (mark == '/' || mark == '*' || mark == '$' || mark == '!') rest.remove_prefix(1);
    const KeyAndText kt = splitAtEquals(rest);
    switch (mark) {
      case '/':
      case '*':
        entry.kind = mark == '/' ? TfsKind::End : TfsKind::LineBreak;
        // "/FF=end" and "/FF" are keys, but "/end" is not hex and becomes an end without bytes.
        // Hex wins: "/FADE" is the key FA DE, not a text. A "*" line has no form without bytes, so
        // anything else there is unread.
        if (kt.hasEquals && isEvenHex(kt.key)) {
          entry.text = unescaped(kt.text);
        } else if (!kt.hasEquals && isEvenHex(rest)) {
          entry.hasText = false;
        } else if (mark == '/' && !rest.empty()) {
          // An end with no bytes: it ends a string where it stands in a text.
          entry.text = unescaped(rest);
          file.tables.back().entries.push_back(std::move(entry));
          anyEntry = true;
          return;
        } else {
          unread();
          return;
        }
        entry.hex = std::string(kt.hasEquals ? kt.key : rest);
        break;
      case '$': {
        if (!kt.hasEquals || !isEvenHex(kt.key)) {
          unread();
          return;
        }
        entry.kind = TfsKind::Linked;
        entry.hex = std::string(kt.key);
        // A number after the last comma is the byte count, and the label may then hold commas:
        // "$F0=a,b,2" has the label "a,b" and two bytes. Otherwise the first comma ends the label,
        // and "$F0=move,x,y" has two bytes named x and y.
        const std::size_t lastComma = kt.text.rfind(',');
        const std::optional<int> n =
            lastComma == std::string_view::npos ? std::nullopt : wholeNumber(kt.text.substr(lastComma + 1));
        if (n && *n >= 0) {
          entry.text = unescaped(kt.text.substr(0, lastComma));
          entry.count = *n;
        } else {
          const std::size_t firstComma = kt.text.find(',');
          entry.text = unescaped(kt.text.substr(0, firstComma));
          std::string_view names = firstComma == std::string_view::npos ? std::string_view() : kt.text.substr(firstComma + 1);
          // Without a comma there are no names and the count is 0. An empty name still counts, as
          // it still stands for a byte.
          while (firstComma != std::string_view::npos) {
            const std::size_t comma = names.find(',');
            entry.parameterNames.emplace_back(names.substr(0, comma));
            if (comma == std::string_view::npos) break;
            names.remove_prefix(comma + 1);
          }
          entry.count = static_cast<int>(entry.parameterNames.size());
        }
        break;
      }
      case '!': {
        const std::size_t lastComma = kt.text.rfind(',');
        // -2: no count, which no switch has.
        const int n = lastComma == std::string_view::npos ? -2 : wholeNumber(kt.text.substr(lastComma + 1)).value_or(-2);
        // -1 is a valid count here; a missing, malformed or smaller one makes the line unread.
        if (!kt.hasEquals || !isEvenHex(kt.key) || n < -1) {
          unread();
          return;
        }
        entry.kind = TfsKind::Switch;
        entry.hex = std::string(kt.key);
        entry.target = std::string(kt.text.substr(0, lastComma));
        entry.count = n;
        break;
      }
      default:
        if (!kt.hasEquals || !isEvenHex(kt.key)) {
          unread();
          return;
        }
        entry.kind = TfsKind::Text;
        entry.hex = std::string(kt.key);
        entry.text = unescaped(kt.text);
        break;
    }
    entry.key = keyBytes(entry.hex);
    // Checked after the switch, so one test covers all the forms with a key. It keeps key length
    // and count within the eight bits a Unit has for them.
    if (entry.key.size() > static_cast<std::size_t>(kLongestTfsKey) || entry.count > kLongestTfsKey) {
      unread();
      return;
    }
    file.longestText = std::max(file.longestText, static_cast<int>(std::min<std::size_t>(entry.text.size(), 1 << 20)));
    file.tables.back().entries.push_back(std::move(entry));
    anyEntry = true;
  });
  // Switches name a table by its id, with or without the brackets around it.
  for (TfsTable& table : file.tables) {
    for (TfsEntry& e : table.entries) {
      if (e.kind != TfsKind::Switch) continue;
      std::string_view name = e.target;
      for (std::size_t t = 0; t < file.tables.size() && e.targetTable < 0; ++t)
        if (!file.tables[t].id.empty() && file.tables[t].id == name) e.targetTable = static_cast<int>(t);
      if (e.targetTable < 0 && name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
        for (std::size_t t = 0; t < file.tables.size() && e.targetTable < 0; ++t)
          if (!file.tables[t].id.empty() && file.tables[t].id == name) e.targetTable = static_cast<int>(t);
      }
    }
  }
  for (TfsTable& table : file.tables) {
    for (TfsEntry& e : table.entries) {
      // The shown texts must be complete before buildIndex runs below.
      if (!e.hasText) {
        e.shown = e.kind == TfsKind::End ? "/" : "*";
      } else {
        e.shown = tfsTextWithoutLineEnds(e.text);
      }
    }
    table.buildIndex();
  }
  return file;
}

namespace {

// text with each LF as lineEnd.
std::string withLineEnds(std::string_view text, std::string_view lineEnd) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += lineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// The replacement is two characters, a backslash and an n, not a line end.
std::string tfsWrittenText(std::string_view text) { return withLineEnds(text, "\\n"); }

std::string tfsTextWithCrLf(std::string_view text) { return withLineEnds(text, "\r\n"); }

std::string tfsTextWithoutLineEnds(std::string_view text) { return withLineEnds(text, ""); }

}  // namespace vexilor
