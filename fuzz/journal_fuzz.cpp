// Any bytes as a journal: the reader never trusts them. Every entry it takes
// is numbered in order, its blocks lie inside the checked part, and what
// follows a problem is never taken; a second reading gives the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/files.h"
#include "fuzz_support.h"
#include "journal/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexilor;
  MemoryStore store(std::vector<std::uint8_t>(data, data + size));
  const JournalContents contents = readJournal(store);
  const auto length = static_cast<std::int64_t>(size);
  fuzz::check(contents.validEnd <= length, "the checked part ends inside the input");
  // A checked part shorter than the input needs at least one problem to explain it.
  fuzz::check(!contents.problems.empty() || contents.validEnd == length, "unread bytes without a problem");
  fuzz::check(!(contents.newerVersion || contents.notAJournal) || contents.entries.empty(),
              "entries taken from a journal that is not read");
  std::uint64_t number = 0;
  int open = 0;
  for (const JournalEntry& entry : contents.entries) {
    // Counted from 1 without gaps: numbers 1, 2, 4 fail at the third entry, where 3 is due, and a
    // repeated number fails too.
    fuzz::check(entry.number == ++number, "entries out of order");
    fuzz::check(entry.beginOffset < contents.validEnd, "an entry past the checked part");
    fuzz::check(entry.oldLength >= 0 && entry.newLength >= 0, "a negative length");
    // The three states share one count, so an Undoing entry beside an Unfinished one fails the
    // check after the loop.
    if (entry.state == JournalEntryState::Unfinished || entry.state == JournalEntryState::Undoing ||
        entry.state == JournalEntryState::Redoing)
      ++open;
    for (const JournalBlock& block : entry.blocks) {
      fuzz::check(block.position >= 1, "a block before the file's start");
      fuzz::check(block.oldCount <= block.newCount, "more old bytes than new ones");
      // Ends are exclusive: a record at 100 with 16 old bytes needs a validEnd of 116 or more.
      fuzz::check(block.recordOffset > entry.beginOffset && block.recordOffset + block.oldCount <= contents.validEnd,
                  "a block outside the checked part");
      // A negative newOffset skips this check; from 0 up, the same bounds hold, with newCount as
      // the length.
      fuzz::check(block.newOffset < 0 || (block.newOffset > entry.beginOffset &&
                                          block.newOffset + block.newCount <= contents.validEnd),
                  "new bytes outside the checked part");
    }
  }
  fuzz::check(open <= 1, "two pieces of unfinished work");
  // Reading the same store again also catches a first reading that changed it so that the end or
  // the number of entries differs.
  const JournalContents again = readJournal(store);
  fuzz::check(again.validEnd == contents.validEnd && again.entries.size() == contents.entries.size(),
              "two readings differ");
  return 0;
}
