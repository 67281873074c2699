// The undo/redo state machine over the journal's records: opening, recovery
// at the start, undo and redo (journal_reader.cpp reads the records,
// journal_writer.cpp writes them, journal_records.h holds their bytes).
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

// The result goes to the console in code page 437, so the names with an umlaut pass through
// utf8ToCp437, while the pure ASCII ones read the same in both encodings. A value outside the
// listed enumerators gives "?".
std::string journalCommandName(JournalCommand command) {
  switch (command) {
    case JournalCommand::Replacement:
      return "Ersetzung";
    case JournalCommand::PresetInsertion:
      return utf8ToCp437("Einfügen");
    case JournalCommand::ManualInsertion:
      return utf8ToCp437("Einfügen in Datei");
    case JournalCommand::Favourite:
      return "Favorit";
    case JournalCommand::BatchInsertion:
      return utf8ToCp437("Stapel-Einfügen");
  }
  return "?";
}

// Plain ASCII words that need no conversion, apart from the German names shown to the user. A
// value outside the enumerators gives "unknown".
std::string journalCommandKey(JournalCommand command) {
  switch (command) {
    case JournalCommand::Replacement:
      return "replacement";
    case JournalCommand::PresetInsertion:
      return "insertion";
    case JournalCommand::ManualInsertion:
      return "insertion-into-file";
    case JournalCommand::Favourite:
      return "favourite";
    case JournalCommand::BatchInsertion:
      return "batch-insertion";
  }
  return "unknown";
}

std::string journalPathOf(const std::string& typed) { return absolutePathOf(typed); }

