// Writing the journal: records appended, the staged writes committed in the
// order of a rollback journal, the cap kept by rewriting the kept tail.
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

void Journal::appendRecord(std::uint8_t type, std::uint64_t entry, std::span<const std::uint8_t> payload, bool sync) {
  const auto header = jf::encodeRecordHeader(static_cast<RecordType>(type), entry, payload.size(),
                                             jf::Checksum::of(payload));
  try {
    file_->writeAt(end_ + 1, header);
    if (!payload.empty()) file_->writeAt(end_ + 1 + static_cast<std::int64_t>(header.size()), payload);
    // Only a journal that outlives the run needs to reach the disk first.
    if (sync && persistent_) file_->flush();
  } catch (const FatalError&) {
    // A half-written record is cut away; the error goes on.
    try {
      file_->truncate(end_);
    } catch (const FatalError&) {
    }
    throw;
  }
  end_ += static_cast<std::int64_t>(header.size() + payload.size());
}

void Journal::prepareAppend(std::int64_t adding) {
  ensureFile();
  std::size_t firstKept = 0;
  if (adding > 0) {
    // The oldest entries go first until the new one fits; one larger than
    // the cap is kept alone (a crash would need it).
    const auto fits = [&](std::size_t k) {
      const std::int64_t kept = k < entries_.size() ? end_ - entries_[k].beginOffset : 0;
      return headerSize_ + kept + adding <= limit_ && entries_.size() - k + 1 <= entryLimit_;
    };
    while (firstKept < entries_.size() && !fits(firstKept)) ++firstKept;
  }
  if (firstKept == 0 && version_ == kJournalVersion) return;
  rewrite(firstKept);
  if (firstKept > 0)
    pendingMessages_.push_back("Journal-Grenze: " + std::to_string(firstKept) +
                               (firstKept == 1 ? utf8ToCp437(" älterer Eintrag verworfen.")
                                               : utf8ToCp437(" ältere Einträge verworfen.")));
}

void Journal::writeSlot(std::int64_t end) {
  const std::uint64_t next = sequence_ + 1;
  file_->writeAt(jf::slotOffset(romName_, next) + 1, jf::encodeSlot(next, end));
  sequence_ = next;
}

