#include "widgets/text_entry.h"

#include <algorithm>

#include "console/cp437.h"
#include "tables/number_form.h"
#include "tables/hex_text.h"

namespace vexilor {
namespace {

constexpr std::uint8_t kBackquote = 0x60;
constexpr std::uint8_t kTilde = 0x7E;
constexpr std::uint8_t kOpenBrace = 0x7B;
constexpr int kHexLineRow = 4;
constexpr int kTextLineRow = 15;
constexpr int kQuestionColumn = 10;

bool isRawDigit(const Key& key) {
  if (key.kind != Key::Kind::Character) return false;
  return (key.code >= '0' && key.code <= '9') || (key.code >= 'A' && key.code <= 'F');
}

bool isLetter(const Key& key, char upper) {
  return key.isCharacter(static_cast<std::uint8_t>(upper)) ||
         key.isCharacter(static_cast<std::uint8_t>(upper - 'A' + 'a'));
}

template <typename Map>
std::size_t longestKey(const Map& byText) {
  std::size_t longest = 0;
  for (const auto& [text, positions] : byText) longest = std::max(longest, text.size());
  return longest;
}

// Lengths of the texts of the slots before entryPosition, summed from the newest
// back: lengths[n] is the length of the n slots just before it.
std::vector<std::size_t> trailingLengths(const TextEntry& entry, int count) {
  std::vector<std::size_t> lengths(static_cast<std::size_t>(count) + 1, 0);
  for (int n = 1; n <= count; ++n)
    lengths[static_cast<std::size_t>(n)] =
        lengths[static_cast<std::size_t>(n - 1)] + entry.slot(entry.entryPosition - n).text.size();
  return lengths;
}

// Whether the n slots before entryPosition start with a gap of an entry of
// several bytes (the only slots with neither hex nor text on the line: a text
// a classic table gives no byte still fills its slot). Such a spelling would
// take the gap away from its entry, and the line would then hold more bytes than
// it has places; the same spelling without the gap is tried anyway.
bool startsAtGap(const TextEntry& entry, int n) {
  int first = entry.entryPosition - n;
  return n >= 1 && first >= 2 && entry.slot(first).hex.empty() && entry.slot(first).text.empty();
}

// A TFS table's keys of two bytes and more, by the texts the page shows for
// them, from its file's own table (a key given twice: the later line's).
std::shared_ptr<EntryKeyIndex> buildKeyIndex(const TfsTables& file) {
  auto index = std::make_shared<EntryKeyIndex>();
  index->source = &file;
  const TfsTable& own = file.tables.front();
  for (std::size_t i = 0; i < own.entries.size(); ++i) {
    const TfsEntry& e = own.entries[i];
    if (e.kind != TfsKind::Text || e.key.size() < 2 || e.shown.empty()) continue;
    const std::span<const std::uint8_t> key(reinterpret_cast<const std::uint8_t*>(e.key.data()), e.key.size());
    if (own.match(key) != static_cast<int>(i)) continue;
    std::string hex;
    for (char c : e.key) hex += byteToHex(static_cast<std::uint8_t>(c));
    index->byText[e.shown].push_back({std::move(hex), e.shown});
    index->longestText = std::max(index->longestText, e.shown.size());
    ++index->count;
  }
  for (auto& [text, keys] : index->byText)
    std::sort(keys.begin(), keys.end(), [](const EntryKeyIndex::Key& a, const EntryKeyIndex::Key& b) {
      return a.hex.size() != b.hex.size() ? a.hex.size() < b.hex.size() : a.hex < b.hex;
    });
  return index;
}

// The entries of several bytes whose text is text, in the order they are
// offered: a classic table's pairs in list order, a TFS table's keys the
// fewest bytes first.
std::vector<EntryKeyIndex::Key> multiByteKeys(const Program& program, TextEntry& entry, const std::string& text);

// What the entries of several bytes give the steps: how many, and their longest text.
struct MultiByteBounds {
  int count = 0;
  std::size_t longestText = 0;
};

const EntryKeyIndex* tfsKeyIndex(const Program& program, TextEntry& entry) {
  const TranslationTable& table = program.tables.active();
  if (!table.tfs) return nullptr;
  if (!entry.keyIndex || entry.keyIndex->source != table.tfs.get()) entry.keyIndex = buildKeyIndex(*table.tfs);
  return entry.keyIndex.get();
}

std::vector<EntryKeyIndex::Key> multiByteKeys(const Program& program, TextEntry& entry, const std::string& text) {
  std::vector<EntryKeyIndex::Key> keys;
  if (const EntryKeyIndex* index = tfsKeyIndex(program, entry)) {
    if (const auto found = index->byText.find(text); found != index->byText.end()) keys = found->second;
    return keys;
  }
  const TableSet& tables = program.tables;
  const auto found = tables.multiByText.find(text);
  if (found == tables.multiByText.end()) return keys;
  for (std::int16_t position : found->second)
    keys.push_back({tables.multiEntries[position].hex, tables.multiEntries[position].text});
  return keys;
}

MultiByteBounds multiByteBounds(const Program& program, TextEntry& entry) {
  // A TFS table's texts may span any number of slots: their length alone bounds the search.
  if (const EntryKeyIndex* index = tfsKeyIndex(program, entry))
    return {index->count == 0 ? 0 : kEntrySlotCount, index->longestText};
  return {program.tables.multiCount, longestKey(program.tables.multiByText)};
}

// The texts of the n slots just before entryPosition, oldest first, then the key.
std::string candidateText(const TextEntry& entry, int n, const std::string& keyCode) {
  std::string candidate;
  for (int i = entry.entryPosition - n; i < entry.entryPosition; ++i) candidate += entry.slot(i).text;
  return candidate + keyCode;
}

// Step A: entries of several bytes spelled by the slots before the key and the key.
bool offerTwoByteEntries(Program& program, TextEntry& entry, const std::string& keyCode) {
  const MultiByteBounds bounds = multiByteBounds(program, entry);
  int firstPass = entry.entryPosition == 1 ? 0 : 1;
  int lastPass = entry.entryPosition == 1 ? 0 : std::min(bounds.count, entry.entryPosition - 1);
  if (lastPass < firstPass) return false;
  std::vector<std::size_t> lengths = trailingLengths(entry, lastPass);
  for (int n = firstPass; n <= lastPass; ++n) {
    // Candidates only grow with n: once too long, none further can match.
    if (lengths[static_cast<std::size_t>(n)] + keyCode.size() > bounds.longestText) break;
    if (startsAtGap(entry, n)) continue;
    for (const EntryKeyIndex::Key& multi : multiByteKeys(program, entry, candidateText(entry, n, keyCode))) {
      if (!entryFits(entry, multi.hex.size(), n)) continue;
      entry.suggestedHex = multi.hex;
      if (offerEntry(program, entry, multi.text, n)) return true;
    }
  }
  return false;
}

// An entry of several bytes whose text is the key alone, where no single byte
// has the key: such a character is a character like any other, in every slot
// (slot 1 has it from step A).
bool offerOneCharacterPair(Program& program, TextEntry& entry, const std::string& keyCode) {
  if (entry.entryPosition == 1) return false;
  if (program.tables.active().index.slotsByText.contains(keyCode)) return false;
  for (const EntryKeyIndex::Key& multi : multiByteKeys(program, entry, keyCode)) {
    if (!entryFits(entry, multi.hex.size(), 0)) continue;
    entry.suggestedHex = multi.hex;
    if (offerEntry(program, entry, multi.text, 0)) return true;
  }
  return false;
}

// Step B: multi-character single-byte entries, the longest spelling first.
bool offerSingleByteEntries(Program& program, TextEntry& entry, const std::string& keyCode) {
  if (entry.entryPosition < 2) return false;
  const TableSet& tables = program.tables;
  const TranslationTable& table = tables.active();
  int longestSpan = std::min(tables.longestTextBound, entry.entryPosition - 1);
  if (longestSpan < 1) return false;
  std::size_t longest = longestKey(table.index.slotsByText);
  std::vector<std::size_t> lengths = trailingLengths(entry, longestSpan);
  for (int s = longestSpan; s >= 1; --s) {
    if (lengths[static_cast<std::size_t>(s)] + keyCode.size() > longest || startsAtGap(entry, s)) continue;
    auto found = table.index.slotsByText.find(candidateText(entry, s, keyCode));
    if (found == table.index.slotsByText.end()) continue;
    for (std::int16_t r : found->second) {
      if (r > tables.singleScanCount) break;
      if (!entryFits(entry, table.singleHex[r].size(), s)) continue;
      entry.suggestedHex = table.singleHex[r];
      entry.suggestionAccepted = false;
      if (offerEntry(program, entry, table.singleText[r], s)) return true;
    }
  }
  return false;
}

std::string functionKeyHex(std::uint8_t scanCode) {
  if (scanCode < keys::kF1 || scanCode > keys::kF10) return {};
  if (scanCode == keys::kF10) return "00";
  return "0" + std::to_string(scanCode - keys::kF1 + 1);
}

constexpr LengthColours kSlotColours = {PcColour::Red, PcColour::LightRed, PcColour::LightGrey, PcColour::Yellow};

}  // namespace

TextEntry::TextEntry(const TextEntryOptions& options)
    : entrySlots(static_cast<std::size_t>(std::max(kEntrySlotCount, options.slotLimit))),
      slotLimit(std::max(1, options.slotLimit)),
      showGapSlots(options.showGapSlots),
      allow16BitToggle(options.allow16BitToggle) {}

bool entryFits(const TextEntry& entry, std::size_t hexLength, int removeCount) {
  int bytes = static_cast<int>(hexLength / 2);
  int placesAfter = entry.entryPosition - removeCount + bytes - 1;
  return placesAfter <= entry.slotLimit - 1;
}

std::vector<std::uint8_t> runTextEntry(Program& program, const TextEntryOptions& options) {
  TextEntry entry(options);
  drawEntryScreen(program, entry);
  while (!handleEntryKey(program, entry, nextEntryKey(program, entry))) {
  }
  return slotsToBytes(entry);
}

Key nextEntryKey(Program& program, TextEntry& entry) {
  if (entry.pendingKey) {
    Key key = *entry.pendingKey;
    entry.pendingKey.reset();
    return key;
  }
  return program.console.waitKey();
}

bool handleEntryKey(Program& program, TextEntry& entry, const Key& key) {
  Screen& screen = program.console.screen();
  if (key.isCharacter(kBackquote) && entry.entryPosition < entry.slotLimit) {
    readRawByte(program, entry);
    drawEntryScreen(program, entry);
    return false;
  }
  if (key.isCharacter(kTilde)) {
    program.editor.confirmSuggestions = !program.editor.confirmSuggestions;
    screen.locate(1, 1);
    screen.writeLine(program.editor.confirmSuggestions ? "Ask:Y" : "Ask:N");
    return false;
  }
  if (key.isCharacter(kOpenBrace) && entry.allow16BitToggle) {
    program.search.search16Bit = !program.search.search16Bit;
    screen.locate(1, 1);
    screen.writeLine(program.search.search16Bit ? "16bit:Y" : "16bit:N");
    return false;
  }
  if (key.isCharacter(keys::kBackspace)) {
    if (entry.entryPosition > 1) {
      // A two-byte entry and its gap go together.
      do {
        --entry.entryPosition;
      } while (entry.entryPosition > 1 && entry.slot(entry.entryPosition).hex.empty());
      entry.slot(entry.entryPosition) = EntrySlot{};
    }
    drawEntryScreen(program, entry);
    return false;
  }
  // A character the active table's encoding has no bytes for can match no text.
  const auto keyCode = key.codeIn(program.tables.active().encoding);
  entry.keyNotFound = !keyCode && entry.entryPosition < entry.slotLimit;
  if (keyCode) runTableSteps(program, entry, *keyCode);
  if (entry.keyNotFound) reportDroppedKey(program, entry, key, keyCode.value_or(""));
  return key.isCharacter(keys::kEscape);
}

void runTableSteps(Program& program, TextEntry& entry, const std::string& keyCode) {
  entry.keyNotFound = false;
  if (offerTwoByteEntries(program, entry, keyCode) || offerSingleByteEntries(program, entry, keyCode) ||
      offerOneCharacterPair(program, entry, keyCode)) {
    drawEntryScreen(program, entry);
    return;
  }
  if (entry.entryPosition >= entry.slotLimit) return;
  entry.keyNotFound = false;
  lookUpKey(program, entry, keyCode);
  if (entry.keyNotFound) return;
  drawEntryScreen(program, entry);
  ++entry.entryPosition;
}

void lookUpKey(Program& program, TextEntry& entry, const std::string& keyCode) {
  const TranslationTable& table = program.tables.active();
  EntrySlot& target = entry.slot(entry.entryPosition);
  bool matched = false;
  // When several bytes share the text, the highest byte value wins.
  auto found = table.index.slotsByText.find(keyCode);
  if (found != table.index.slotsByText.end() && !found->second.empty()) {
    target.hex = table.singleHex[found->second.back()];
    matched = true;
  }
  if (!matched && keyCode.size() == 2 && keyCode[0] == '\0') {
    std::string hex = functionKeyHex(static_cast<std::uint8_t>(keyCode[1]));
    if (!hex.empty()) {
      target.hex = hex;
      matched = true;
    }
  }
  if (!matched && keyCode == "\r") {
    // Without a line-break code Enter still gives a byte: 0x00.
    target.hex = table.lineBreakHex1.empty() ? "  " : table.lineBreakHex1;
    matched = true;
  }
  if (matched) {
    target.text = keyCode;
  } else {
    entry.keyNotFound = true;
  }
}

void readRawByte(Program& program, TextEntry& entry) {
  std::string hex;
  while (hex.size() < 2) {
    Key key = nextEntryKey(program, entry);
    if (isRawDigit(key)) hex += static_cast<char>(key.code);
  }
  entry.slot(entry.entryPosition) = EntrySlot{hex, "#"};
  ++entry.entryPosition;
}

bool offerEntry(Program& program, TextEntry& entry, const std::string& entryText, int removeCount) {
  Screen& screen = program.console.screen();
  if (program.editor.confirmSuggestions) {
    const TextEncoding encoding = program.tables.active().encoding;
    const std::u32string question = decodeText("I suggest using the \"", TextEncoding::Cp437) +
                                    decodeText(entryText, encoding) +
                                    decodeText("\" tile...put it in? ", TextEncoding::Cp437);
    for (;;) {
      screen.locate(1, kQuestionColumn);
      screen.writeLine(question);
      Key answer = nextEntryKey(program, entry);
      if (isLetter(answer, 'N')) {
        entry.suggestionAccepted = false;
        return false;
      }
      if (isLetter(answer, 'Y')) break;
    }
  }
  entry.suggestionAccepted = true;
  for (int i = 0; i < removeCount; ++i) {
    --entry.entryPosition;
    entry.slot(entry.entryPosition) = EntrySlot{};
  }
  entry.slot(entry.entryPosition).hex = entry.suggestedHex;
  if (program.editor.confirmSuggestions) {
    screen.writeLine(entry.suggestedHex);
    screen.writeLine(printedForm(entry.entryPosition));
    // The key that ends the pause is also the next key of the entry.
    entry.pendingKey = program.console.waitKey();
  }
  entry.slot(entry.entryPosition).text = entryText;
  entry.entryPosition += static_cast<int>(entry.suggestedHex.size() / 2);
  return true;
}

void drawEntryScreen(Program& program, const TextEntry& entry) {
  Screen& screen = program.console.screen();
  screen.clear();
  screen.setColour(PcColour::White, PcColour::Black);
  screen.locate(2, 1);
  screen.writeLine(
      utf8ToCp437("Gib hier bitte den Text ein! Drücke ESC, um zu bestätigen (oder zu speichern)."));

  screen.locate(kHexLineRow, 1);
  screen.write("[");
  for (int i = 1; i < entry.slotLimit;) {
    const std::string& hex = entry.slot(i).hex;
    screen.write(hex.empty() ? std::string_view("  ") : std::string_view(hex));
    i += (hex.size() >= 4 && !entry.showGapSlots) ? static_cast<int>(hex.size() / 2) : 1;
  }
  screen.write("]");

  screen.locate(kTextLineRow, 1);
  const TextEncoding encoding = program.tables.active().encoding;
  std::size_t count = 0;
  for (int i = 1; i < entry.slotLimit; ++i) {
    const std::string& text = entry.slot(i).text;
    const std::size_t characters = characterCount(text, encoding);
    if (!text.empty()) screen.setForeground(colourForLength(characters, kSlotColours));
    count += characters;
    if (text == "\r") {
      // The characters typed on the line, its line break not counted.
      screen.write(printedForm(static_cast<double>(count) - 1));
      count = 0;
      screen.lineEnd();
    } else if (!text.empty()) {
      screen.write(text, encoding);
    }
  }
  screen.setForeground(PcColour::White);
  screen.write("_");
}

// The next drawing of the screen takes the message away.
void reportDroppedKey(Program& program, TextEntry& entry, const Key& key, const std::string& keyCode) {
  if (key.kind != Key::Kind::Character || key.isCharacter(keys::kEscape)) return;
  std::u32string message;
  const std::vector<EntryKeyIndex::Key> multi =
      keyCode.empty() ? std::vector<EntryKeyIndex::Key>{} : multiByteKeys(program, entry, keyCode);
  if (!multi.empty()) {
    // The character has an entry of several bytes: it was refused at the question, or it needs more places.
    if (entryFits(entry, multi.front().hex.size(), 0)) return;
    message = U"Kein Platz mehr f\u00FCr '" + std::u32string(1, key.code) + U"'";
  } else if (key.code < 0x20) {
    message = U"Kein Eintrag f\u00FCr die Taste " + fromUtf8(hexForm(key.code) + "h");
  } else {
    message = U"Kein Eintrag f\u00FCr '" + std::u32string(1, key.code) + U"'";
  }
  Screen& screen = program.console.screen();
  screen.locate(Screen::kRows, 1);
  screen.setColour(PcColour::LightRed, PcColour::Black);
  screen.write(message);
  screen.setColour(PcColour::White, PcColour::Black);
}

std::vector<std::uint8_t> slotsToBytes(const TextEntry& entry) {
  std::vector<std::uint8_t> bytes;
  for (int i = 1; i <= entry.slotLimit; ++i) {
    const std::string& hex = entry.slot(i).hex;
    // Two characters a byte ("  ", Enter without a line-break code, gives 0x00).
    if (hex.size() < 2 || hex.size() % 2 != 0) continue;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
      bytes.push_back(static_cast<std::uint8_t>(hexToNumber(hex.substr(k, 2))));
  }
  return bytes;
}

}  // namespace vexilor
