/*
 * Handles one key of the text entry by scanning the table lists from end to end, as a slow
 * reference for the indexed editor. A key first passes the special keys, then three searches that
 * may offer a table entry, and last a lookup of the key alone. An accepted offer replaces the
 * slots it was spelled from and moves the position on by its byte count, leaving empty slots
 * behind an entry longer than one byte. The steps share the slots, the position and the suggestion
 * fields of the entry, so their order decides the result.
 */
#pragma once

#include <optional>
#include <string>

#include "console/text_codec.h"
#include "tables/number_form.h"
#include "widgets/text_entry.h"

namespace vexilor::testing {

// The editor's key handling with plain scans over the lists instead of the
// indices: every two-byte entry, every single slot, every pass. Kept as the
// reference for the fast lookups. Drawing is shared with the product.
struct PlainEntry {
  // Both members are references: handling a key changes the caller's program and entry, which must
  // outlive this object.
  Program& program;
  TextEntry& entry;

  // Joins the texts of the n slots before the current one. Empty slots add nothing, so n counts
  // byte places and not characters; it must be less than the position, as slots count from 1.
  std::string before(int n) const {
    std::string text;
    for (int i = entry.entryPosition - n; i < entry.entryPosition; ++i) text += entry.slot(i).text;
    return text;
  }

  Key next() { return nextEntryKey(program, entry); }

  // Expects suggestedHex to be set by the caller. A refusal returns false with slots and position
  // unchanged, so the search can go on to its next candidate.
  bool offer(const std::string& entryText, int removeCount) {
    Screen& screen = program.console.screen();
    if (program.editor.confirmSuggestions) {
      // Repeats the question until Y or N is pressed, in either case.
      for (;;) {
        screen.locate(1, 10);
        // The entry's text in the table's own encoding.
        screen.writeLine(decodeText("I suggest using the \"", TextEncoding::Cp437) +
                         decodeText(entryText, program.tables.active().encoding) +
                         decodeText("\" tile...put it in? ", TextEncoding::Cp437));
        Key k = next();
        if (k.isCharacter('N') || k.isCharacter('n')) {
          entry.suggestionAccepted = false;
          return false;
        }
        if (k.isCharacter('Y') || k.isCharacter('y')) break;
      }
    }
    entry.suggestionAccepted = true;
    // Clears the slots the spelling came from, walking back, so that the position ends on the
    // first of them and the new entry starts there.
    for (int i = 0; i < removeCount; ++i) {
      entry.entryPosition -= 1;
      entry.slot(entry.entryPosition) = EntrySlot{};
    }
    entry.slot(entry.entryPosition).hex = entry.suggestedHex;
    if (program.editor.confirmSuggestions) {
      screen.writeLine(entry.suggestedHex);
      screen.writeLine(printedForm(entry.entryPosition));
      entry.pendingKey = program.console.waitKey();
    }
    entry.slot(entry.entryPosition).text = entryText;
    // Two hex digits are one byte: "8140" accepted at position 3 fills slot 3 and moves the
    // position to 5, while slot 4 stays empty as a gap.
    entry.entryPosition += static_cast<int>(entry.suggestedHex.size() / 2);
    return true;
  }

  // The line never holds more than slotLimit - 1 byte places.
  bool fits(const std::string& hex, int removeCount) const {
    // Computes the last place the entry would take. At position 5, removing 2 slots for "8140"
    // ends at 5 - 2 + 2 - 1 = 4.
    return entry.entryPosition - removeCount + static_cast<int>(hex.size() / 2) - 1 <= entry.slotLimit - 1;
  }

  // A spelling never starts at a gap: a place an earlier entry's bytes reach
  // past its own slot.
  bool startsAtGap(int n) const {
    int first = entry.entryPosition - n;
    if (n < 1 || first < 2 || !entry.slot(first).hex.empty() || !entry.slot(first).text.empty()) return false;
    // The nearest filled slot to the left decides. With "8140" in slot 3, place 4 is a gap because
    // 2 bytes reach past a distance of 1, but place 5 is not.
    for (int owner = first - 1; owner >= 1; --owner) {
      const EntrySlot& s = entry.slot(owner);
      if (!s.hex.empty() || !s.text.empty()) return static_cast<int>(s.hex.size() / 2) > first - owner;
    }
    return false;
  }

  // Tries the shortest spelling first, unlike stepB. At position 1 the loop runs once with n = 0,
  // the key alone; further on it starts at 1 and leaves the lone key to stepPair.
  bool stepA(const std::string& k) {
    const TableSet& t = program.tables;
    int passes = entry.entryPosition == 1 ? 0 : std::min(t.multiCount, entry.entryPosition - 1);
    for (int n = entry.entryPosition == 1 ? 0 : 1; n <= passes; ++n) {
      if (startsAtGap(n)) continue;
      std::string candidate = before(n) + k;
      for (int j = 1; j <= std::min(t.multiCount, kMultiEntryCapacity); ++j) {
        if (t.multiEntries[j].text != candidate) continue;
        if (!fits(t.multiEntries[j].hex, n)) continue;
        entry.suggestedHex = t.multiEntries[j].hex;
        // A refused offer does not end the search: later entries and longer spellings are still
        // tried.
        if (offer(t.multiEntries[j].text, n)) return true;
      }
    }
    return false;
  }