// The kept entries into a new file of version 2, which then takes the
// journal's place in one rename: a crash leaves the old journal or the new.
void Journal::rewrite(std::size_t firstKept) {
  auto fresh = BinaryFile::createOwnBeside(path_, kLocation);
  try {
    const std::vector<std::uint8_t> header = jf::encodeFileHeader(romName_);
    fresh->writeAt(1, header);
    const auto newHeaderSize = static_cast<std::int64_t>(header.size());
    std::vector<JournalEntry> kept(entries_.begin() + static_cast<std::ptrdiff_t>(firstKept), entries_.end());
    std::int64_t at = newHeaderSize;
    const auto copyFromJournal = [&](std::int64_t from, std::uint64_t count, jf::Checksum* sum) {
      inPieces(count, buffer_.capacity(), [&](std::uint64_t done, std::size_t piece) {
        file_->readAt(from + static_cast<std::int64_t>(done) + 1, buffer_.first(piece));
        if (sum) sum->add(buffer_.first(piece));
        fresh->writeAt(at + 1, buffer_.first(piece));
        at += static_cast<std::int64_t>(piece);
      });
    };
    if (version_ == kJournalVersion) {
      // The kept tail as it stands: its records are the same bytes.
      if (!kept.empty()) {
        const std::int64_t delta = newHeaderSize - kept.front().beginOffset;
        copyFromJournal(kept.front().beginOffset, static_cast<std::uint64_t>(end_ - kept.front().beginOffset), nullptr);
        for (JournalEntry& e : kept) {
          e.beginOffset += delta;
          for (JournalBlock& b : e.blocks) {
            b.recordOffset += delta;
            if (b.newOffset >= 0) b.newOffset += delta;
          }
          for (std::int64_t& u : e.unchecked) u += delta;
        }
      }
    } else {
      // Version 1: each entry's records written anew, the undos of entries
      // that can be redone after all the others, newest first, as they were made.
      const auto record = [&](RecordType type, std::uint64_t number, std::span<const std::uint8_t> head,
                              std::int64_t from, std::uint64_t count, std::span<const std::uint8_t> tail) {
        // The payload is summed as it is copied; its header, which holds the
        // sum, is written after it (the new file counts only once renamed).
        const std::int64_t headerAt = at;
        at += static_cast<std::int64_t>(jf::kRecordHeaderBytes);
        const std::int64_t start = at;
        jf::Checksum sum;
        sum.add(head);
        fresh->writeAt(at + 1, head);
        at += static_cast<std::int64_t>(head.size());
        copyFromJournal(from, count, &sum);
        sum.add(tail);
        if (!tail.empty()) fresh->writeAt(at + 1, tail);
        at += static_cast<std::int64_t>(tail.size());
        const std::uint64_t length = head.size() + count + tail.size();
        fresh->writeAt(headerAt + 1, jf::encodeRecordHeader(type, number, length, sum.value()));
        return start;
      };
      std::vector<std::uint8_t> newBytes;
      for (JournalEntry& e : kept) {
        const std::int64_t beginAt = at;
        const jf::BeginPayload begin{e.time, static_cast<std::uint8_t>(e.command), e.oldLength, relativeNameOf(e.path),
                                     e.blocks.size()};
        record(RecordType::Begin, e.number, jf::encodeBegin(begin), 0, 0, {});
        e.path = begin.path;
        e.beginOffset = beginAt;
        std::vector<std::int64_t> redoFrom(e.blocks.size(), -1);
        for (std::size_t i = 0; i < e.blocks.size(); ++i) {
          JournalBlock& b = e.blocks[i];
          const bool inBlock = b.newOffset >= 0 && b.newOffset == b.recordOffset + static_cast<std::int64_t>(b.oldCount);
          newBytes.assign(inBlock ? b.newCount : 0, 0);
          if (inBlock) file_->readAt(b.newOffset + 1, newBytes);
          const std::int64_t start = record(RecordType::Block, e.number,
                                            jf::encodeBlockHead({b.position, b.oldCount, b.newCount, inBlock, 0}),
                                            b.recordOffset, b.oldCount, newBytes);
          const std::int64_t oldAt = start + static_cast<std::int64_t>(jf::kBlockHeadBytes);
          if (!inBlock) redoFrom[i] = b.newOffset;
          b.newOffset = inBlock ? oldAt + static_cast<std::int64_t>(b.oldCount) : -1;
          b.recordOffset = oldAt;
        }
        if (e.state == JournalEntryState::Unfinished) continue;
        jf::DonePayload done{e.newLength, e.crcSums ? jf::SumKind::Crc32 : jf::SumKind::Xxh3, {}};
        for (const JournalBlock& b : e.blocks) done.finalSums.push_back(b.finalSum);
        record(RecordType::Done, e.number, jf::encodeDone(done), 0, 0, {});
        for (std::size_t i = 0; i < e.blocks.size(); ++i) {
          JournalBlock& b = e.blocks[i];
          if (redoFrom[i] < 0) continue;
          const std::int64_t start =
              record(RecordType::RedoData, e.number, jf::encodeRedoHead(i), redoFrom[i], b.newCount, {});
          b.newOffset = start + static_cast<std::int64_t>(jf::kRedoHeadBytes);
        }
        if (e.state == JournalEntryState::Dropped) {
          record(RecordType::UndoBegin, e.number, {}, 0, 0, {});
          record(RecordType::UndoDone, e.number, {}, 0, 0, {});
        }
      }
      for (auto e = kept.rbegin(); e != kept.rend(); ++e) {
        if (e->state != JournalEntryState::Undone) continue;
        record(RecordType::UndoBegin, e->number, {}, 0, 0, {});
        record(RecordType::UndoDone, e->number, {}, 0, 0, {});
      }
    }
    // All kept entries are whole: committed.
    fresh->writeAt(jf::slotOffset(romName_, 2) + 1, jf::encodeSlot(2, at));
    fresh->renameOver(path_);
    entries_ = std::move(kept);
    file_ = std::move(fresh);
    version_ = kJournalVersion;
    headerSize_ = newHeaderSize;
    sequence_ = 2;
    end_ = at;
  } catch (const FatalError&) {
    fresh->removeName(fresh->path());
    throw;
  }
}

