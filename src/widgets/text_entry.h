#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "program/program.h"

namespace vexilor {

// The editor's slot list; a line holds at most kEntrySlotCount - 1 byte places.
inline constexpr int kEntrySlotCount = 500;

struct TextEntryOptions {
  int slotLimit = 30;
  bool showGapSlots = true;
  bool allow16BitToggle = true;
};

// One typed unit: the hex of its byte(s) (empty for the places after a unit's
// first, else two characters per byte, as the table file wrote them) and the
// text that produced it.
struct EntrySlot {
  std::string hex;
  std::string text;
  bool operator==(const EntrySlot&) const = default;
};

// A TFS table's keys of two bytes and more by their texts, for the editor
// (the classic dialect's pairs come from the table's own list).
struct EntryKeyIndex {
  const void* source = nullptr;  // the TFS tables it was built from
  struct Key {
    std::string hex;
    std::string text;
  };
  // By text: the keys, the fewest bytes and then the lowest first.
  std::unordered_map<std::string, std::vector<Key>> byText;
  std::size_t longestText = 0;
  std::size_t count = 0;
};

// The state of one dialog's editing.
struct TextEntry {
  explicit TextEntry(const TextEntryOptions& options);

  std::vector<EntrySlot> entrySlots;  // slots 1..kEntrySlotCount, through slot(i)
  int entryPosition = 1;              // the slot the next key fills
  int slotLimit = 30;                 // keys fill slots only while entryPosition < slotLimit
  bool showGapSlots = true;
  bool allow16BitToggle = true;

  std::string suggestedHex;
  bool suggestionAccepted = false;
  bool keyNotFound = false;
  // The key that ended the pause after an accepted suggestion: it is the next key.
  std::optional<Key> pendingKey;
  // Built on the first key through a TFS table.
  std::shared_ptr<EntryKeyIndex> keyIndex;

  EntrySlot& slot(int i) { return entrySlots.at(static_cast<std::size_t>(i - 1)); }
  const EntrySlot& slot(int i) const { return entrySlots.at(static_cast<std::size_t>(i - 1)); }
  // Byte places the line uses (an entry of several bytes counts with its gaps).
  int bytePlacesUsed() const { return entryPosition - 1; }
};

// The typed-text editor: keys become bytes through the active table until Esc.
std::vector<std::uint8_t> runTextEntry(Program& program, const TextEntryOptions& options);

// The steps of the editor, on the current dialog's state.
// Handles one key; returns true when the key was Esc and the entry is over.
bool handleEntryKey(Program& program, TextEntry& entry, const Key& key);
// The next key of the entry: the one held back by a suggestion's pause, else a wait.
Key nextEntryKey(Program& program, TextEntry& entry);
// Table steps A to D for the key code.
void runTableSteps(Program& program, TextEntry& entry, const std::string& keyCode);
void readRawByte(Program& program, TextEntry& entry);
void lookUpKey(Program& program, TextEntry& entry, const std::string& keyCode);
// Offers the entry with suggestedHex; true when it was put in.
bool offerEntry(Program& program, TextEntry& entry, const std::string& entryText, int removeCount);
void drawEntryScreen(Program& program, const TextEntry& entry);
// Row 25 names a typed character that gave no byte (keyCode: in the table's
// encoding, empty when the encoding has none); Esc and extended keys say nothing.
void reportDroppedKey(Program& program, TextEntry& entry, const Key& key, const std::string& keyCode);
std::vector<std::uint8_t> slotsToBytes(const TextEntry& entry);

// Whether an entry of hexLength hex characters that replaces removeCount slots
// keeps the line within slotLimit - 1 byte places.
bool entryFits(const TextEntry& entry, std::size_t hexLength, int removeCount);

}  // namespace vexilor
