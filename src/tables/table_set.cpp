#include "tables/table_set.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

#include "console/number_form.h"
#include "tables/hex_text.h"
#include "tables/table_reader.h"

namespace vexilor {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

// A file without a single CR was written with LF line ends: give every LF its CR.
std::vector<std::uint8_t> withCrLfLineEnds(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> mended;
  mended.reserve(bytes.size() + bytes.size() / 8 + 1);
  for (std::uint8_t b : bytes) {
    if (b == kLf) mended.push_back(kCr);
    mended.push_back(b);
  }
  return mended;
}

int saturatingIncrement(int value) {
  return value < std::numeric_limits<int>::max() ? value + 1 : value;
}

int clampToInt(std::size_t value) {
  return value < static_cast<std::size_t>(std::numeric_limits<int>::max())
             ? static_cast<int>(value)
             : std::numeric_limits<int>::max();
}

void raiseLongestTextBound(TableSet& tables, const std::string& text) {
  tables.longestTextBound = std::max(tables.longestTextBound, saturatingIncrement(clampToInt(text.size())));
}

// A "*" or "/" line: the first of a file sets both codes, every later one the second.
void setCode(TranslationTable& table, const std::string& hex, const char* mark, int& slot1,
             std::string& hex1, int& slot2, std::string& hex2) {
  auto define = [&](std::string& codeHex, int& codeSlot) {
    codeHex = hex;
    int slot = static_cast<int>(hexToNumber(codeHex)) + 1;
    table.singleText[slot] = mark;
    table.singleHex[slot] = codeHex;
    codeSlot = slot;
  };
  if (slot1 == 0) define(hex1, slot1);
  if (slot1 > 0) define(hex2, slot2);
}

bool isUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The byte values named by exactly the upper-case hex digits that byteToHex
// writes; -1 for any other text.
int upperHexKey(const std::string& text, std::size_t digits) {
  if (text.size() != digits || !std::all_of(text.begin(), text.end(), isUpperHexDigit)) return -1;
  return static_cast<int>(hexToNumber(text));
}

void buildSingleIndex(TranslationTable& table) {
  table.index.slotByHex.fill(0);
  table.index.slotsByText.clear();
  for (int slot = 1; slot <= kSingleScanCount; ++slot) {
    int byte = upperHexKey(table.singleHex[slot], 2);
    if (byte >= 0 && table.index.slotByHex[static_cast<std::size_t>(byte)] == 0)
      table.index.slotByHex[static_cast<std::size_t>(byte)] = static_cast<std::int16_t>(slot);
  }
  for (int slot = 1; slot <= kSingleSlotCount; ++slot) {
    const std::string& text = table.singleText[slot];
    if (!text.empty()) table.index.slotsByText[text].push_back(static_cast<std::int16_t>(slot));
  }
}

}  // namespace