// --- Staged writes.

struct Journal::Writer::Stretch {
  Position position = 0;
  std::uint64_t count = 0;
  std::uint64_t stageOffset = 0;
  jf::Checksum sum;  // of its new bytes as they came
};

Journal::Writer::Writer(Journal& journal, JournalCommand command, ByteStore& target, const std::string& targetPath)
    : journal_(journal), command_(command), target_(target), targetPath_(targetPath) {}

Journal::Writer::~Writer() {
  if (!through() || committed_ || putBack_ || saved_.empty()) return;
  try {
    putBackThrough();
  } catch (...) {
  }
}

// Whole-or-nothing without a journal needs only the old bytes: each write
// reads out what it covers of the file into the stage, then writes; nothing
// is copied twice, and the new bytes are not kept.
void Journal::Writer::writeThrough(Position position, std::span<const std::uint8_t> bytes) {
  if (oldLength_ < 0) oldLength_ = target_.length();
  try {
    const std::int64_t length = target_.length();
    const auto inside = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(length - (position - 1), 0, static_cast<std::int64_t>(bytes.size())));
    saved_.push_back({position, 0, staged_});
    AlignedBuffer& buffer = journal_.buffer_;
    inPieces(inside, buffer.capacity(), [&](std::uint64_t done, std::size_t piece) {
      target_.readAt(position + static_cast<Position>(done), buffer.first(piece));
      stage(buffer.first(piece));
      saved_.back().count += piece;
    });
    target_.writeAt(position, bytes);
    journal_.phase(JournalPhase::FilePartWritten);
  } catch (const FatalError&) {
    try {
      putBackThrough();
    } catch (const FatalError&) {
    }
    throw;
  }
}

// Newest first, so that writes over each other come back to the first state.
void Journal::Writer::putBackThrough() {
  putBack_ = true;
  AlignedBuffer& buffer = journal_.buffer_;
  for (std::size_t i = saved_.size(); i-- > 0;) {
    const Saved& s = saved_[i];
    inPieces(s.count, buffer.capacity(), [&](std::uint64_t done, std::size_t piece) {
      readStage(s.stageOffset + done, buffer.first(piece));
      target_.writeAt(s.position + static_cast<Position>(done), buffer.first(piece));
    });
  }
  if (oldLength_ >= 0 && target_.length() > oldLength_) target_.truncate(oldLength_);
  target_.flush();
}

std::uint64_t Journal::Writer::commitThrough() {
  try {
    target_.flush();
  } catch (const FatalError&) {
    try {
      putBackThrough();
    } catch (const FatalError&) {
    }
    throw;
  }
  committed_ = true;
  journal_.phase(JournalPhase::FileWritten);
  journal_.phase(JournalPhase::Done);
  return journal_.nextNumber_++;
}

void Journal::Writer::stage(std::span<const std::uint8_t> bytes) {
  if (!scratch_ && staged_ + bytes.size() > kStageInMemory) {
    scratch_ = BinaryFile::scratch(journal_.folder_.empty() ? temporaryFolder()
                                                            : journal_.folder_,
                                   kLocation);
    if (!memory_.empty()) scratch_->writeAt(1, memory_);
    memory_ = {};
  }
  if (scratch_) {
    scratch_->writeAt(static_cast<Position>(staged_) + 1, bytes);
  } else {
    memory_.insert(memory_.end(), bytes.begin(), bytes.end());
  }
  staged_ += bytes.size();
}

void Journal::Writer::readStage(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (scratch_) {
    scratch_->readAt(static_cast<Position>(offset) + 1, out);
  } else {
    std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  }
}