// Digits, then at most one unit, give a size in bytes: "64M" is 64 << 20 = 67108864, and a bare
// "500" stays 500. Signs, spaces, fractions and other spellings such as "KB" or "kib" give
// nullopt, as does text that does not start with a digit.
std::optional<std::int64_t> parseJournalLimit(const std::string& text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  int shift = 0;
  const std::string unit = text.substr(digits);
  if (unit == "K" || unit == "k" || unit == "KiB") {
    shift = 10;
  } else if (unit == "M" || unit == "m" || unit == "MiB") {
    shift = 20;
  } else if (unit == "G" || unit == "g" || unit == "GiB") {
    shift = 30;
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    // Tested before the multiplication: a value of at most 2^40 times ten plus nine stays below
    // 2^44, so the sum cannot overflow however many digits follow.
    if (value > (std::int64_t{1} << 40)) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  // Keeps the shifted result at or below 2^62. With "G" the largest number accepted is 2^32, since
  // 2^32 << 30 is exactly 2^62.
  if (value > (std::int64_t{1} << (62 - shift))) return std::nullopt;
  return value << shift;
}

// A null file means that the journal does not exist on disk yet, and ensureFile makes it later. An
// empty romPath, as temporary() passes, leaves folder_ empty, and nameOf then hands out no names.
Journal::Journal(std::unique_ptr<BinaryFile> file, std::string path, std::string romPath, bool persistent)
    : file_(std::move(file)), path_(std::move(path)), romPath_(std::move(romPath)), persistent_(persistent) {
  end_ = file_ ? file_->length() : 0;
  if (!romPath_.empty()) {
    folder_ = folderOf(absolutePathOf(path_));
    // The ROM is named as it stands beside the journal (a link by its own name).
    romName_ = fileNameOf(romPath_);
    // The ROM is the first file admitted, so entries naming it can be opened without a call of
    // admit. Where its identity cannot be read, an empty one stands in.
    admitted_.push_back({romName_, romPath_, identityOf(romPath_).value_or(BinaryFile::Identity{})});
  }
  buffer_.reserve(kCopyBytes);
}

// nameOf is called for its side effect of listing the file in admitted_. The table mark is then
// set by identity, and once set it stays: a later call with table false does not clear it.
void Journal::admit(const std::string& file, bool table) {
  (void)nameOf(file);
  const auto identity = identityOf(file);
  for (Admitted& a : admitted_)
    if (identity && a.identity == *identity) a.table = a.table || table;
}

// Files are told apart by identity and not by path, so one file reached by two paths keeps the
// name it got first. The result is empty for an empty path, for a file without a readable identity
// and for a journal without a folder.
std::string Journal::nameOf(const std::string& file) {
  const auto identity = identityOf(file);
  if (file.empty() || folder_.empty() || !identity) return {};
  for (const Admitted& a : admitted_)
    if (a.identity == *identity) return a.name;
  const std::string name = nameRelativeTo(file, folder_);
  admitted_.push_back({name, file, *identity});
  return name;
}

// Relative names come back unchanged. For an absolute one an admitted file with the same absolute
// path lends its name, so that openEntryFile finds it again; otherwise the name is worked out from
// the paths alone.
std::string Journal::relativeNameOf(const std::string& stored) const {
  if (!isAbsolutePath(stored)) return stored;
  for (const Admitted& a : admitted_)
    if (absolutePathOf(a.path) == stored) return a.name;
  return lexicallyRelative(stored, folder_);
}

// Returns the file open for writing, or null with the reason in why, ready to be shown.
std::unique_ptr<BinaryFile> Journal::openEntryFile(const JournalEntry& entry, std::string& why) {
  // Only a file this session opened itself is written, never a name the journal brings.
  const std::string& name = entry.path;
  for (const Admitted& a : admitted_) {
    if (a.name != name) continue;
    std::unique_ptr<BinaryFile> file;
    try {
      // The read-only handle is closed before the file is opened for writing, so the two are not
      // held side by side.
      file = BinaryFile::open(a.path, OpenMode::ReadOnly, kLocation);
      file.reset();
      file = BinaryFile::open(a.path, OpenMode::ReadWrite, kLocation);
    } catch (const FatalError& error) {
      why = cp437MessageName(name) + ": " + error.message();
      return nullptr;
    }
    // The path may lead to another file by now than when it was admitted. Such a file is closed
    // again and the search goes on, ending in the refusal below if nothing else fits.
    if (file->identity() == a.identity) return file;
  }
  why = cp437MessageName(name) + utf8ToCp437(" ist nicht geöffnet");
  return nullptr;
}

// Must run before the first record is written. It does nothing once the journal has content; a
// file that exists but is empty gets its header here, just like a new one.
void Journal::ensureFile() {
  if (file_ && file_->length() > 0) return;
  // Made at the first change, so a session that changes nothing leaves no file.
  const bool made = !file_;
  if (made) file_ = BinaryFile::createOwn(path_, kLocation);
  const std::vector<std::uint8_t> header = jf::encodeFileHeader(romName_);
  try {
    // File positions count from 1 while the journal's offsets count from 0, which is why reads at
    // a stored offset add 1.
    file_->writeAt(1, header);
    file_->flush();
  } catch (const FatalError&) {
    // A journal that could not take its header is no journal; the error goes on.
    if (made) {
      file_->removeName(path_);
      file_.reset();
    }
    throw;
  }
  // Stays false for an empty file that was already there, so the destructor leaves that one in
  // place.
  createdHere_ = createdHere_ || made;
  version_ = kJournalVersion;
  sequence_ = 1;
  headerSize_ = static_cast<std::int64_t>(header.size());
  // The first record follows the header directly, and the destructor takes an end still standing
  // here as a sign that nothing was recorded.
  end_ = headerSize_;
}

Journal::~Journal() {
  // A journal this run made and never wrote an entry into is not left behind.
  if (file_ && persistent_ && createdHere_ && entries_.empty() && end_ == headerSize_) file_->removeName(path_);
}

std::unique_ptr<Journal> Journal::temporary() {
  // Whole-or-nothing needs no file here: the stage keeps the old bytes (commitUnjournalled).
  return std::unique_ptr<Journal>(new Journal(nullptr, "", "", false));
}

std::unique_ptr<Journal> Journal::open(const std::string& romPath, std::vector<std::string>& messages, bool create) {
  JournalOptions options;
  options.create = create;
  return open(romPath, messages, options);
}

// Each return hands back a journal, if need be a temporary one whose undo is off. The checks run
// from cheap to costly: name, version, owner, damage, payloads of entries with pending work, and
// last the recovery, the one part that writes to the ROM or another admitted file.
std::unique_ptr<Journal> Journal::open(const std::string& romPath, std::vector<std::string>& messages,
                                       const JournalOptions& options) {
  const std::string rom = resolveExistingName(romPath);
  const std::string path = resolveExistingName(rom + kJournalSuffix);
  const std::string shownPath = cp437MessageName(fileNameOf(path));
  const auto undoOff = [&](const std::string& why) {
    messages.push_back(undoOffText(why));
    return temporary();
  };
  if (!namesRegularFile(rom)) return temporary();  // opening the ROM will say why
  std::string refusal;
  // Null with a refusal means that something stands there which cannot be used; null without one
  // means that there is no journal yet.
  std::unique_ptr<BinaryFile> file = BinaryFile::openOwn(path, kLocation, refusal);
  if (!file && !refusal.empty()) {
    if (namesFolder(path)) return undoOff("Journal nicht anlegbar");
    return undoOff(shownPath + " " + refusal);
  }
  const auto finish = [&](std::unique_ptr<Journal> journal) {
    journal->limit_ = options.limit;
    journal->entryLimit_ = options.entryLimit;
    // The files must be admitted before the names are converted, because relativeNameOf looks for
    // them in admitted_.
    for (const std::string& f : options.files) journal->admit(f, true);
    // Version 1 named files by absolute paths: from here on, by their names here.
    for (JournalEntry& e : journal->entries_) e.path = journal->relativeNameOf(e.path);
    return journal;
  };
  if (!file) {
    // A caller that does not want a journal made gets a temporary one without any message.
    if (!options.create) return temporary();
    // A trial: the journal can be made here. It is made for real at the first change.
    try {
      auto trial = BinaryFile::createOwn(path, kLocation);
      trial->removeName(path);
    } catch (const FatalError&) {
      return undoOff("Journal nicht anlegbar");
    }
    return finish(std::unique_ptr<Journal>(new Journal(nullptr, path, rom, true)));
  }
  if (file->length() == 0) return finish(std::unique_ptr<Journal>(new Journal(std::move(file), path, rom, true)));
  JournalContents contents = readJournal(*file, false);
  if (contents.newerVersion) return undoOff("Journal hat eine neuere Version");
  if (contents.notAJournal) return undoOff(shownPath + " ist kein Journal");
  auto opened = std::unique_ptr<Journal>(new Journal(std::move(file), path, rom, true));
  // Version 1 recorded the ROM's absolute path, later versions its name beside the journal. So a
  // moved ROM and journal still belong together from the second version on, but not in the first.
  const bool ours = contents.version == jf::kVersion1 ? contents.romName == absolutePathOf(rom)
                                                       : contents.romName == opened->romName_;
  // Asked before the damage is, so a journal of another file is reported as foreign even when it
  // is damaged too.
  if (!ours) return undoOff(utf8ToCp437("Journal gehört zu einer anderen Datei"));
  if (contents.damagedAt >= 0) return undoOff(damagedText(contents.damagedAt));
  if (contents.cutOff) {
    // A record cut off at the end is what a crash leaves: nothing of it reached a file.
    messages.push_back(utf8ToCp437("Journal: abgeschnittener Eintrag nicht übernommen."));
  }
  opened->version_ = contents.version;
  opened->headerSize_ = contents.headerSize;
  opened->sequence_ = contents.sequence;
  opened->entries_ = std::move(contents.entries);
  opened->end_ = contents.validEnd;
  // Numbering goes on after the last entry kept: with entries 5 to 7 the next one is 8. The
  // lookups by number in recover and step rely on there being no gaps.
  opened->nextNumber_ = opened->entries_.empty() ? 1 : opened->entries_.back().number + 1;
  std::unique_ptr<Journal> journal = finish(std::move(opened));
  // Only the entry with work left is read whole now; the others when needed.
  for (const JournalEntry& entry : journal->entries_) {
    if (!pendingWork(entry)) continue;
    if (const auto bad = journal->check(entry)) return undoOff(damagedText(*bad));
  }
  try {
    journal->recover(messages);
  } catch (const FatalError& failure) {
    return undoOff("Journal nicht anwendbar (" + failure.message() + ")");
  }
  return journal;
}

// Gives the offset of the first record that fails, or nullopt when all are whole. After a failure
// the list stays as it was, so the next call tests and refuses again.
std::optional<std::int64_t> Journal::check(const JournalEntry& entry) {
  if (entry.unchecked.empty() || !file_) return std::nullopt;
  for (const std::int64_t offset : entry.unchecked) {
    // A new walker for each offset, since the records of one entry need not follow each other in
    // the file.
    jf::RecordWalker walker(*file_, version_, offset);
    jf::RecordInfo record;
    if (walker.next(record) != jf::RecordWalker::Step::Record || !jf::payloadChecks(*file_, version_, record, buffer_))
      return offset;
  }
  // Once whole, always whole for this run: the file is this session's to change.
  for (JournalEntry& e : entries_)
    if (&e == &entry) e.unchecked.clear();
  return std::nullopt;
}

// Settles the work a stopped run left behind. An unfinished change is taken back or dropped, a
// stopped undo or redo is carried through to its end. The first such entry ends the loop, and
// removing it with pop_back relies on an unfinished entry being the last in the list.
void Journal::recover(std::vector<std::string>& messages) {
  for (JournalEntry& entry : entries_) {
    if (!pendingWork(entry)) continue;
    std::string why;
    std::unique_ptr<BinaryFile> target = openEntryFile(entry, why);
    // Thrown so that open() turns undo off and shows the reason, leaving the journal as it is.
    if (!target) throw FatalError("Eintrag " + std::to_string(entry.number) + ": " + why, kLocation);
    // A negative announcedBlocks means that no number is known, and the entry then takes the path
    // below. With 3 announced and 2 present it is dropped here without a write to the target.
    if (entry.state == JournalEntryState::Unfinished && entry.announcedBlocks >= 0 &&
        entry.blocks.size() < static_cast<std::size_t>(entry.announcedBlocks)) {
      // Not every old byte was journalled, so nothing was flushed and no byte
      // of the file written: the entry is dropped as it stands.
      if (!messages.empty() && messages.back() == utf8ToCp437("Journal: abgeschnittener Eintrag nicht übernommen.")) {
      } else {
        messages.push_back(utf8ToCp437("Journal: abgeschnittener Eintrag nicht übernommen."));
      }
      // Only the end is moved back here; the file itself is cut after the loop.
      end_ = entry.beginOffset;
      entries_.pop_back();
      break;
    }
    if (entry.state == JournalEntryState::Unfinished) {
      // The greatest length the stopped change can have given the file. A block at position 101
      // with 20 new bytes reaches 100 + 20 = 120.
      Position reach = entry.oldLength;
      for (const JournalBlock& b : entry.blocks)
        reach = std::max<Position>(reach, b.position - 1 + static_cast<Position>(b.newCount));
      const std::int64_t length = target->length();
      // A length outside this range cannot come from the stopped change, so the file was altered
      // by something else and the old bytes must not be written over it.
      if (length < entry.oldLength || length > reach)
        throw FatalError(cp437MessageName(entry.path) + " hat eine andere " + utf8ToCp437("Länge"), cp437MessageName(entry.path));
      // putBack flushes the target before the entry is cut from the journal after the loop. Cut
      // the other way round, a crash in between would lose the only copy of the old bytes.
      putBack(entry, *target);
      // An entry that stopped before its first block changed nothing worth a word.
      if (!entry.blocks.empty()) messages.push_back(utf8ToCp437("Abgebrochen, zurückgenommen: ") + describe(entry));
      end_ = entry.beginOffset;
      entries_.pop_back();
      break;
    }
    const bool undoing = entry.state == JournalEntryState::Undoing;
    // The step is repeated from its first block, however far it got: the bytes come from the
    // journal, so writing them twice gives the same file.
    if (undoing) {
      putBack(entry, *target);
    } else {
      putForward(entry, *target);
    }
    // Removes whatever follows the last whole record, so that the closing record joins on to it
    // without a gap.
    file_->truncate(end_);
    prepareAppend(0);
    // The entry may have moved in a rewrite: find it again by number.
    JournalEntry& again = entries_[entry.number - entries_.front().number];
    appendRecord(static_cast<std::uint8_t>(undoing ? RecordType::UndoDone : RecordType::RedoDone), again.number, {},
                 true);
    again.state = undoing ? JournalEntryState::Undone : JournalEntryState::Done;
    messages.push_back(std::string(undoing ? utf8ToCp437("Rückgängig beendet: ") : "Wiederherstellen beendet: ") +
                       describe(again) + ".");
    break;
  }
  // Reached without pending work too, and then it removes a record cut off at the end.
  if (file_ && file_->length() != end_) {
    file_->truncate(end_);
    file_->flush();
  }
}

// --- Undo and redo.

std::vector<std::uint8_t> Journal::blockBytes(const JournalEntry& entry, std::size_t block, bool newBytes,
                                              std::size_t limit) {
  // An empty result stands for a block that does not exist, for a block without bytes and for new
  // bytes that can no longer be had.
  if (block >= entry.blocks.size() || !file_) return {};
  const JournalBlock& b = entry.blocks[block];
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(limit, newBytes ? b.newCount : b.oldCount));
  std::vector<std::uint8_t> bytes(count);
  if (count == 0) return bytes;
  if (!newBytes || b.newOffset >= 0) {
    file_->readAt((newBytes ? b.newOffset : b.recordOffset) + 1, bytes);
    return bytes;
  }
  // Without a copy in the journal the new bytes exist only in the changed file itself, and only
  // while the change is in force. The whole block is checked against its sum first, even if limit
  // asks for just a few bytes.
  if (entry.state != JournalEntryState::Done) return {};
  std::string why;
  try {
    std::unique_ptr<BinaryFile> target = openEntryFile(entry, why);
    if (!target || !holdsFinalBytes(entry, b, *target)) return {};
    target->readAt(b.position, bytes);
  } catch (const FatalError&) {
    return {};
  }
  return bytes;
}

