// Reading a journal's records into its entries, checking what each one means
// where it stands (journal_records.h reads their bytes).
#include "journal/journal.h"

#include <algorithm>
#include <cstring>

#include "console/cp437.h"
#include "console/fatal.h"
#include "journal/journal_detail.h"
#include "journal/journal_records.h"

namespace vexilor {

namespace jf = journal_format;
using jf::RecordType;
using namespace journal_detail;

namespace {

// Builds the entries from the records, checking what each one means.
class EntryBuilder {
 public:
  EntryBuilder(ByteStore& journal, JournalContents& contents, bool checkAll)
      : journal_(journal), contents_(contents), checkAll_(checkAll) {}

  // False when the record does not fit where it stands.
  bool take(const jf::RecordInfo& record) {
    std::vector<JournalEntry>& entries = contents_.entries;
    JournalEntry* entry = nullptr;
    // Begin keeps entry numbers consecutive, so a number minus the first one is the index: with
    // entries 5, 6 and 7, a record for 6 finds index 1. A number outside that range leaves entry
    // null, which the cases other than Begin refuse.
    if (!entries.empty() && record.entry >= entries.front().number && record.entry <= entries.back().number)
      entry = &entries[record.entry - entries.front().number];
    const std::uint32_t version = contents_.version;
    const auto whole = [&] {
      // Version 2 payloads are read against their sums here only when checkAll is set. Without it
      // this answers true unread, and the Block and RedoData cases note the record's offset in the
      // entry's unchecked list instead.
      return checkAll_ || version == jf::kVersion1 ? jf::payloadChecks(journal_, version, record, buffer_) : true;
    };
    switch (record.type) {
      case RecordType::Begin: {
        // The first entry may carry a number from 1 up, and each later one must be exactly one
        // higher. The index lookup above depends on this.
        const bool next = entries.empty() ? record.entry >= 1 : record.entry == entries.back().number + 1;
        // Bounds the length before the payload is read into memory as a whole. The fixed fields of
        // version 2 take 32 bytes, so the longest path still fits under the 64 allowed.
        if (!next || record.payloadLength > 64 + jf::kLongestPath) return false;
        // A new entry may not start while another is unfinished or halfway through an undo or
        // redo.
        if (std::any_of(entries.begin(), entries.end(), pendingWork)) return false;
        if (!jf::payloadChecks(journal_, version, record, buffer_)) return bad(record);
        // The range test comes before the cast below, so a number outside 1 to 5 never becomes a
        // JournalCommand.
        const auto begin = jf::decodeBegin(version, jf::readPayload(journal_, record));
        if (!begin || begin->command < 1 || begin->command > 5) return false;
        JournalEntry added;
        added.number = record.entry;
        added.time = begin->time;
        added.command = static_cast<JournalCommand>(begin->command);
        added.oldLength = begin->oldLength;
        // The old length stands in until the Done record brings the new one.
        added.newLength = begin->oldLength;
        added.path = begin->path;
        added.beginOffset = record.offset;
        added.crcSums = version == jf::kVersion1;
        // Version 1 does not say how many blocks follow. The tests below use the count only when
        // it is not negative.
        if (version != jf::kVersion1) added.announcedBlocks = static_cast<std::int64_t>(begin->blocks);
        entries.push_back(std::move(added));
        return true;
      }
      case RecordType::Block: {
        if (!entry || entry->state != JournalEntryState::Unfinished) return false;
        if (entry->announcedBlocks >= 0 && entry->blocks.size() >= static_cast<std::size_t>(entry->announcedBlocks))
          return false;
        // Reads only the fixed head. The old and new bytes stay in the file and the entry keeps
        // their offsets.
        const auto head = jf::decodeBlockHead(version, jf::readPayload(journal_, record, jf::kBlockHeadBytes),
                                              record.payloadLength);
        // A head that does not decode has two explanations: if the payload also fails its sum, it
        // is reported as a bad checksum, otherwise as malformed.
        if (!head) return whole() ? false : bad(record);
        if (!whole()) return bad(record);
        JournalBlock block;
        // This is where the old bytes start, not the record. For a version 2 record at 100, the
        // payload is at 140 and the old bytes at 172; with 10 of them, kept new bytes start at
        // 182.
        block.recordOffset = record.payloadOffset + static_cast<std::int64_t>(head->headBytes);
        block.position = head->position;
        block.oldCount = head->oldCount;
        block.newCount = head->newCount;
        // A block without its new bytes gets this offset later, from a RedoData record.
        if (head->newKept) block.newOffset = block.recordOffset + static_cast<std::int64_t>(head->oldCount);
        entry->blocks.push_back(block);
        if (!checkAll_ && version != jf::kVersion1) entry->unchecked.push_back(record.offset);
        return true;
      }
      case RecordType::Done: {
        // The entry must have exactly the announced blocks. The length limit is version 2's exact
        // size, 16 bytes and 8 per block, so 40 for three blocks; version 1's smaller sums stay
        // below it.
        if (!entry || entry->state != JournalEntryState::Unfinished ||
            record.payloadLength > 16 + 8 * std::uint64_t{entry->blocks.size()} ||
            (entry->announcedBlocks >= 0 && entry->blocks.size() != static_cast<std::size_t>(entry->announcedBlocks)))
          return false;
        if (!jf::payloadChecks(journal_, version, record, buffer_)) return bad(record);
        const auto done = jf::decodeDone(version, jf::readPayload(journal_, record), entry->blocks.size());
        if (!done) return false;
        entry->newLength = done->newLength;
        // Tells which algorithm made the final sums, since a version 2 journal can hold CRC-32
        // sums too.
        entry->crcSums = done->kind == jf::SumKind::Crc32;
        for (std::size_t b = 0; b < entry->blocks.size(); ++b) entry->blocks[b].finalSum = done->finalSums[b];
        // This waits for Done, not Begin, so entries undone earlier stay Undone while the new one
        // is unfinished.
        dropUndone(entries);
        entry->state = JournalEntryState::Done;
        return true;
      }
      case RecordType::RedoData: {
        // The new bytes have to be saved before UndoBegin, while the entry is still Done.
        if (!entry || entry->state != JournalEntryState::Done) return false;
        const auto index = jf::decodeRedoHead(version, jf::readPayload(journal_, record, jf::kRedoHeadBytes));
        if (!index || *index >= entry->blocks.size()) return whole() ? false : bad(record);
        JournalBlock& block = entry->blocks[*index];
        // The record must hold the whole block: its 8-byte head and newCount bytes, so 108 for a
        // block of 100.
        if (record.payloadLength != jf::kRedoHeadBytes + block.newCount) return whole() ? false : bad(record);
        if (!whole()) return bad(record);
        block.newOffset = record.payloadOffset + static_cast<std::int64_t>(jf::kRedoHeadBytes);
        if (!checkAll_ && version != jf::kVersion1) entry->unchecked.push_back(record.offset);
        return true;
      }
      default: {
        // The two tables are indexed by record type, counted from UndoBegin. RedoBegin (6) gives
        // step 2: from Undone to Redoing. The walker passes only types 1 to 8 and the other four
        // are handled above, so step stays within 0 to 3.
        static constexpr JournalEntryState kFrom[] = {JournalEntryState::Done, JournalEntryState::Undoing,
                                                      JournalEntryState::Undone, JournalEntryState::Redoing};
        static constexpr JournalEntryState kTo[] = {JournalEntryState::Undoing, JournalEntryState::Undone,
                                                    JournalEntryState::Redoing, JournalEntryState::Done};
        const int step = static_cast<int>(record.type) - static_cast<int>(RecordType::UndoBegin);
        if (!entry || record.payloadLength != 0 || entry->state != kFrom[step]) return false;
        // Only the two beginnings look for pending work. At UndoDone or RedoDone the entry itself
        // is pending, and the same test would refuse it.
        if ((record.type == RecordType::UndoBegin || record.type == RecordType::RedoBegin) &&
            std::any_of(entries.begin(), entries.end(), pendingWork))
          return false;
        if (!jf::payloadChecks(journal_, version, record, buffer_)) return bad(record);
        entry->state = kTo[step];
        return true;
      }
    }
  }

