#include "commands/insert_command.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "console/fatal.h"
#include "console/text_codec.h"
#include "tables/line_end_source.h"
#include "console/shown_text.h"
#include "widgets/line_input.h"
#include "tables/number_form.h"
#include "insert/insert_encoder.h"
#include "widgets/menu.h"
#include "widgets/page_view.h"

namespace vexilor {
namespace {

constexpr const char* kLocation = "runInsertCommand";

// Says why nothing was written and waits for a key.
void showRefusal(Program& program, const InsertRefusal& refusal) {
  Screen& screen = program.console.screen();
  screen.clear();
  screen.locate(1, 1);
  screen.writeLine(utf8ToCp437("Einfügen nicht möglich:"));
  std::string_view rest = refusal.message;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    screen.writeLine(utf8ToCp437(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  screen.lineEnd();
  screen.writeLine(utf8ToCp437("Es wurde nichts geschrieben."));
  screen.writeLine(utf8ToCp437("Bitte eine Taste drücken."));
  program.console.waitKey();
}

// "12 Bytes an 400h-40Bh geschrieben, 2 Zeiger": the stretch the text took and the pointers.
std::string insertionReport(const EncodedInsertion& insertion) {
  const auto length = static_cast<std::int64_t>(insertion.text.size());
  std::string report = byteCountText(length);
  if (length > 0) {
    report += " an " + hexForm(static_cast<std::uint64_t>(insertion.startOffset)) + "h-" +
              hexForm(static_cast<std::uint64_t>(insertion.startOffset + length - 1)) + "h";
  }
  report += " geschrieben, " + std::to_string(insertion.pointers.size()) + " Zeiger";
  return report;
}

// What an insertion wrote that the user may not have meant. Until the encoder
// reports these figures itself, they are found here, after the encoding, by
// the encoder's own rules.
struct MissingCharacters {
  std::int64_t count = 0;  // characters without an entry, each written as 0x20
  std::int64_t line = 0;   // where the first stands, from 1: lines by LF, columns in characters
  std::int64_t column = 0;
  std::string character;   // UTF-8
};

struct PointerGrowth {
  std::int64_t romPointers = 0;  // the pointers the table held before
  std::int64_t written = 0;
  std::int64_t firstOffset = 0;  // the bytes written past them, 0-based, inclusive
  std::int64_t lastOffset = 0;
};

// Bytes of a store from a position on, read in blocks; past the end they are 0.
class BlockReader {
 public:
  explicit BlockReader(ByteStore& store) : store_(store), length_(store.length()) {}
  std::string_view at(Position position, std::size_t count) {
    if (position < start_ || position + static_cast<Position>(count) > start_ + static_cast<Position>(bytes_.size())) {
      start_ = position;
      bytes_.assign(kBlock, '\0');
      const std::int64_t available = std::clamp<std::int64_t>(length_ - position + 1, 0, kBlock);
      if (available > 0)
        store_.readAt(position, std::span(reinterpret_cast<std::uint8_t*>(bytes_.data()), static_cast<std::size_t>(available)));
    }
    return std::string_view(bytes_).substr(static_cast<std::size_t>(position - start_), count);
  }

 private:
  static constexpr std::int64_t kBlock = 1 << 16;
  ByteStore& store_;
  std::int64_t length_;
  Position start_ = 0;
  std::string bytes_;
};

// Whether text has an entry the insertion writes: a one-character text of the
// first 257 slots, or a pair that spells it alone.
bool hasEntry(const TableSet& tables, const std::string& text) {
  const auto found = tables.active().index.slotsByText.find(text);
  if (found != tables.active().index.slotsByText.end() && !found->second.empty() &&
      found->second.front() <= kInsertSingleSlotBound)
    return true;
  return tables.multiByText.contains(text);
}

bool isPairText(const TableSet& tables, const std::string& text) {
  const auto found = tables.active().index.slotsByText.find(text);
  return found != tables.active().index.slotsByText.end() && !found->second.empty() &&
         found->second.front() <= tables.singleScanCount;
}

// The characters of the stretch the encoder gave 0x20 for: line ends, tags
// ("<$", "<E", "<L", "<D" and the characters they skip) and pairs in pair mode
// are passed over as the encoder passes over them.
MissingCharacters findMissingCharacters(const TableSet& tables, ByteStore& source, Position first, Position last) {
  MissingCharacters missing;
  const TextEncoding encoding = tables.active().encoding;
  const bool multiByte = encoding != TextEncoding::Cp437;
  // One look-up per byte for the characters of one byte, the usual case.
  std::array<bool, 256> singleMissing{};
  for (int b = 0; b < 256; ++b) singleMissing[static_cast<std::size_t>(b)] = !hasEntry(tables, std::string(1, static_cast<char>(b)));
  BlockReader reader(source);
  // A one-character text file is encoded with a line feed behind it, which is no character.
  last = std::min<Position>(last, source.length());
  std::int64_t line = 1;
  std::int64_t column = 1;
  bool pairMode = false;
  auto lengthAt = [&](Position at) -> std::size_t {
    if (!multiByte) return 1;
    return std::max<std::size_t>(decodeCharacter(reader.at(at, 4), encoding).length, 1);
  };
  // Moves past one character, counting lines and columns.
  auto step = [&](Position& at) {
    if (reader.at(at, 1)[0] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    at += static_cast<Position>(lengthAt(at));
  };
  auto skip = [&](Position& at, int count) {
    for (int i = 0; i < count && at <= last; ++i) step(at);
  };
  for (Position at = first; at <= last;) {
    if (!multiByte && !pairMode) {
      // Plain characters of one byte, a block at a time.
      const auto count = static_cast<std::size_t>(std::min<Position>(last - at + 1, 1 << 12));
      const std::string_view run = reader.at(at, count);
      std::size_t i = 0;
      for (; i < run.size() && run[i] != '\r' && run[i] != '\n' && run[i] != '<'; ++i) {
        if (!singleMissing[static_cast<std::uint8_t>(run[i])]) continue;
        if (missing.count == 0) {
          missing.line = line;
          missing.column = column + static_cast<std::int64_t>(i);
          missing.character = toUtf8(decodeText(run.substr(i, 1), encoding));
        }
        ++missing.count;
      }
      column += static_cast<std::int64_t>(i);
      at += static_cast<Position>(i);
      if (i == run.size()) continue;
    }
    const std::size_t length = lengthAt(at);
    if (pairMode) {
      const Position after = at + static_cast<Position>(length);
      if (after <= last) {
        const std::string pair(reader.at(at, length + lengthAt(after)));
        if (isPairText(tables, pair)) {
          skip(at, 2);
          continue;
        }
      }
    }
    const char c = reader.at(at, 1)[0];
    if (length == 1 && c == '\r') {
      skip(at, 2);  // the character after a CR is skipped, whatever it is
    } else if (length == 1 && c == '\n') {
      step(at);
    } else if (length == 1 && c == '<') {
      const char tag = lengthAt(at + 1) == 1 ? reader.at(at + 1, 1)[0] : '\0';
      step(at);
      if (tag == '$') skip(at, 4);
      if (tag == 'E') skip(at, 6);
      if (tag == 'L') skip(at, 8);
      if (tag == 'D') {
        pairMode = !pairMode;
        skip(at, 6);
      }
    } else {
      const bool lacks = length == 1 ? singleMissing[static_cast<std::uint8_t>(c)]
                                     : !hasEntry(tables, std::string(reader.at(at, length)));
      if (lacks) {
        if (missing.count == 0) {
          missing.line = line;
          missing.column = column;
          missing.character = toUtf8(decodeText(reader.at(at, length), encoding));
        }
        ++missing.count;
      }
      step(at);
    }
  }
  return missing;
}

// A pointer table that takes more slots than the pointers it held before: those
// are the run from its start whose values point into the inserted stretch and
// do not fall. A table that held none is not reported.
std::optional<PointerGrowth> findPointerGrowth(const EncodedInsertion& insertion, ByteStore& destination,
                                               std::int64_t pointerOffset) {
  const auto written = static_cast<std::int64_t>(insertion.pointers.size());
  if (insertion.pointerTableStart <= 0 || written == 0) return std::nullopt;
  const std::int64_t length = insertion.textLength > 0 ? insertion.textLength
                                                       : static_cast<std::int64_t>(insertion.text.size());
  std::int64_t had = 0;
  std::int64_t previous = -1;
  for (; had < written; ++had) {
    const Position slot = insertion.pointerTableStart + 2 * had;
    if (slot + 1 > destination.length()) break;
    std::uint8_t bytes[2] = {};
    destination.readAt(slot, bytes);
    const std::int64_t value = bytes[0] | bytes[1] << 8;
    const std::int64_t distance =
        pointerOffset == 0 ? value : (((value + pointerOffset - insertion.startOffset) % 65536) + 65536) % 65536;
    if (distance >= length || distance < previous) break;
    previous = distance;
  }
  // A table that held no pointer into the stretch is made, not grown.
  if (had >= written || had == 0) return std::nullopt;
  const std::int64_t tableOffset = insertion.pointerTableStart - 1;
  return PointerGrowth{had, written, tableOffset + 2 * had, tableOffset + 2 * written - 1};
}

std::string hexAddress(std::int64_t offset) { return hexForm(static_cast<std::uint64_t>(offset)) + "h"; }

// Row 25 after an insertion: what was written, or what it wrote that the user
// may not have meant (UTF-8).
std::string insertionNotes(const std::string& report, const MissingCharacters& missing,
                           const std::optional<PointerGrowth>& growth) {
  const std::string place = "Zeile " + std::to_string(missing.line) + ", Spalte " + std::to_string(missing.column) +
                            " '" + missing.character + "'";
  const std::string range = growth ? hexAddress(growth->firstOffset) + "-" + hexAddress(growth->lastOffset) : "";
  if (missing.count > 0 && growth) {
    return std::to_string(missing.count) + " ohne Eintrag (" + place + "); Zeiger über " +
           std::to_string(growth->romPointers) + " hinaus: " + range;
  }
  if (missing.count > 0) {
    return std::to_string(missing.count) + " Zeichen ohne Eintrag (als 20h), erstes: " + place;
  }
  if (growth) {
    return "Mehr Zeiger als die " + std::to_string(growth->romPointers) + " der Tabelle: " + range + " überschrieben";
  }
  return report;
}

// The second I: the marked stretch of the ROM, encoded into a file the user names.
void insertMarkedStretch(Program& program) {
  Screen& screen = program.console.screen();
  ViewState& view = program.view;

  program.romFile.reset();
  auto rom = BinaryFile::open(program.romFileName, OpenMode::ReadOnly, kLocation);
  MarkedStretch& mark = program.insert.mark;
  mark.markEnd(view.cursorPosition());

  std::optional<InsertRefusal> refusal;
  std::string report;
  bool warned = false;
  screen.locate(1, 1);
  askForFileName(program.console, utf8ToCp437("Speichern unter: "), [&](const std::string& name) {
    // Encoded before the file is opened, so a refused insertion does not even create it.
    const InsertEncoding encoding = encodeInsertion(program.tables, *rom, *mark.start, *mark.end, 0);
    if (encoding.refused()) {
      refusal = encoding.refusal;
      return;
    }
    const bool existed = fileExists(name);
    auto destination = BinaryFile::open(name, OpenMode::ReadWrite, kLocation);
    const MissingCharacters missing = findMissingCharacters(program.tables, *rom, *mark.start, *mark.end);
    const auto growth = findPointerGrowth(encoding.insertion, *destination, program.tables.pointerOffset);
    try {
      applyInsertion(encoding.insertion, *destination, journalFor(program), JournalCommand::ManualInsertion,
                     destination->path());
    } catch (const FatalError&) {
      // The file put itself back; one that the insertion created goes again.
      if (!existed) removeFile(destination->path());
      throw;
    }
    report = insertionReport(encoding.insertion) + ": " + shownName(destination->path());
    warned = missing.count > 0 || growth.has_value();
    report = insertionNotes(report, missing, growth);
  });
  if (refusal) showRefusal(program, *refusal);
  rom.reset();
  program.romFile = openRomFile(program, kLocation);
  if (!report.empty()) reportOnStatusRow(program, report, warned);
  redrawPage(program);
}

// An insert preset: its whole text file into the ROM at the preset's address.
void insertPreset(Program& program, const InsertPreset& preset) {
  Screen& screen = program.console.screen();
  ViewState& view = program.view;
  if (program.romReadOnly) {
    reportOnStatusRow(program, kRomReadOnlyMessage, true);
    redrawPage(program);
    return;
  }

  // Opening for reading and writing creates a missing file, which then inserts nothing.
  const std::string fileName = presetFileName(preset);
  const bool existed = fileExists(fileName);
  std::unique_ptr<BinaryFile> file;
  try {
    file = BinaryFile::open(fileName, OpenMode::ReadWrite, kLocation);
  } catch (const FatalError& error) {
    // The preset names a file the table's author had; this folder may not hold it.
    reportOnStatusRow(program, fileErrorText(error), true);
    redrawPage(program);
    return;
  }
  screen.clear();
  const InsertEncoding encoding = encodeTextFile(program.tables, *file, preset.address.value());
  const std::string path = file->path();
  if (encoding.refused()) {
    file.reset();
    showRefusal(program, *encoding.refusal);
    redrawPage(program);
    return;
  }
  // The positions of the encoding count in the file as the encoder read it.
  MissingCharacters missing;
  if (holdsCarriageReturn(*file)) {
    missing = findMissingCharacters(program.tables, *file, encoding.insertion.firstPosition,
                                    encoding.insertion.lastPosition);
  } else {
    LfAsCrLfSource reading(*file);
    missing = findMissingCharacters(program.tables, reading, encoding.insertion.firstPosition,
                                    encoding.insertion.lastPosition);
  }
  file.reset();
  const auto growth = findPointerGrowth(encoding.insertion, *program.romFile, program.tables.pointerOffset);
  try {
    applyInsertion(encoding.insertion, *program.romFile, journalFor(program), JournalCommand::PresetInsertion,
                   program.romFileName);
  } catch (const ChangedOutsideError&) {
    reportOnStatusRow(program, kRomChangedMessage, true);
    redrawPage(program);
    return;
  }
  // The file a missing preset file was made as is empty, so nothing was written.
  if (!existed) {
    reportOnStatusRow(program, byteCountText(0) + " geschrieben (Datei fehlte, leer angelegt: " + shownName(path) + ")");
  } else {
    reportOnStatusRow(program, insertionNotes(insertionReport(encoding.insertion), missing, growth),
                      missing.count > 0 || growth.has_value());
  }
  redrawPage(program);
  // The highlight stays on the old cursor byte until its row is drawn again.
  view.cursorToPageStart();
}

}  // namespace

void runInsertCommand(Program& program) {
  program.console.screen().clear();
  if (program.insert.mark.isOpen()) {
    insertMarkedStretch(program);
    return;
  }

  const TableSet& tables = program.tables;
  PagedMenu menu;
  menu.leading.push_back(utf8ToCp437("In Datei einfügen: "));
  const int presetCount = std::clamp(tables.insertPresetCount, 0, kInsertPresetCapacity);
  for (int p = 1; p <= presetCount; ++p) {
    menu.entries.push_back(tables.insertPresets[p].description);
    menu.entryEncodings.push_back(tables.insertPresets[p].encoding);
  }
  menu.firstRow = 2;
  menu.column = 10;
  const MenuChoice choice = choosePagedItem(program.console, menu);

  if (choice.index == 0) {
    redrawPage(program);
    return;
  }
  if (choice.index == 1) {
    program.insert.mark.markStart(program.view.cursorPosition());
    redrawPage(program);
    return;
  }
  insertPreset(program, tables.insertPresets[choice.index - 1]);
}

}  // namespace vexilor