// Sums the block's range in the target, piece by piece, with the kind of checksum the entry was
// recorded with. It overwrites buffer_, so a caller must not keep anything there across the call.
bool Journal::holdsFinalBytes(const JournalEntry& entry, const JournalBlock& block, ByteStore& target) {
  if (entry.crcSums) {
    std::uint32_t crc = 0;
    inPieces(block.newCount, buffer_.capacity(), [&](std::uint64_t done, std::size_t piece) {
      target.readAt(block.position + static_cast<Position>(done), buffer_.first(piece));
      crc = jf::crc32Of(buffer_.first(piece), crc);
    });
    return crc == block.finalSum;
  }
  jf::Checksum sum;
  inPieces(block.newCount, buffer_.capacity(), [&](std::uint64_t done, std::size_t piece) {
    target.readAt(block.position + static_cast<Position>(done), buffer_.first(piece));
    sum.add(buffer_.first(piece));
  });
  return sum.value() == block.finalSum;
}

// Copies the new bytes from the target into the journal, where a later redo finds them. It has to
// run before putBack overwrites them. Blocks that already have a copy are passed over, so undoing
// again after a redo adds nothing.
void Journal::keepNewBytes(JournalEntry& entry, ByteStore& target) {
  for (std::size_t i = 0; i < entry.blocks.size(); ++i) {
    JournalBlock& block = entry.blocks[i];
    if (block.newOffset >= 0) continue;
    block.newOffset = appendStreamed(RecordType::RedoData, entry.number, jf::encodeRedoHead(i), target, block.position,
                                     block.newCount, {});
  }
}

