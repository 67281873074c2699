#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/files.h"
#include "console/text_codec.h"
#include "tables/table_encoding.h"
#include "tables/tfs_table.h"

namespace vexilor {

inline constexpr int kSingleSlotCount = 300;
inline constexpr int kSingleScanCount = 275;
inline constexpr int kMultiEntryCapacity = 3000;
inline constexpr int kControlCodeCapacity = 20;
inline constexpr int kFavouriteCapacity = 30;
inline constexpr int kDumpPresetCapacity = 30;
inline constexpr int kInsertPresetCapacity = 30;

// A fixed-capacity list numbered from 1, as the table file's lists are. It
// refuses to grow past its capacity.
template <typename T, int Capacity>
class SlotList {
 public:
  static constexpr int capacity() { return Capacity; }
  T& operator[](int slot) { return items_.at(static_cast<std::size_t>(slot - 1)); }
  const T& operator[](int slot) const { return items_.at(static_cast<std::size_t>(slot - 1)); }

 private:
  std::array<T, Capacity> items_{};
};

struct MultiByteEntry {
  std::string hex;  // the first four characters of the line, as written
  std::string text;
  // Of the file the entry came from: the list is shared by both tables, whose
  // files may differ.
  TextEncoding encoding = TextEncoding::Cp437;
};

struct ControlCode {
  int code = 0;
  int paramCount = 0;
};

// Favourites and presets keep the encoding of the file they came from: their
// lists are shared by both tables, whose files may differ.
struct Favourite {
  Address address;
  std::string description;
  TextEncoding encoding = TextEncoding::Cp437;
};

struct DumpPreset {
  std::int64_t start = 0;  // used as 1-based positions
  std::int64_t end = 0;
  std::string description;
  TextEncoding encoding = TextEncoding::Cp437;
};

struct InsertPreset {
  Address address;
  std::string fileName;
  std::string description;
  TextEncoding encoding = TextEncoding::Cp437;
};

// Lookups built from a table's slots after loading; they give exactly the slot
// that a scan in slot order would find.
struct SingleIndex {
  // First slot in 1..kSingleScanCount whose singleHex is byteToHex(b); 0 = none.
  std::array<std::int16_t, 256> slotByHex{};
  // Every slot 1..kSingleSlotCount with a non-empty text, by text, in slot order.
  std::unordered_map<std::string, std::vector<std::int16_t>> slotsByText;
};

// The part of a table that Tab exchanges.
struct TranslationTable {
  TextEncoding encoding = TextEncoding::Cp437;  // of the file the texts came from
  EncodingReason encodingReason = EncodingReason::NoFile;
  SlotList<std::string, kSingleSlotCount> singleText;  // slot = byte value + 1
  SlotList<std::string, kSingleSlotCount> singleHex;
  int lineBreakSlot1 = 0;
  int lineBreakSlot2 = 0;
  std::string lineBreakHex1;
  std::string lineBreakHex2;
  int endSlot1 = 0;
  int endSlot2 = 0;
  std::string endHex1;
  std::string endHex2;

  SingleIndex index;  // rebuilt by buildIndices, swapped with its table

  // The dialect the file was read in, and why. A TFS file's tables are kept
  // whole in tfs; its single-byte entries and codes also fill the slots above,
  // for the readers that know only those.
  FormatChoice format;
  std::shared_ptr<const TfsTables> tfs;
  bool isTfs() const { return tfs != nullptr; }

  static constexpr int slotOf(std::uint8_t byte) { return byte + 1; }
  const std::string& textOf(std::uint8_t byte) const { return singleText[slotOf(byte)]; }
  const std::string& hexOf(std::uint8_t byte) const { return singleHex[slotOf(byte)]; }
  // Slot 0 is no code, and no byte has it.
  bool isLineBreak(std::uint8_t byte) const { return slotOf(byte) == lineBreakSlot1 || slotOf(byte) == lineBreakSlot2; }
  bool isEndCode(std::uint8_t byte) const { return slotOf(byte) == endSlot1 || slotOf(byte) == endSlot2; }
};

struct TableSet {
  // The tables of table file 1 and 2, by file number - 1; Tab changes which is active.
  std::array<TranslationTable, 2> byFile;
  int activeIndex = 0;

  TranslationTable& active() { return byFile[static_cast<std::size_t>(activeIndex)]; }
  const TranslationTable& active() const { return byFile[static_cast<std::size_t>(activeIndex)]; }
  TranslationTable& inactive() { return byFile[static_cast<std::size_t>(1 - activeIndex)]; }
  const TranslationTable& inactive() const { return byFile[static_cast<std::size_t>(1 - activeIndex)]; }
  // number: 1 or 2.
  const TranslationTable& ofFile(int number) const { return byFile[static_cast<std::size_t>(number - 1)]; }

