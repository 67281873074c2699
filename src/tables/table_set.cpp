/*
 * Fills a TableSet from one or two table files and builds the lookups over it. The bytes of a file
 * first get an encoding, then a dialect: classic files go line by line into the active table and
 * the lists shared by both tables, while TFS files are kept whole and also copied into the active
 * table's single-byte slots. The loaders write to the active table, so the second file is loaded
 * between two exchanges. Indices are built last, since they are derived from the finished slots
 * and lists and go stale after any later load.
 */
#include "tables/table_set.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

#include "tables/number_form.h"
#include "console/fatal.h"
#include "console/shown_text.h"
#include "tables/hex_text.h"
#include "tables/table_lines.h"

namespace vexilor {

namespace {

// Stops at the int maximum instead of overflowing, so counts fed by very large files stay
// positive.
int saturatingIncrement(int value) {
  return value < std::numeric_limits<int>::max() ? value + 1 : value;
}

int clampToInt(std::size_t value) {
  return value < static_cast<std::size_t>(std::numeric_limits<int>::max())
             ? static_cast<int>(value)
             : std::numeric_limits<int>::max();
}

// Keeps the bound one above the longest text seen: a 5-byte text raises it to 6, an empty one
// leaves it at 1 or more. It is not lowered when a text is later replaced.
void raiseLongestTextBound(TableSet& tables, const std::string& text) {
  tables.longestTextBound = std::max(tables.longestTextBound, saturatingIncrement(clampToInt(text.size())));
}

// A "*" or "/" line: the first of a file sets both codes, every later one the second.
void setCode(TranslationTable& table, const std::string& hex, const char* mark, int& slot1,
             std::string& hex1, int& slot2, std::string& hex2) {
  auto define = [&](std::string& codeHex, int& codeSlot) {
    codeHex = hex;
    // The added 1 keeps slot 0 free to mean "no code": byte 00 gives slot 1.
    int slot = static_cast<int>(hexToNumber(codeHex)) + 1;
    table.singleText[slot] = mark;
    table.singleHex[slot] = codeHex;
    codeSlot = slot;
  };
  // The first call falls through both conditions, because define has just made slot1 positive.
  // With 0A and then 0D, the first call sets both slots to 11 and the second moves only slot2, to
  // 14.
  if (slot1 == 0) define(hex1, slot1);
  if (slot1 > 0) define(hex2, slot2);
}

// Both passes go up in slot order, which gives the index the same answer as a scan: the first slot
// with a given hex wins, and the slots sharing a text are listed in ascending order.
void buildSingleIndex(TranslationTable& table) {
  table.index.slotByHex.fill(0);
  table.index.slotsByText.clear();
  for (int slot = 1; slot <= kSingleScanCount; ++slot) {
    int byte = upperHexValue(table.singleHex[slot], 2);
    // A negative value means the slot's hex is no byte in the expected form, so it stays out of
    // the index. The check for 0 keeps a later duplicate from replacing the first slot.
    if (byte >= 0 && table.index.slotByHex[static_cast<std::size_t>(byte)] == 0)
      table.index.slotByHex[static_cast<std::size_t>(byte)] = static_cast<std::int16_t>(slot);
  }
  // Texts are indexed over all slots, beyond the kSingleScanCount limit that the hex pass stops
  // at.
  for (int slot = 1; slot <= kSingleSlotCount; ++slot) {
    const std::string& text = table.singleText[slot];
    if (!text.empty()) table.index.slotsByText[text].push_back(static_cast<std::int16_t>(slot));
  }
}

// One file's lines into active and the shared lists.
void loadLines(TableSet& tables, const TableFileText& file, TableLoadReport* report = nullptr) {
  TranslationTable& table = tables.active();
  table.encoding = file.encoding.encoding;
  table.encodingReason = file.encoding.reason;
  // The blanks stand for codes not defined yet. Whether a code exists is told by its slot being
  // above 0.
  table.lineBreakHex1 = table.lineBreakHex2 = "  ";
  table.endHex1 = table.endHex2 = "  ";
  int controlWrite = 1;
  int multiWrite = 1;

  TableLineWalker walker(file.bytes);
  TableFileLine line;
  while (walker.next(line)) {
    // Lines of a full list are read and dropped.
    bool stored = true;
    switch (line.kind) {
      case TableLineKind::ControlCode:
        stored = controlWrite <= kControlCodeCapacity;
        if (stored) {
          ControlCode& code = tables.controlCodes[controlWrite++];
          code.code = static_cast<int>(hexToNumber(line.key));
          // The fourth character of the key is the parameter count: '2' gives 2, and anything but
          // a digit gives 0.
          const char count = line.key[3];
          code.paramCount = count >= '0' && count <= '9' ? count - '0' : 0;
        }
        break;
      case TableLineKind::Favourite:
        // The count lives in the set, so a second file's favourites follow the first's. It grows
        // only when an entry is stored: the 30th goes to slot 30, and the 31st is dropped with the
        // count still 30.
        stored = tables.favouriteCount < kFavouriteCapacity;
        if (stored) {
          tables.favourites[++tables.favouriteCount] = {Address(tableNumber(line.numbers[0])), std::move(line.text),
                                                        table.encoding};
        }
        break;
      case TableLineKind::DumpPreset:
        stored = tables.dumpPresetCount < kDumpPresetCapacity;
        if (stored) {
          tables.dumpPresets[++tables.dumpPresetCount] = {tableNumber(line.numbers[0]), tableNumber(line.numbers[1]),
                                                          std::move(line.text), table.encoding};
        }
        break;
      case TableLineKind::InsertPreset:
        stored = tables.insertPresetCount < kInsertPresetCapacity;
        if (stored) {
          tables.insertPresets[++tables.insertPresetCount] = {Address(tableNumber(line.numbers[0])),
                                                              std::move(line.fileName), std::move(line.text),
                                                              table.encoding};
        }
        break;
      case TableLineKind::MarkFollows:
        tables.markFollowsCharacter = true;
        break;
      case TableLineKind::HideUnknown:
        tables.hideUnknownBytes = true;
        break;
      case TableLineKind::Empty:
        break;
      case TableLineKind::MarkOne:
        tables.markOneCode = static_cast<int>(hexToNumber(line.key));
        // Needed because a code of 0 could not be told from one that was never set.
        tables.markCodesDefined = true;
        break;
      case TableLineKind::MarkTwo:
        tables.markTwoCode = static_cast<int>(hexToNumber(line.key));
        tables.markCodesDefined = true;
        break;
      case TableLineKind::LineBreak:
        setCode(table, line.key, "*", table.lineBreakSlot1, table.lineBreakHex1, table.lineBreakSlot2,
                table.lineBreakHex2);
        break;
      case TableLineKind::EndCode:
        setCode(table, line.key, "/", table.endSlot1, table.endHex1, table.endSlot2, table.endHex2);
        break;
      case TableLineKind::PointerTable:
        // Plain assignment to fields shared by both tables: the last such line read wins,
        // including one from the second file.
        tables.pointerTableStart = tableNumber(line.numbers[0], 1.0);
        tables.pointerOffset = tableNumber(line.numbers[1]);
        break;
      case TableLineKind::SingleEntry: {
        const int value = static_cast<int>(hexToNumber(line.key));
        // Key 41 is value 65 and goes to slot 66. The hex is kept as written in the line.
        table.singleHex[value + 1] = line.key;
        tables.lastSingleByte = value;
        // Must come before the move below, after which the length of line.text can no longer be
        // relied on.
        raiseLongestTextBound(tables, line.text);
        table.singleText[value + 1] = std::move(line.text);
        break;
      }
      case TableLineKind::MultiEntry:
        raiseLongestTextBound(tables, line.text);
        stored = multiWrite <= kMultiEntryCapacity;
        if (stored)
          tables.multiEntries[multiWrite++] = {std::move(line.key), std::move(line.text), table.encoding};
        // Counts dropped lines too, so it can pass the capacity; multiScanCount() does the
        // clamping for scans.
        tables.multiCount = saturatingIncrement(tables.multiCount);
        break;
      case TableLineKind::Stray:
        raiseLongestTextBound(tables, line.text);
        // lastSingleByte belongs to the set, not the table, and starts at 0. A stray line before
        // any single-byte entry therefore sets the text of byte 00.
        table.singleText[tables.lastSingleByte + 1] = std::move(line.text);
        break;
    }
    // Kinds without a capacity report true, empty lines included, so the report has one element
    // for each line walked.
    if (report) report->stored.push_back(stored);
  }
  // Fixed scan limits, not numbers of entries loaded; unused slots inside them hold their default
  // values.
  tables.singleScanCount = kSingleScanCount;
  tables.controlCodeScanCount = kControlCodeCapacity;
}

// A TFS file into active: its tables kept whole, and the file's own table's
// single-byte entries and codes in the slots, as a classic file would fill them.
void loadTfsLines(TableSet& tables, const TableFileText& file, const FormatChoice& format) {
  TranslationTable& table = tables.active();
  table.encoding = file.encoding.encoding;
  table.encodingReason = file.encoding.reason;
  table.lineBreakHex1 = table.lineBreakHex2 = "  ";
  table.endHex1 = table.endHex2 = "  ";
  auto tfs = std::make_shared<TfsTables>(readTfsTables(file.bytes));
  // Only the first table feeds the slots, and the shared lists are left alone. Entries with longer
  // keys still raise the text bound before being skipped, and are found only through tfs.
  for (const TfsEntry& e : tfs->tables.front().entries) {
    raiseLongestTextBound(tables, e.text);
    if (e.key.size() != 1) continue;
    // Hex made by byteToHex has the form that slotByHex is keyed on.
    const std::string hex = byteToHex(static_cast<std::uint8_t>(e.key[0]));
    const int slot = TranslationTable::slotOf(static_cast<std::uint8_t>(e.key[0]));
    if (e.kind == TfsKind::Text) {
      table.singleHex[slot] = hex;
      table.singleText[slot] = e.text;
    } else if (e.kind == TfsKind::LineBreak) {
      setCode(table, hex, "*", table.lineBreakSlot1, table.lineBreakHex1, table.lineBreakSlot2, table.lineBreakHex2);
    } else if (e.kind == TfsKind::End) {
      setCode(table, hex, "/", table.endSlot1, table.endHex1, table.endSlot2, table.endHex2);
    }
  }
  table.format = format;
  // Set only after the loop has read through the pointer. From here isTfs() is true, and copies of
  // the table share the same read-only tables.
  table.tfs = std::move(tfs);
  tables.singleScanCount = kSingleScanCount;
  tables.controlCodeScanCount = kControlCodeCapacity;
}

void loadIn(TableSet& tables, const TableFileText& file, std::optional<TableFormat> forcedFormat) {
  const FormatChoice format = chooseTableFormat(file.bytes, forcedFormat);
  if (format.format == TableFormat::Tfs) {
    loadTfsLines(tables, file, format);
    return;
  }
  loadLines(tables, file);
  // loadLines does not set the format, so the choice is recorded here once the lines are in.
  tables.active().format = format;
}

}  // namespace

// Adds to what the set already holds, without emptying it or rebuilding the indices; call
// buildIndices before using the lookups.
void loadTableFile(TableSet& tables, const std::vector<std::uint8_t>& fileBytes, std::optional<TextEncoding> forced,
                   TableLoadReport* report) {
  loadLines(tables, readableTableFile(fileBytes, forced), report);
}

void loadTableFileIn(TableSet& tables, const std::vector<std::uint8_t>& fileBytes,
                     std::optional<TextEncoding> forcedEncoding, std::optional<TableFormat> forcedFormat) {
  loadIn(tables, readableTableFile(fileBytes, forcedEncoding), forcedFormat);
}

std::string presetFileName(const InsertPreset& preset) {
  switch (preset.encoding) {
    case TextEncoding::Cp437:
      return fileNameFromCp437(preset.fileName);
    case TextEncoding::Utf8:
      return preset.fileName;
    case TextEncoding::ShiftJis:
      return toUtf8(decodeText(preset.fileName, TextEncoding::ShiftJis));
  }
  // Reached only by an encoding value outside the cases above; the name is then returned as it is.
  return preset.fileName;
}

std::uint16_t wrappedPointerValue(std::int64_t address, std::int64_t pointerOffset) {
  constexpr std::int64_t kRange = 65536;
  // Reduced before subtracting: a table may give an offset near the 64-bit limits.
  std::int64_t value = (address % kRange - pointerOffset % kRange) % kRange;
  // The remainder keeps the sign of the dividend and lies within ±65535, so one addition is
  // enough. Address 100 with offset 300 gives -200, then 65336.
  if (value < 0) value += kRange;
  return static_cast<std::uint16_t>(value);
}

// Only the index flips and no table is moved, so a reference taken earlier from active() now
// refers to the inactive table.
void exchangeTables(TableSet& tables) { tables.activeIndex = 1 - tables.activeIndex; }

void buildIndices(TableSet& tables) {
  buildSingleIndex(tables.active());
  buildSingleIndex(tables.inactive());

  std::fill(tables.multiByPair.begin(), tables.multiByPair.end(), std::int16_t{0});
  tables.multiByText.clear();
  for (int position = 1; position <= tables.multiScanCount(); ++position) {
    const MultiByteEntry& entry = tables.multiEntries[position];
    // The four digits form first byte * 256 + second, the index multiEntryForPair uses: 8140 gives
    // 129 * 256 + 64 = 33088. An entry without such a value can still be found by its text.
    int pair = upperHexValue(entry.hex, 4);
    if (pair >= 0 && tables.multiByPair[static_cast<std::size_t>(pair)] == 0)
      tables.multiByPair[static_cast<std::size_t>(pair)] = static_cast<std::int16_t>(position);
    if (!entry.text.empty()) tables.multiByText[entry.text].push_back(static_cast<std::int16_t>(position));
  }
}

namespace {

constexpr const char* kLocation = "loadTables";

// A table file's bytes ready for its lines; a UTF-16 file, whose lines no walk
// by bytes can read, is refused unless its encoding was forced.
TableFileText tableFileText(const std::string& name, const std::vector<std::uint8_t>& bytes,
                            std::optional<TextEncoding> forced) {
  TableFileText text = readableTableFile(bytes, forced);
  if (text.encoding.reason == EncodingReason::Utf16)
    throw FatalError(kUtf16TableMessage, std::string(kLocation) + " (" + shownName(name) + ")");
  return text;
}

// Table file 1 into active, table file 2 (when named) into inactive, on a table set just emptied.
void loadBoth(TableSet& tables, const TableFileText& first, const std::string& secondTableFileName,
              const TableEncodings& encodings, const TableFormats& formats) {
  loadIn(tables, first, formats.first);
  // The loaders know only the active table, so the roles are exchanged for the second file and
  // exchanged back below. Both exchanges run even without a second file, which leaves file 1
  // active and the other table empty.
  exchangeTables(tables);
  if (!secondTableFileName.empty()) {
    const TableFileText second =
        tableFileText(secondTableFileName, readTableFileBytes(secondTableFileName), encodings.second);
    loadIn(tables, second, formats.second);
  }
  exchangeTables(tables);
  buildIndices(tables);
}

// A fresh set also returns activeIndex to 0, so table file 1 lands in byFile[0] as ofFile expects.
void emptyTables(TableSet& tables) {
  tables = TableSet{};
  tables.longestTextBound = 1;
}

}  // namespace

std::vector<std::uint8_t> readTableFileBytes(const std::string& name) {
  auto file = BinaryFile::open(name, OpenMode::ReadOnly, kLocation);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->length()));
  // File positions count from 1. An empty file skips the read and yields no bytes.
  if (!bytes.empty()) file->readAt(1, std::span(bytes));
  return bytes;
}

void loadTables(TableSet& tables, const std::string& tableFileName, const std::string& secondTableFileName,
                const TableEncodings& encodings, const TableFormats& formats) {
  // Runs before any file is opened, so after a FatalError the earlier tables are gone.
  emptyTables(tables);
  loadBoth(tables, tableFileText(tableFileName, readTableFileBytes(tableFileName), encodings.first),
           secondTableFileName, encodings, formats);
}

void loadTablesFromBytes(TableSet& tables, const std::string& tableFileName,
                         const std::vector<std::uint8_t>& tableFileBytes, const std::string& secondTableFileName,
                         const TableEncodings& encodings, const TableFormats& formats) {
  emptyTables(tables);
  // Only the first file comes from memory; the second is still read from disk by its name.
  loadBoth(tables, tableFileText(tableFileName, tableFileBytes, encodings.first), secondTableFileName, encodings,
           formats);
}

}  // namespace vexilor