// Runs from the last block to the first. Where two blocks cover the same position, the earlier
// block's old byte is written last and stays: if block 0 turned A into B and block 1 turned B into
// C, the file gets B and then A.
void Journal::putBack(const JournalEntry& entry, ByteStore& target) {
  for (std::size_t i = entry.blocks.size(); i-- > 0;) {
    const JournalBlock& b = entry.blocks[i];
    inPieces(b.oldCount, buffer_.capacity(), [&](std::uint64_t done, std::size_t piece) {
      file_->readAt(b.recordOffset + static_cast<std::int64_t>(done) + 1, buffer_.first(piece));
      target.writeAt(b.position + static_cast<Position>(done), buffer_.first(piece));
      phase(JournalPhase::FilePartWritten);
    });
  }
  // Takes off what the change had added at the end.
  if (target.length() > entry.oldLength) target.truncate(entry.oldLength);
  target.flush();
}

void Journal::putForward(const JournalEntry& entry, ByteStore& target) {
  for (const JournalBlock& b : entry.blocks) {
    // step() has mismatch refuse this case beforehand; during recovery the error makes open() turn
    // undo off.
    if (b.newOffset < 0) throw FatalError(fatal::kAccessError, kLocation);
    inPieces(b.newCount, buffer_.capacity(), [&](std::uint64_t done, std::size_t piece) {
      file_->readAt(b.newOffset + static_cast<std::int64_t>(done) + 1, buffer_.first(piece));
      target.writeAt(b.position + static_cast<Position>(done), buffer_.first(piece));
      phase(JournalPhase::FilePartWritten);
    });
  }
  target.flush();
}