  bool damaged() const { return damaged_; }

 private:
  // Returns false so that take can note the damage and refuse the record in one statement. The
  // flag is not reset, as readJournal stops at the first refusal.
  bool bad(const jf::RecordInfo&) {
    damaged_ = true;
    return false;
  }

  ByteStore& journal_;
  JournalContents& contents_;
  bool checkAll_;
  bool damaged_ = false;
  AlignedBuffer buffer_;
};

}  // namespace

// Reads up to the first record that is cut off, damaged or refused, and keeps the entries built
// before it. What stopped the reading goes into problems; a header that cannot be used returns
// without entries.
JournalContents readJournal(ByteStore& journal, bool checkAll) {
  JournalContents contents;
  const jf::HeaderRead header = jf::readFileHeader(journal);
  switch (header.problem) {
    case jf::HeaderProblem::None:
      break;
    case jf::HeaderProblem::Newer:
      contents.newerVersion = true;
      contents.problems.push_back("the journal has version " + std::to_string(header.header.version) +
                                  ", newer than " + std::to_string(kJournalVersion));
      return contents;
    case jf::HeaderProblem::Empty:
      contents.notAJournal = true;
      contents.problems.push_back("the journal is empty");
      return contents;
    case jf::HeaderProblem::NoMagic:
      contents.notAJournal = true;
      contents.problems.push_back("not a journal (no VXJOURNL header)");
      return contents;
    case jf::HeaderProblem::CutOff:
    case jf::HeaderProblem::Damaged:
    case jf::HeaderProblem::BadChecksum:
      contents.notAJournal = true;
      contents.problems.push_back("the journal's header is damaged");
      return contents;
  }
  contents.version = header.header.version;
  contents.romName = header.header.romName;
  contents.headerSize = header.header.size;
  contents.sequence = header.header.sequence;
  contents.committedEnd = header.header.committedEnd;
  // With no records the valid part ends at the header. It moves on only after the builder has
  // taken a record.
  contents.validEnd = header.header.size;
  EntryBuilder builder(journal, contents, checkAll);
  jf::RecordWalker walker(journal, contents.version, header.header.size);
  jf::RecordInfo record;
  for (;;) {
    // Taken before next, which steps over the record it returns; otherwise a refused record would
    // be reported at its successor's offset.
    const std::int64_t offset = walker.offset();
    const auto step = walker.next(record);
    if (step == jf::RecordWalker::Step::End) break;
    const auto problem = [&](const std::string& text) {
      contents.problems.push_back("record at byte " + std::to_string(offset) + ": " + text);
    };
    if (step == jf::RecordWalker::Step::CutOff) {
      contents.cutOff = true;
      problem("cut off");
      break;
    }
    if (step == jf::RecordWalker::Step::Damaged) {
      contents.damagedAt = offset;
      problem("not a record");
      break;
    }
    if (!builder.take(record)) {
      contents.damagedAt = offset;
      problem(builder.damaged() ? "bad checksum" : "out of order or malformed");
      break;
    }
    contents.validEnd = record.end();
  }
  // What the header calls committed was whole once: ending before it is
  // damage (a journal cut back or spoilt), not what a crash leaves.
  if (contents.damagedAt < 0 && contents.validEnd < contents.committedEnd) {
    // If the header commits 500 bytes and the last good record ends at 420, the damage is at 420.
    // Version 1 has no slots, so its committedEnd stays 0 and this does not apply.
    contents.damagedAt = contents.validEnd;
    contents.cutOff = false;
    contents.problems.push_back("record at byte " + std::to_string(contents.validEnd) +
                                ": the journal ends before its committed part does");
  }
  return contents;
}

}  // namespace vexilor