void loadTableFile(TableSet& tables, const std::vector<std::uint8_t>& fileBytes) {
  bool hasCr = std::find(fileBytes.begin(), fileBytes.end(), kCr) != fileBytes.end();
  std::vector<std::uint8_t> mended;
  if (!hasCr) mended = withCrLfLineEnds(fileBytes);
  const TableReader file(hasCr ? fileBytes : mended);
  const Position last = file.length();

  TranslationTable& table = tables.active;
  table.lineBreakHex1 = table.lineBreakHex2 = "  ";
  table.endHex1 = table.endHex2 = "  ";
  int controlWrite = 1;
  int multiWrite = 1;

  Position p = 1;
  while (p <= last) {
    std::uint8_t first = file.at(p);
    Position q = p + 1;
    switch (first) {
      case '$': {
        if (controlWrite <= kControlCodeCapacity) {
          ControlCode& code = tables.controlCodes[controlWrite++];
          code.code = static_cast<int>(hexToNumber(file.fixed(p + 1, 5)));
          std::uint8_t count = file.at(p + 4);
          code.paramCount = count >= '0' && count <= '9' ? count - '0' : 0;
        }
        p += 7;
        break;
      }
      case '(': {
        std::int64_t address = file.number(q, ')');
        ++q;
        std::string description = file.field(q, kCr);
        if (tables.favouriteCount < kFavouriteCapacity) {
          tables.favourites[++tables.favouriteCount] = {Address(address), std::move(description)};
        }
        p = q + 2;
        break;
      }
      case '[': {
        std::int64_t start = file.number(q, '-');
        ++q;
        std::int64_t end = file.number(q, ']');
        ++q;
        std::string description = file.field(q, kCr);
        if (tables.dumpPresetCount < kDumpPresetCapacity) {
          tables.dumpPresets[++tables.dumpPresetCount] = {start, end, std::move(description)};
        }
        p = q + 2;
        break;
      }
      case '{': {
        std::int64_t address = file.number(q, '-');
        ++q;
        std::string fileName = file.field(q, '}');
        ++q;
        std::string description = file.field(q, kCr);
        if (tables.insertPresetCount < kInsertPresetCapacity) {
          tables.insertPresets[++tables.insertPresetCount] = {Address(address), std::move(fileName),
                                                              std::move(description)};
        }
        p = q + 2;
        break;
      }
      case '>':
        tables.markFollowsCharacter = true;
        p += 3;
        break;
      case '#':
        tables.hideUnknownBytes = true;
        p += 3;
        break;
      case kCr:
        p += 2;
        break;
      case '!':
        tables.markOneCode = static_cast<int>(hexToNumber(file.fixed(p + 1, 2)));
        tables.markCodesDefined = true;
        p += 5;
        break;
      case '@':
        tables.markTwoCode = static_cast<int>(hexToNumber(file.fixed(p + 1, 2)));
        tables.markCodesDefined = true;
        p += 5;
        break;
      case '*':
        setCode(table, file.fixed(p + 1, 2), "*", table.lineBreakSlot1, table.lineBreakHex1,
                table.lineBreakSlot2, table.lineBreakHex2);
        p += 5;
        break;
      case '/':
        setCode(table, file.fixed(p + 1, 2), "/", table.endSlot1, table.endHex1, table.endSlot2,
                table.endHex2);
        p += 5;
        break;
      case '&': {
        tables.pointerTableStart = file.number(q, '-', 1.0);
        ++q;
        tables.pointerOffset = file.number(q, kCr);
        // The next line starts on the CR. Without one the offset ended on the
        // file's last byte, which must not be read again as a line of its own.
        p = file.at(q) == kCr ? q : last + 1;
        break;
      }
      default: {
        q = p;
        std::string text;
        if (file.at(p + 2) == '=') {
          std::string hex = file.fixed(p, 2);
          int value = static_cast<int>(hexToNumber(hex));
          table.singleHex[value + 1] = std::move(hex);
          tables.lastSingleByte = value;
          q = p + 3;
          text = file.field(q, kCr);
          table.singleText[value + 1] = text;
        } else if (file.at(p + 4) == '=') {
          q = p + 5;
          text = file.field(q, kCr);
          if (multiWrite <= kMultiEntryCapacity) tables.multiEntries[multiWrite++] = {file.fixed(p, 4), text};
          tables.multiCount = saturatingIncrement(tables.multiCount);
        } else {
          text = file.field(q, kCr);
          table.singleText[tables.lastSingleByte + 1] = text;
        }
        raiseLongestTextBound(tables, text);
        p = q + 2;
        break;
      }
    }
  }
  tables.singleScanCount = kSingleScanCount;
  tables.controlCodeScanCount = kControlCodeCapacity;
}

void exchangeTables(TableSet& tables) { std::swap(tables.active, tables.inactive); }

void buildIndices(TableSet& tables) {
  buildSingleIndex(tables.active);
  buildSingleIndex(tables.inactive);

  std::fill(tables.multiByPair.begin(), tables.multiByPair.end(), std::int16_t{0});
  tables.multiByText.clear();
  for (int position = 1; position <= tables.multiScanCount(); ++position) {
    const MultiByteEntry& entry = tables.multiEntries[position];
    int pair = upperHexKey(entry.hex, 4);
    if (pair >= 0 && tables.multiByPair[static_cast<std::size_t>(pair)] == 0)
      tables.multiByPair[static_cast<std::size_t>(pair)] = static_cast<std::int16_t>(position);
    if (!entry.text.empty()) tables.multiByText[entry.text].push_back(static_cast<std::int16_t>(position));
  }
}

namespace {

std::vector<std::uint8_t> readTableFile(const std::string& name) {
  auto file = BinaryFile::open(name, OpenMode::ReadOnly, "loadTables");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->length()));
  if (!bytes.empty()) file->readAt(1, std::span(bytes));
  return bytes;
}

}  // namespace

void loadTables(TableSet& tables, const std::string& tableFileName,
                const std::string& secondTableFileName) {
  tables = TableSet{};
  tables.longestTextBound = 1;
  loadTableFile(tables, readTableFile(tableFileName));
  exchangeTables(tables);
  if (!secondTableFileName.empty()) loadTableFile(tables, readTableFile(secondTableFileName));
  exchangeTables(tables);
  buildIndices(tables);
}

}  // namespace vexilor