// Tells why the file is not in the state the step starts from, or nullopt if it is. An undo
// expects the changed file and compares sums, a redo expects the old one and compares bytes. Only
// the length and the ranges of the blocks are looked at.
std::optional<std::string> Journal::mismatch(const JournalEntry& entry, ByteStore& target, bool expectNew) {
  const std::string changed = cp437MessageName(entry.path) + " wurde seitdem " + utf8ToCp437("verändert.");
  if (target.length() != (expectNew ? entry.newLength : entry.oldLength)) return changed;
  if (expectNew) {
    for (const JournalBlock& block : entry.blocks)
      if (!holdsFinalBytes(entry, block, target)) return changed;
    return std::nullopt;
  }
  if (std::any_of(entry.blocks.begin(), entry.blocks.end(), [](const JournalBlock& b) { return b.newOffset < 0; }))
    return utf8ToCp437("Die neuen Bytes fehlen im Journal.");
  // The old bytes against the file, half the buffer each.
  const std::size_t half = buffer_.capacity() / 2;
  for (std::size_t i = 0; i < entry.blocks.size(); ++i) {
    const JournalBlock& b = entry.blocks[i];
    for (std::uint64_t done = 0; done < b.oldCount;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(b.oldCount - done, half));
      const std::span<std::uint8_t> wanted(buffer_.data(), piece);
      const std::span<std::uint8_t> current(buffer_.data() + half, piece);
      file_->readAt(b.recordOffset + static_cast<std::int64_t>(done) + 1, wanted);
      target.readAt(b.position + static_cast<Position>(done), current);
      for (std::size_t k = 0; k < piece; ++k) {
        const Position at = b.position + static_cast<Position>(done + k);
        // A block's old bytes can lie past the old end, where an earlier block had already
        // lengthened the file. The old file has nothing there to compare.
        if (at > entry.oldLength) break;
        // Where blocks overlap, putBack leaves the earliest block's old byte, so the old byte of a
        // later block need not be what the file holds now. Only the block that decidesOld picks
        // for the position counts.
        if (current[k] != wanted[k] && decidesOld(entry.blocks, i, at)) return changed;
      }
      done += piece;
    }
  }
  return std::nullopt;
}