  bool stepB(const std::string& k) {
    if (entry.entryPosition < 2) return false;
    const TranslationTable& a = program.tables.active();
    // Goes from the longest spelling down to one slot, so a longer text is offered before a
    // shorter one that ends in the same key.
    for (int s = program.tables.longestTextBound; s >= 1; --s) {
      if (entry.entryPosition - s < 1 || startsAtGap(s)) continue;
      std::string candidate = before(s) + k;
      for (int r = 1; r <= program.tables.singleScanCount; ++r) {
        if (a.singleText[r] != candidate) continue;
        if (!fits(a.singleHex[r], s)) continue;
        entry.suggestedHex = a.singleHex[r];
        entry.suggestionAccepted = false;
        if (offer(a.singleText[r], s)) return true;
      }
    }
    return false;
  }

  // A pair whose text is the key alone, in a later slot, when no single byte has the key.
  bool stepPair(const std::string& k) {
    // At position 1 stepA has already tried the key alone.
    if (entry.entryPosition == 1) return false;
    const TableSet& t = program.tables;
    for (int i = 1; i <= kSingleSlotCount; ++i)
      if (t.active().singleText[i] == k) return false;
    for (int j = 1; j <= std::min(t.multiCount, kMultiEntryCapacity); ++j) {
      if (t.multiEntries[j].text != k || !fits(t.multiEntries[j].hex, 0)) continue;
      entry.suggestedHex = t.multiEntries[j].hex;
      if (offer(t.multiEntries[j].text, 0)) return true;
    }
    return false;
  }

  void lookUp(const std::string& k) {
    const TranslationTable& a = program.tables.active();
    EntrySlot& target = entry.slot(entry.entryPosition);
    bool matched = false;
    // Has no break, so when several slots carry the same text the last one gives the hex.
    for (int i = 1; i <= kSingleSlotCount; ++i) {
      if (a.singleText[i] == k) {
        target.hex = a.singleHex[i];
        matched = true;
      }
    }
    // An extended key's code: a zero, then the scan code (a Shift-JIS character of
    // two bytes may end in the same byte).
    if (!matched && k.size() == 2 && k[0] == '\0') {
      // The digit follows the scan code: 0x3D gives 0x3D - 0x3B + 1 = 3, hence "03". Code 0x44
      // would give 10 and is handled apart as "00".
      auto scan = static_cast<std::uint8_t>(k[1]);
      if (scan >= 0x3B && scan <= 0x43) {
        target.hex = "0" + std::to_string(scan - 0x3B + 1);
        matched = true;
      } else if (scan == 0x44) {
        target.hex = "00";
        matched = true;
      }
    }
    if (!matched && k == "\r") {
      target.hex = a.lineBreakHex1.empty() ? "  " : a.lineBreakHex1;
      matched = true;
    }
    if (matched)
      target.text = k;
    else
      entry.keyNotFound = true;
  }

  // One key, as runTextEntry handles it; true after Esc.
  bool handle(const Key& key) {
    Screen& screen = program.console.screen();
    if (key.isCharacter(0x60) && entry.entryPosition < entry.slotLimit) {
      std::string hex;
      // Takes only digits and capital A to F. Other keys are read and dropped, so the loop ends
      // once two digits are in.
      while (hex.size() < 2) {
        Key d = next();
        if (d.kind == Key::Kind::Character &&
            ((d.code >= '0' && d.code <= '9') || (d.code >= 'A' && d.code <= 'F')))
          hex += static_cast<char>(d.code);
      }
      entry.slot(entry.entryPosition) = EntrySlot{hex, "#"};
      entry.entryPosition += 1;
      drawEntryScreen(program, entry);
      return false;
    }
    if (key.isCharacter('~')) {
      program.editor.confirmSuggestions = !program.editor.confirmSuggestions;
      screen.locate(1, 1);
      screen.writeLine(program.editor.confirmSuggestions ? "Ask:Y" : "Ask:N");
      return false;
    }
    if (key.isCharacter('{') && entry.allow16BitToggle) {
      program.search.search16Bit = !program.search.search16Bit;
      screen.locate(1, 1);
      screen.writeLine(program.search.search16Bit ? "16bit:Y" : "16bit:N");
      return false;
    }
    if (key.isCharacter(0x08)) {
      if (entry.entryPosition != 1) {
        // Steps back over gaps to the slot that holds the bytes, so an entry of several bytes goes
        // as a whole: from position 5 with "8140" in slot 3 it passes slot 4 and clears slot 3.
        do {
          entry.entryPosition -= 1;
        } while (entry.entryPosition > 1 && entry.slot(entry.entryPosition).hex.empty());
        entry.slot(entry.entryPosition) = EntrySlot{};
      }
      drawEntryScreen(program, entry);
      return false;
    }
    // A character the active table's encoding lacks matches nothing.
    const std::optional<std::string> code = key.codeIn(program.tables.active().encoding);
    // Has to be cleared before lookUp, which sets it on a miss but does not reset it on a match.
    entry.keyNotFound = false;
    if (!code) {
      if (entry.entryPosition < entry.slotLimit) reportDroppedKey(program, entry, key, "");
      return key.isCharacter(0x1B);
    }
    const std::string& k = *code;
    // The first search that succeeds ends the chain. They run even on a full line, since replacing
    // slots can still fit where a new one cannot.
    if (stepA(k) || stepB(k) || stepPair(k)) {
      drawEntryScreen(program, entry);
    } else if (entry.entryPosition < entry.slotLimit) {
      lookUp(k);
      if (!entry.keyNotFound) {
        drawEntryScreen(program, entry);
        // Advances after drawing, and by one slot. In the branch above, offer has already moved
        // the position.
        entry.entryPosition += 1;
      } else {
        reportDroppedKey(program, entry, key, k);
      }
    }
    // Esc ends the entry only after it went through the tables like other keys, so a table may
    // hold an entry for it.
    return key.isCharacter(0x1B);
  }
};

}  // namespace vexilor::testing
