// Random key sequences through the typed-text editor against a random table:
// Backspace, the backquote, "~", "{", function keys and the suggestions' questions
// all come from the fuzzer's bytes. The editor must end, never return more bytes
// than the line has places, and do what the plain scans of the tests do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "program/program.h"
#include "widgets/plain_entry.h"
#include "widgets/text_entry.h"

namespace {

// Input: the table text (a random-length string: a backslash and another byte
// end it), then the keys (0 and a byte make an extended key, any other byte the
// character code page 437 shows for it); choices, the table's encoding among
// them, from the end.
struct EntryCase {
  vexilor::TextEntryOptions options;
  bool confirmSuggestions = false;
  bool search16Bit = false;
  bool tab = false;
  vexilor::TextEncoding encoding = vexilor::TextEncoding::Cp437;
  std::vector<std::uint8_t> table;
  std::vector<std::uint8_t> keys;
};

EntryCase readCase(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  EntryCase c;
  c.options.slotLimit = provider.ConsumeIntegralInRange<int>(2, vexilor::kEntrySlotCount);
  c.options.showGapSlots = provider.ConsumeBool();
  c.options.allow16BitToggle = provider.ConsumeBool();
  c.confirmSuggestions = provider.ConsumeBool();
  c.search16Bit = provider.ConsumeBool();
  c.tab = provider.ConsumeBool();
  c.encoding = provider.PickValueInArray(
      {vexilor::TextEncoding::Cp437, vexilor::TextEncoding::Utf8, vexilor::TextEncoding::ShiftJis});
  c.table = vexilor::fuzz::bytesOf(provider.ConsumeRandomLengthString(4096));
  c.keys = provider.ConsumeRemainingBytes<std::uint8_t>();
  return c;
}

// When the keys run out: "N" declines a question and Esc, right after it, ends the
// line; "0" feeds a raw byte. Whatever the editor is waiting for, it ends.
std::vector<vexilor::Key> endingKeys() {
  return {vexilor::Key::character('N'), vexilor::keys::escape(), vexilor::Key::character('0')};
}

struct Outcome {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> rows;
  std::size_t keysTaken = 0;
  bool confirmSuggestions = false;
  bool search16Bit = false;
  bool operator==(const Outcome&) const = default;
};

Outcome play(const EntryCase& c, const vexilor::TableSet& tables, bool plain) {
  using namespace vexilor;
  fuzz::BytesConsole console(c.keys, endingKeys());
  auto program = std::make_unique<Program>(console);
  program->tables = tables;
  program->editor.confirmSuggestions = c.confirmSuggestions;
  program->search.search16Bit = c.search16Bit;
  Outcome outcome;
  if (plain) {
    TextEntry entry(c.options);
    drawEntryScreen(*program, entry);
    testing::PlainEntry reference{*program, entry};
    while (!reference.handle(nextEntryKey(*program, entry))) {
    }
    outcome.bytes = slotsToBytes(entry);
  } else {
    outcome.bytes = runTextEntry(*program, c.options);
  }
  for (int r = 1; r <= Screen::kRows; ++r) outcome.rows.push_back(console.screen().rowText(r));
  outcome.keysTaken = console.keysTaken();
  outcome.confirmSuggestions = program->editor.confirmSuggestions;
  outcome.search16Bit = program->search.search16Bit;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexilor;
  const EntryCase c = readCase(data, size);
  auto tables = fuzz::loadFromBytes(c.table, nullptr);
  if (c.tab) exchangeTables(*tables);
  // Typed characters are encoded into the active table's encoding before they meet its texts.
  tables->active().encoding = c.encoding;

  const Outcome editor = play(c, *tables, false);
  // The replacement writes what the editor returns: never more than the selection.
  fuzz::check(editor.bytes.size() <= static_cast<std::size_t>(c.options.slotLimit - 1),
              "the editor returned more bytes than the line has places");
  fuzz::check(editor == play(c, *tables, true), "the editor and the plain scans differ");
  return 0;
}