// Undo takes the latest entry in force, redo the earliest one undone. With 1 done and 2 and 3
// undone, undo picks 1 and redo picks 2, so changes come back in the order they were made. Null
// when there is none.
JournalEntry* Journal::nextStep(bool undoing) {
  const auto wanted = undoing ? JournalEntryState::Done : JournalEntryState::Undone;
  const auto is = [&](const JournalEntry& e) { return e.state == wanted; };
  if (undoing) {
    auto found = std::find_if(entries_.rbegin(), entries_.rend(), is);
    return found == entries_.rend() ? nullptr : &*found;
  }
  auto found = std::find_if(entries_.begin(), entries_.end(), is);
  return found == entries_.end() ? nullptr : &*found;
}

// All refusals come before the first write, with done left false and the reason in message. From
// prepareAppend on, the order of records and file writes lets recover finish the step after a
// crash at any point.
Journal::StepResult Journal::step(bool undoing) {
  StepResult result;
  const std::string verb = undoing ? utf8ToCp437("Rückgängig") : std::string("Wiederherstellen");
  if (!persistent_) {
    result.message = "Kein Journal: " + verb + " ist aus.";
    return result;
  }
  JournalEntry* entry = nextStep(undoing);
  if (!entry) {
    result.message = undoing ? "Nichts mehr " + utf8ToCp437("rückgängig zu machen.") : "Nichts wiederherzustellen.";
    return result;
  }
  // Set before the checks, so a refused step also tells which entry it concerns.
  result.entry = entry;
  if (const auto bad = check(*entry)) {
    result.message = verb + " abgelehnt: " + damagedText(*bad) + ".";
    return result;
  }
  std::string why;
  std::unique_ptr<BinaryFile> target;
  try {
    target = openEntryFile(*entry, why);
  } catch (const FatalError& error) {
    why = cp437MessageName(entry->path) + ": " + error.message();
  }
  if (!target) {
    result.message = verb + " abgelehnt: " + why + ".";
    return result;
  }
  if (auto mismatched = mismatch(*entry, *target, undoing)) {
    result.message = verb + " abgelehnt: " + *mismatched;
    return result;
  }
  const std::uint64_t number = entry->number;
  prepareAppend(0);
  // prepareAppend can rewrite the journal and move the entries, so the old pointer is not used
  // again. With entries starting at number 5, number 7 is at index 2.
  entry = &entries_[number - entries_.front().number];
  result.entry = entry;
  // Everything before this step's records has reached the disk.
  writeSlot(end_);
  if (undoing) keepNewBytes(*entry, *target);
  // Written before the target is touched: from this record recover knows that the step has to be
  // completed.
  appendRecord(static_cast<std::uint8_t>(undoing ? RecordType::UndoBegin : RecordType::RedoBegin), entry->number, {},
               true);
  entry->state = undoing ? JournalEntryState::Undoing : JournalEntryState::Redoing;
  phase(JournalPhase::Begun);
  if (undoing) {
    putBack(*entry, *target);
  } else {
    putForward(*entry, *target);
  }
  phase(JournalPhase::FileWritten);
  // Follows the flush at the end of putBack or putForward. A crash before this record merely makes
  // recover repeat the step.
  appendRecord(static_cast<std::uint8_t>(undoing ? RecordType::UndoDone : RecordType::RedoDone), entry->number, {},
               true);
  entry->state = undoing ? JournalEntryState::Undone : JournalEntryState::Done;
  result.done = true;
  result.message = (undoing ? utf8ToCp437("Rückgängig: ") : std::string("Wiederhergestellt: ")) + describe(*entry);
  return result;
}

}  // namespace vexilor