void Journal::Writer::overwriteStage(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (scratch_) {
    scratch_->writeAt(static_cast<Position>(offset) + 1, bytes);
  } else {
    std::copy(bytes.begin(), bytes.end(), memory_.begin() + static_cast<std::ptrdiff_t>(offset));
  }
}

void Journal::Writer::write(Position position, std::span<const std::uint8_t> bytes) {
  if (position <= 0) throw FatalError(fatal::kBadRecordNumber, kLocation);
  if (committed_ || putBack_) throw FatalError(fatal::kAccessError, kLocation);
  if (bytes.empty()) return;
  if (through()) {
    writeThrough(position, bytes);
    return;
  }
  if (stretches_.empty() ||
      stretches_.back().position + static_cast<Position>(stretches_.back().count) != position) {
    Stretch added;
    added.position = position;
    added.stageOffset = staged_;
    stretches_.push_back(std::move(added));
  }
  Stretch& last = stretches_.back();
  stage(bytes);
  last.sum.add(bytes);
  last.count += bytes.size();
}

std::uint64_t Journal::Writer::commit() {
  if (through()) {
    if (committed_ || putBack_) throw FatalError(fatal::kAccessError, kLocation);
    return commitThrough();
  }
  const std::uint64_t number = journal_.commit(*this);
  committed_ = true;
  return number;
}

std::uint64_t Journal::writeWhole(JournalCommand command, ByteStore& target, const std::string& targetPath,
                                  std::span<const WritePiece> pieces) {
  Writer writer(*this, command, target, targetPath);
  for (const WritePiece& piece : pieces) writer.write(piece.position, piece.bytes);
  return writer.commit();
}

// Without a journal that outlives the run, whole-or-nothing needs only the
// stage: each piece of the file is read out before the new bytes go over it
// and kept in the stage where those new bytes were, so a failing write puts
// back what it passed, and nothing is copied to a second file.
std::uint64_t Journal::commitUnjournalled(Writer& writer) {
  ByteStore& target = writer.target_;
  const std::int64_t oldLength = target.length();
  const std::size_t half = buffer_.capacity() / 2;
  struct Done {
    std::size_t stretch;
    std::uint64_t upTo;  // bytes of it swapped
  };
  std::vector<Done> done;
  const auto putBackSwapped = [&] {
    for (std::size_t d = done.size(); d-- > 0;) {
      const Writer::Stretch& s = writer.stretches_[done[d].stretch];
      inPieces(done[d].upTo, half, [&](std::uint64_t at, std::size_t piece) {
        const std::span<std::uint8_t> old(buffer_.data(), piece);
        writer.readStage(s.stageOffset + at, old);
        const auto inside = static_cast<std::size_t>(std::clamp<std::int64_t>(
            oldLength - (s.position - 1 + static_cast<std::int64_t>(at)), 0, static_cast<std::int64_t>(piece)));
        if (inside > 0) target.writeAt(s.position + static_cast<Position>(at), old.first(inside));
      });
    }
    if (target.length() > oldLength) target.truncate(oldLength);
    target.flush();
  };
  try {
    for (std::size_t i = 0; i < writer.stretches_.size(); ++i) {
      const Writer::Stretch& s = writer.stretches_[i];
      done.push_back({i, 0});
      inPieces(s.count, half, [&](std::uint64_t at, std::size_t piece) {
        const std::span<std::uint8_t> fresh(buffer_.data(), piece);
        const std::span<std::uint8_t> old(buffer_.data() + half, piece);
        writer.readStage(s.stageOffset + at, fresh);
        target.readAt(s.position + static_cast<Position>(at), old);
        writer.overwriteStage(s.stageOffset + at, old);
        done.back().upTo = at + piece;
        target.writeAt(s.position + static_cast<Position>(at), fresh);
        phase(JournalPhase::FilePartWritten);
      });
    }
    target.flush();
  } catch (const FatalError&) {
    try {
      putBackSwapped();
    } catch (const FatalError&) {
    }
    throw;
  }
  phase(JournalPhase::FileWritten);
  phase(JournalPhase::Done);
  return nextNumber_++;
}