  SlotList<MultiByteEntry, kMultiEntryCapacity> multiEntries;
  int multiCount = 0;
  SlotList<ControlCode, kControlCodeCapacity> controlCodes;
  int controlCodeScanCount = 0;
  SlotList<Favourite, kFavouriteCapacity> favourites;
  int favouriteCount = 0;
  SlotList<DumpPreset, kDumpPresetCapacity> dumpPresets;
  int dumpPresetCount = 0;
  SlotList<InsertPreset, kInsertPresetCapacity> insertPresets;
  int insertPresetCount = 0;
  std::int64_t pointerTableStart = 0;  // the "&" line's first number plus one; 0 = none
  std::int64_t pointerOffset = 0;
  bool hideUnknownBytes = false;
  bool markFollowsCharacter = false;
  bool markCodesDefined = false;
  int markOneCode = 0;
  int markTwoCode = 0;
  int longestTextBound = 1;
  int singleScanCount = 0;
  // The byte value of the most recent single-byte entry line of any file loaded
  // so far; a stray line replaces that byte's text.
  int lastSingleByte = 0;

  // Positions 1..min(multiCount, capacity) hold entries: scans never pass the list.
  int multiScanCount() const { return multiCount < kMultiEntryCapacity ? multiCount : kMultiEntryCapacity; }

  // First position in 1..multiScanCount() whose hex is byteToHex(first) +
  // byteToHex(second); 0 = none. 65536 entries, one per byte pair.
  std::vector<std::int16_t> multiByPair = std::vector<std::int16_t>(65536, 0);
  // Positions 1..multiScanCount() with a non-empty text, by text, in list order.
  std::unordered_map<std::string, std::vector<std::int16_t>> multiByText;

  int multiEntryForPair(std::uint8_t first, std::uint8_t second) const {
    return multiByPair[static_cast<std::size_t>(first) * 256 + second];
  }
};

// Encodings forced for table file 1 and 2; without one a file's bytes tell.
struct TableEncodings {
  std::optional<TextEncoding> first;
  std::optional<TextEncoding> second;
};

// Dialects forced for table file 1 and 2; without one a file's lines tell.
struct TableFormats {
  std::optional<TableFormat> first;
  std::optional<TableFormat> second;
};

// Loads table file 1 into active and table file 2 (or the empty table) into
// inactive, then builds the lookup indices. Each file is read in its dialect,
// forced or chosen by chooseTableFormat. File errors throw FatalError, and so
// does a UTF-16 file whose encoding was not forced (kUtf16TableMessage).
void loadTables(TableSet& tables, const std::string& tableFileName, const std::string& secondTableFileName,
                const TableEncodings& encodings = {}, const TableFormats& formats = {});
// A table file's bytes, read as loadTables reads them (file errors throw FatalError).
std::vector<std::uint8_t> readTableFileBytes(const std::string& name);
// loadTables over table file 1's bytes, read already by a caller that needs them
// too (check); tableFileName names them in the messages.
void loadTablesFromBytes(TableSet& tables, const std::string& tableFileName,
                         const std::vector<std::uint8_t>& tableFileBytes, const std::string& secondTableFileName,
                         const TableEncodings& encodings = {}, const TableFormats& formats = {});
// One table file's bytes into active, in the dialect forced or told by its
// lines (loadTableFile below reads the classic dialect only).
void loadTableFileIn(TableSet& tables, const std::vector<std::uint8_t>& fileBytes,
                     std::optional<TextEncoding> forcedEncoding, std::optional<TableFormat> forcedFormat);
// What loading one file stored: for every line the loader read, in its
// order, whether its list kept it (false for a line past a full list).
struct TableLoadReport {
  std::vector<bool> stored;
};

// Reads one table file's bytes into active and the shared lists, its encoding
// forced or chosen by chooseTableEncoding (UTF-16 then reads as code page 437).
// Line ends are CR LF; a file without any CR byte is read as if every LF were CR LF.
void loadTableFile(TableSet& tables, const std::vector<std::uint8_t>& fileBytes,
                   std::optional<TextEncoding> forced = std::nullopt, TableLoadReport* report = nullptr);
// The file name of an insert preset as the file system takes it (UTF-8), read
// from the encoding of its table file.
std::string presetFileName(const InsertPreset& preset);
// The inactive table becomes the active one and the active the inactive (the
// indices go with their tables).
void exchangeTables(TableSet& tables);
// Rebuilds the lookup indices of both tables and of the shared lists.
void buildIndices(TableSet& tables);

// The pointer an insertion writes for a string at address when the "&" line's
// pointer offset is not 0: address minus the offset, modulo 65536.
std::uint16_t wrappedPointerValue(std::int64_t address, std::int64_t pointerOffset);

}  // namespace vexilor