bool Journal::outsideFolder(const std::string& name) const {
  if (name != ".." && !name.starts_with("../")) return false;
  return std::none_of(admitted_.begin(), admitted_.end(), [&](const Admitted& a) { return a.name == name && a.table; });
}

std::uint64_t Journal::commit(Writer& writer) {
  if (!persistent_) return commitUnjournalled(writer);
  // A journal names nothing outside its folder but a table file of the
  // session: such a write goes whole or nothing, and cannot be undone.
  if (outsideFolder(nameOf(writer.targetPath_))) {
    pendingMessages_.push_back(utf8ToCp437("Außerhalb des ROM-Ordners: nicht rückgängig zu machen."));
    return commitUnjournalled(writer);
  }
  ByteStore& target = writer.target_;
  const std::int64_t oldLength = target.length();
  // What goes into the journal: one block per staged stretch, the old bytes
  // of the file as it is now, the new bytes too when they are small.
  struct Planned {
    jf::BlockHead head;
  };
  std::vector<Planned> planned;
  std::string name = nameOf(writer.targetPath_);
  if (name.size() > jf::kLongestPath) name.resize(jf::kLongestPath);
  std::int64_t adding = static_cast<std::int64_t>(2 * jf::kRecordHeaderBytes + 24 + name.size() + 16 +
                                                  8 * writer.stretches_.size());
  for (const Writer::Stretch& s : writer.stretches_) {
    jf::BlockHead head;
    head.position = s.position;
    head.newCount = s.count;
    head.oldCount = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(oldLength - (s.position - 1), 0, static_cast<std::int64_t>(s.count)));
    head.newKept = s.count <= kKeptNewBytes;
    planned.push_back({head});
    adding += static_cast<std::int64_t>(jf::kRecordHeaderBytes + jf::kBlockHeadBytes + head.oldCount +
                                        (head.newKept ? head.newCount : 0));
  }
  prepareAppend(adding);

  JournalEntry entry;
  entry.number = entries_.empty() ? nextNumber_ : entries_.back().number + 1;
  entry.time = now();
  entry.command = writer.command_;
  entry.path = name;
  entry.oldLength = oldLength;
  entry.newLength = oldLength;
  entry.beginOffset = end_;
  const std::int64_t entryStart = end_;
  const auto cutJournal = [&] {
    try {
      file_->truncate(entryStart);
    } catch (const FatalError&) {
    }
    end_ = entryStart;
  };

  appendRecord(static_cast<std::uint8_t>(RecordType::Begin), entry.number,
               jf::encodeBegin({entry.time, static_cast<std::uint8_t>(entry.command), oldLength, entry.path,
                                writer.stretches_.size()}),
               false);
  phase(JournalPhase::Begun);
  try {
    // The old bytes, streamed from the file through the one buffer.
    std::vector<std::uint8_t> kept;
    for (std::size_t i = 0; i < planned.size(); ++i) {
      const jf::BlockHead& head = planned[i].head;
      const Writer::Stretch& s = writer.stretches_[i];
      kept.resize(head.newKept ? s.count : 0);
      if (head.newKept) writer.readStage(s.stageOffset, kept);
      JournalBlock block;
      block.position = head.position;
      block.oldCount = head.oldCount;
      block.newCount = head.newCount;
      block.recordOffset =
          appendStreamed(RecordType::Block, entry.number, jf::encodeBlockHead(head), target, head.position, head.oldCount, kept);
      if (head.newKept) block.newOffset = block.recordOffset + static_cast<std::int64_t>(head.oldCount);
      block.finalSum = s.sum.value();
      entry.blocks.push_back(block);
    }
    // One flush for the whole entry's old bytes, and for the header's word
    // that everything before this entry is whole.
    writeSlot(entryStart);
    file_->flush();
  } catch (const FatalError&) {
    cutJournal();
    throw;
  }
  entries_.push_back(std::move(entry));
  phase(JournalPhase::OldBytesSaved);
  JournalEntry& written = entries_.back();
  try {
    for (std::size_t i = 0; i < writer.stretches_.size(); ++i) {
      const Writer::Stretch& s = writer.stretches_[i];
      inPieces(s.count, buffer_.capacity(), [&](std::uint64_t done, std::size_t piece) {
        writer.readStage(s.stageOffset + done, buffer_.first(piece));
        target.writeAt(s.position + static_cast<Position>(done), buffer_.first(piece));
        phase(JournalPhase::FilePartWritten);
      });
    }
    target.flush();
  } catch (const FatalError&) {
    // Put back at once; when even that fails, the entry stays for the next start.
    bool back = false;
    try {
      putBack(written, target);
      back = true;
    } catch (const FatalError&) {
    }
    if (back) {
      entries_.pop_back();
      cutJournal();
    }
    throw;
  }
  phase(JournalPhase::FileWritten);
  written.newLength = target.length();
  // What each stretch holds now, which an undo checks the file against: its
  // new bytes, or where a later stretch wrote over it, what the file reads.
  jf::DonePayload done{written.newLength, jf::SumKind::Xxh3, {}};
  for (std::size_t i = 0; i < written.blocks.size(); ++i) {
    JournalBlock& block = written.blocks[i];
    const Position end = block.position + static_cast<Position>(block.newCount);
    const bool overwritten =
        std::any_of(written.blocks.begin() + static_cast<std::ptrdiff_t>(i) + 1, written.blocks.end(),
                    [&](const JournalBlock& later) {
                      return later.position < end &&
                             block.position < later.position + static_cast<Position>(later.newCount);
                    });
    if (overwritten) {
      jf::Checksum sum;
      inPieces(block.newCount, buffer_.capacity(), [&](std::uint64_t d, std::size_t piece) {
        target.readAt(block.position + static_cast<Position>(d), buffer_.first(piece));
        sum.add(buffer_.first(piece));
      });
      block.finalSum = sum.value();
    }
    done.finalSums.push_back(block.finalSum);
  }
  try {
    appendRecord(static_cast<std::uint8_t>(RecordType::Done), written.number, jf::encodeDone(done), true);
  } catch (const FatalError&) {
    // Not marked done: the file is put back, now or at the next start.
    try {
      putBack(written, target);
      entries_.pop_back();
      cutJournal();
    } catch (const FatalError&) {
    }
    throw;
  }
  dropUndone(entries_);
  written.state = JournalEntryState::Done;
  nextNumber_ = written.number + 1;
  phase(JournalPhase::Done);
  return written.number;
}

std::int64_t Journal::appendStreamed(RecordType type, std::uint64_t entry, std::span<const std::uint8_t> head,
                                     ByteStore& from, Position position, std::uint64_t count,
                                     std::span<const std::uint8_t> tail) {
  const std::int64_t recordAt = end_;
  std::int64_t at = recordAt + static_cast<std::int64_t>(jf::kRecordHeaderBytes);
  jf::Checksum sum;
  sum.add(head);
  file_->writeAt(at + 1, head);
  at += static_cast<std::int64_t>(head.size());
  const std::int64_t bytesAt = at;
  inPieces(count, buffer_.capacity(), [&](std::uint64_t done, std::size_t piece) {
    from.readAt(position + static_cast<Position>(done), buffer_.first(piece));
    sum.add(buffer_.first(piece));
    file_->writeAt(at + 1, buffer_.first(piece));
    at += static_cast<std::int64_t>(piece);
  });
  if (!tail.empty()) {
    sum.add(tail);
    file_->writeAt(at + 1, tail);
    at += static_cast<std::int64_t>(tail.size());
  }
  const auto payloadLength = static_cast<std::uint64_t>(at - recordAt) - jf::kRecordHeaderBytes;
  file_->writeAt(recordAt + 1, jf::encodeRecordHeader(type, entry, payloadLength, sum.value()));
  end_ = at;
  return bytesAt;
}

}  // namespace vexilor
