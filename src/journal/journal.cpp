// The undo/redo state machine over the journal's records (journal_records.h
// reads and writes their bytes).
#include "journal/journal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "console/cp437.h"
#include "console/fatal.h"
#include "console/number_form.h"
#include "journal/journal_records.h"

namespace vexilor {

namespace jf = journal_format;
using jf::RecordType;

namespace {

constexpr const char* kLocation = "journal";
// Every copy between the journal, the stage and the file goes through one
// page-aligned buffer of this size.
constexpr std::size_t kCopyBytes = std::size_t{8} << 20;
// A stage up to this size stays in memory; a larger one goes to a scratch file.
constexpr std::size_t kStageInMemory = std::size_t{1} << 20;

std::string addressAndLength(const JournalEntry& entry) {
  const std::int64_t length = entry.length();
  return "bei " + hexForm(static_cast<std::uint64_t>(entry.address())) + "h (" + std::to_string(length) +
         (length == 1 ? " Byte)" : " Bytes)");
}

std::string describe(const JournalEntry& entry) {
  return journalCommandName(entry.command) + " " + addressAndLength(entry);
}

// A name from the journal as a message may show it: no control bytes.
std::string shownName(const std::string& name) {
  std::string out = utf8ToCp437(name);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string undoOffText(const std::string& why) { return why + ": " + utf8ToCp437("Rückgängig ist aus."); }

std::string damagedText(std::int64_t offset) {
  return utf8ToCp437("Journal ist beschädigt (Byte ") + std::to_string(offset) + ")";
}

// Calls each(offset, count) for the pieces of at most `piece` bytes that make up `total`.
template <typename Each>
void inPieces(std::uint64_t total, std::size_t piece, Each each) {
  for (std::uint64_t done = 0; done < total;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(total - done, piece));
    each(done, count);
    done += count;
  }
}

// The state a file stood in before an entry is, byte by byte, the old bytes
// of the first block that covers the byte: block i decides the bytes that no
// earlier block covers.
bool decidesOld(const std::vector<JournalBlock>& blocks, std::size_t i, Position position) {
  for (std::size_t j = 0; j < i; ++j)
    if (position >= blocks[j].position && position < blocks[j].position + static_cast<Position>(blocks[j].newCount))
      return false;
  return true;
}

// A change finished after undos ends their redo.
void dropUndone(std::vector<JournalEntry>& entries) {
  for (JournalEntry& e : entries)
    if (e.state == JournalEntryState::Undone) e.state = JournalEntryState::Dropped;
}

bool pendingWork(const JournalEntry& e) {
  return e.state == JournalEntryState::Unfinished || e.state == JournalEntryState::Undoing ||
         e.state == JournalEntryState::Redoing;
}

// Builds the entries from the records, checking what each one means.
class EntryBuilder {
 public:
  EntryBuilder(ByteStore& journal, JournalContents& contents, bool checkAll)
      : journal_(journal), contents_(contents), checkAll_(checkAll) {}

  // False when the record does not fit where it stands.
  bool take(const jf::RecordInfo& record) {
    std::vector<JournalEntry>& entries = contents_.entries;
    JournalEntry* entry = nullptr;
    if (!entries.empty() && record.entry >= entries.front().number && record.entry <= entries.back().number)
      entry = &entries[record.entry - entries.front().number];
    const std::uint32_t version = contents_.version;
    const auto whole = [&] {
      return checkAll_ || version == jf::kVersion1 ? jf::payloadChecks(journal_, version, record, buffer_) : true;
    };
    switch (record.type) {
      case RecordType::Begin: {
        const bool next = entries.empty() ? record.entry >= 1 : record.entry == entries.back().number + 1;
        if (!next || record.payloadLength > 64 + jf::kLongestPath) return false;
        if (std::any_of(entries.begin(), entries.end(), pendingWork)) return false;
        if (!jf::payloadChecks(journal_, version, record, buffer_)) return bad(record);
        const auto begin = jf::decodeBegin(version, jf::readPayload(journal_, record));
        if (!begin || begin->command < 1 || begin->command > 5) return false;
        JournalEntry added;
        added.number = record.entry;
        added.time = begin->time;
        added.command = static_cast<JournalCommand>(begin->command);
        added.oldLength = begin->oldLength;
        added.newLength = begin->oldLength;
        added.path = begin->path;
        added.beginOffset = record.offset;
        added.crcSums = version == jf::kVersion1;
        if (version != jf::kVersion1) added.announcedBlocks = static_cast<std::int64_t>(begin->blocks);
        entries.push_back(std::move(added));
        return true;
      }
      case RecordType::Block: {
        if (!entry || entry->state != JournalEntryState::Unfinished) return false;
        if (entry->announcedBlocks >= 0 && entry->blocks.size() >= static_cast<std::size_t>(entry->announcedBlocks))
          return false;
        const auto head = jf::decodeBlockHead(version, jf::readPayload(journal_, record, jf::kBlockHeadBytes),
                                              record.payloadLength);
        if (!head) return whole() ? false : bad(record);
        if (!whole()) return bad(record);
        JournalBlock block;
        block.recordOffset = record.payloadOffset + static_cast<std::int64_t>(head->headBytes);
        block.position = head->position;
        block.oldCount = head->oldCount;
        block.newCount = head->newCount;
        if (head->newKept) block.newOffset = block.recordOffset + static_cast<std::int64_t>(head->oldCount);
        entry->blocks.push_back(block);
        if (!checkAll_ && version != jf::kVersion1) entry->unchecked.push_back(record.offset);
        return true;
      }
      case RecordType::Done: {
        if (!entry || entry->state != JournalEntryState::Unfinished ||
            record.payloadLength > 16 + 8 * std::uint64_t{entry->blocks.size()} ||
            (entry->announcedBlocks >= 0 && entry->blocks.size() != static_cast<std::size_t>(entry->announcedBlocks)))
          return false;
        if (!jf::payloadChecks(journal_, version, record, buffer_)) return bad(record);
        const auto done = jf::decodeDone(version, jf::readPayload(journal_, record), entry->blocks.size());
        if (!done) return false;
        entry->newLength = done->newLength;
        entry->crcSums = done->kind == jf::SumKind::Crc32;
        for (std::size_t b = 0; b < entry->blocks.size(); ++b) entry->blocks[b].finalSum = done->finalSums[b];
        dropUndone(entries);
        entry->state = JournalEntryState::Done;
        return true;
      }
      case RecordType::RedoData: {
        if (!entry || entry->state != JournalEntryState::Done) return false;
        const auto index = jf::decodeRedoHead(version, jf::readPayload(journal_, record, jf::kRedoHeadBytes));
        if (!index || *index >= entry->blocks.size()) return whole() ? false : bad(record);
        JournalBlock& block = entry->blocks[*index];
        if (record.payloadLength != jf::kRedoHeadBytes + block.newCount) return whole() ? false : bad(record);
        if (!whole()) return bad(record);
        block.newOffset = record.payloadOffset + static_cast<std::int64_t>(jf::kRedoHeadBytes);
        if (!checkAll_ && version != jf::kVersion1) entry->unchecked.push_back(record.offset);
        return true;
      }
      default: {
        static constexpr JournalEntryState kFrom[] = {JournalEntryState::Done, JournalEntryState::Undoing,
                                                      JournalEntryState::Undone, JournalEntryState::Redoing};
        static constexpr JournalEntryState kTo[] = {JournalEntryState::Undoing, JournalEntryState::Undone,
                                                    JournalEntryState::Redoing, JournalEntryState::Done};
        const int step = static_cast<int>(record.type) - static_cast<int>(RecordType::UndoBegin);
        if (!entry || record.payloadLength != 0 || entry->state != kFrom[step]) return false;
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
    if (value > (std::int64_t{1} << 40)) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  if (value > (std::int64_t{1} << (62 - shift))) return std::nullopt;
  return value << shift;
}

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
  contents.validEnd = header.header.size;
  EntryBuilder builder(journal, contents, checkAll);
  jf::RecordWalker walker(journal, contents.version, header.header.size);
  jf::RecordInfo record;
  for (;;) {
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
    contents.damagedAt = contents.validEnd;
    contents.cutOff = false;
    contents.problems.push_back("record at byte " + std::to_string(contents.validEnd) +
                                ": the journal ends before its committed part does");
  }
  return contents;
}

Journal::Journal(std::unique_ptr<BinaryFile> file, std::string path, std::string romPath, bool persistent)
    : file_(std::move(file)), path_(std::move(path)), romPath_(std::move(romPath)), persistent_(persistent) {
  end_ = file_ ? file_->length() : 0;
  if (!romPath_.empty()) {
    folder_ = folderOf(absolutePathOf(path_));
    // The ROM is named as it stands beside the journal (a link by its own name).
    romName_ = std::filesystem::path(romPath_).filename().string();
    admitted_.push_back({romName_, romPath_, identityOf(romPath_).value_or(BinaryFile::Identity{})});
  }
  buffer_.reserve(kCopyBytes);
}

void Journal::admit(const std::string& file, bool table) {
  (void)nameOf(file);
  const auto identity = identityOf(file);
  for (Admitted& a : admitted_)
    if (identity && a.identity == *identity) a.table = a.table || table;
}

std::string Journal::nameOf(const std::string& file) {
  const auto identity = identityOf(file);
  if (file.empty() || folder_.empty() || !identity) return {};
  for (const Admitted& a : admitted_)
    if (a.identity == *identity) return a.name;
  const std::string name = nameRelativeTo(file, folder_);
  admitted_.push_back({name, file, *identity});
  return name;
}

std::string Journal::relativeNameOf(const std::string& stored) const {
  if (!std::filesystem::path(stored).is_absolute()) return stored;
  for (const Admitted& a : admitted_)
    if (absolutePathOf(a.path) == stored) return a.name;
  return std::filesystem::path(stored).lexically_relative(folder_).string();
}

std::unique_ptr<BinaryFile> Journal::openEntryFile(const JournalEntry& entry, std::string& why) {
  // Only a file this session opened itself is written, never a name the journal brings.
  const std::string& name = entry.path;
  for (const Admitted& a : admitted_) {
    if (a.name != name) continue;
    std::unique_ptr<BinaryFile> file;
    try {
      file = BinaryFile::open(a.path, OpenMode::ReadOnly, kLocation);
      file.reset();
      file = BinaryFile::open(a.path, OpenMode::ReadWrite, kLocation);
    } catch (const FatalError& error) {
      why = shownName(name) + ": " + error.message();
      return nullptr;
    }
    if (file->identity() == a.identity) return file;
  }
  why = shownName(name) + utf8ToCp437(" ist nicht geöffnet");
  return nullptr;
}

void Journal::ensureFile() {
  if (file_ && file_->length() > 0) return;
  // Made at the first change, so a session that changes nothing leaves no file.
  const bool made = !file_;
  if (made) file_ = BinaryFile::createOwn(path_, kLocation);
  const std::vector<std::uint8_t> header = jf::encodeFileHeader(romName_);
  try {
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
  createdHere_ = createdHere_ || made;
  version_ = kJournalVersion;
  sequence_ = 1;
  headerSize_ = static_cast<std::int64_t>(header.size());
  end_ = headerSize_;
}

Journal::~Journal() {
  // A journal this run made and never wrote an entry into is not left behind.
  if (file_ && persistent_ && createdHere_ && entries_.empty() && end_ == headerSize_) file_->removeName(path_);
}

std::unique_ptr<Journal> Journal::temporary() {
  auto file = BinaryFile::scratch(std::filesystem::temp_directory_path().string(), kLocation);
  const std::vector<std::uint8_t> header = jf::encodeFileHeader("");
  file->writeAt(1, header);
  auto journal = std::unique_ptr<Journal>(new Journal(std::move(file), "", "", false));
  journal->headerSize_ = static_cast<std::int64_t>(header.size());
  return journal;
}

std::unique_ptr<Journal> Journal::open(const std::string& romPath, std::vector<std::string>& messages, bool create) {
  JournalOptions options;
  options.create = create;
  return open(romPath, messages, options);
}

std::unique_ptr<Journal> Journal::open(const std::string& romPath, std::vector<std::string>& messages,
                                       const JournalOptions& options) {
  const std::string rom = resolveExistingName(romPath);
  const std::string path = resolveExistingName(rom + kJournalSuffix);
  const std::string shownPath = shownName(std::filesystem::path(path).filename().string());
  const auto undoOff = [&](const std::string& why) {
    messages.push_back(undoOffText(why));
    return temporary();
  };
  if (!namesRegularFile(rom)) return temporary();  // opening the ROM will say why
  std::string refusal;
  std::unique_ptr<BinaryFile> file = BinaryFile::openOwn(path, kLocation, refusal);
  if (!file && !refusal.empty()) {
    if (namesFolder(path)) return undoOff("Journal nicht anlegbar");
    return undoOff(shownPath + " " + refusal);
  }
  const auto finish = [&](std::unique_ptr<Journal> journal) {
    journal->limit_ = options.limit;
    journal->entryLimit_ = options.entryLimit;
    for (const std::string& f : options.files) journal->admit(f, true);
    // Version 1 named files by absolute paths: from here on, by their names here.
    for (JournalEntry& e : journal->entries_) e.path = journal->relativeNameOf(e.path);
    return journal;
  };
  if (!file) {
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
  const bool ours = contents.version == jf::kVersion1 ? contents.romName == absolutePathOf(rom)
                                                       : contents.romName == opened->romName_;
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

std::optional<std::int64_t> Journal::check(const JournalEntry& entry) {
  if (entry.unchecked.empty() || !file_) return std::nullopt;
  for (const std::int64_t offset : entry.unchecked) {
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

void Journal::recover(std::vector<std::string>& messages) {
  for (JournalEntry& entry : entries_) {
    if (!pendingWork(entry)) continue;
    std::string why;
    std::unique_ptr<BinaryFile> target = openEntryFile(entry, why);
    if (!target) throw FatalError("Eintrag " + std::to_string(entry.number) + ": " + why, kLocation);
    if (entry.state == JournalEntryState::Unfinished && entry.announcedBlocks >= 0 &&
        entry.blocks.size() < static_cast<std::size_t>(entry.announcedBlocks)) {
      // Not every old byte was journalled, so nothing was flushed and no byte
      // of the file written: the entry is dropped as it stands.
      if (!messages.empty() && messages.back() == utf8ToCp437("Journal: abgeschnittener Eintrag nicht übernommen.")) {
      } else {
        messages.push_back(utf8ToCp437("Journal: abgeschnittener Eintrag nicht übernommen."));
      }
      end_ = entry.beginOffset;
      entries_.pop_back();
      break;
    }
    if (entry.state == JournalEntryState::Unfinished) {
      Position reach = entry.oldLength;
      for (const JournalBlock& b : entry.blocks)
        reach = std::max<Position>(reach, b.position - 1 + static_cast<Position>(b.newCount));
      const std::int64_t length = target->length();
      if (length < entry.oldLength || length > reach)
        throw FatalError(shownName(entry.path) + " hat eine andere " + utf8ToCp437("Länge"), shownName(entry.path));
      putBack(entry, *target);
      // An entry that stopped before its first block changed nothing worth a word.
      if (!entry.blocks.empty()) messages.push_back(utf8ToCp437("Abgebrochen, zurückgenommen: ") + describe(entry));
      end_ = entry.beginOffset;
      entries_.pop_back();
      break;
    }
    const bool undoing = entry.state == JournalEntryState::Undoing;
    if (undoing) {
      putBack(entry, *target);
    } else {
      putForward(entry, *target);
    }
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
  if (file_ && file_->length() != end_) {
    file_->truncate(end_);
    file_->flush();
  }
}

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
  if (persistent_ && adding > 0) {
    // The oldest entries go first until the new one fits; one larger than
    // the cap is kept alone (a crash would need it).
    const auto fits = [&](std::size_t k) {
      const std::int64_t kept = k < entries_.size() ? end_ - entries_[k].beginOffset : 0;
      return headerSize_ + kept + adding <= limit_ && entries_.size() - k + (adding > 0 ? 1 : 0) <= entryLimit_;
    };
    while (firstKept < entries_.size() && !fits(firstKept)) ++firstKept;
  } else if (!persistent_) {
    firstKept = entries_.size();  // a temporary journal keeps no history
  }
  if (firstKept == 0 && version_ == kJournalVersion) return;
  if (!persistent_) {
    forget();
    return;
  }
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

void Journal::forget() {
  file_->truncate(headerSize_);
  end_ = headerSize_;
  if (!entries_.empty()) nextNumber_ = entries_.back().number + 1;
  entries_.clear();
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
        // The payload's checksum comes first in the header: sum, then write.
        jf::Checksum sum;
        sum.add(head);
        inPieces(count, buffer_.capacity(), [&](std::uint64_t done, std::size_t piece) {
          file_->readAt(from + static_cast<std::int64_t>(done) + 1, buffer_.first(piece));
          sum.add(buffer_.first(piece));
        });
        sum.add(tail);
        const std::uint64_t length = head.size() + count + tail.size();
        fresh->writeAt(at + 1, jf::encodeRecordHeader(type, number, length, sum.value()));
        at += static_cast<std::int64_t>(jf::kRecordHeaderBytes);
        const std::int64_t start = at;
        fresh->writeAt(at + 1, head);
        at += static_cast<std::int64_t>(head.size());
        copyFromJournal(from, count, nullptr);
        if (!tail.empty()) fresh->writeAt(at + 1, tail);
        at += static_cast<std::int64_t>(tail.size());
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

Journal::Writer::~Writer() = default;

void Journal::Writer::stage(std::span<const std::uint8_t> bytes) {
  if (!scratch_ && staged_ + bytes.size() > kStageInMemory) {
    scratch_ = BinaryFile::scratch(journal_.folder_.empty() ? std::filesystem::temp_directory_path().string()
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
  if (committed_) throw FatalError(fatal::kAccessError, kLocation);
  if (bytes.empty()) return;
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
  std::string name = persistent_ ? nameOf(writer.targetPath_) : std::string();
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
    if (persistent_) {
      writeSlot(entryStart);
      file_->flush();
    }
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
  const std::uint64_t number = written.number;
  if (!persistent_) forget();
  return number;
}

// --- Undo and redo.

std::vector<std::uint8_t> Journal::blockBytes(const JournalEntry& entry, std::size_t block, bool newBytes,
                                              std::size_t limit) {
  if (block >= entry.blocks.size() || !file_) return {};
  const JournalBlock& b = entry.blocks[block];
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(limit, newBytes ? b.newCount : b.oldCount));
  std::vector<std::uint8_t> bytes(count);
  if (count == 0) return bytes;
  if (!newBytes || b.newOffset >= 0) {
    file_->readAt((newBytes ? b.newOffset : b.recordOffset) + 1, bytes);
    return bytes;
  }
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

void Journal::keepNewBytes(JournalEntry& entry, ByteStore& target) {
  for (std::size_t i = 0; i < entry.blocks.size(); ++i) {
    JournalBlock& block = entry.blocks[i];
    if (block.newOffset >= 0) continue;
    block.newOffset = appendStreamed(RecordType::RedoData, entry.number, jf::encodeRedoHead(i), target, block.position,
                                     block.newCount, {});
  }
}

void Journal::putBack(const JournalEntry& entry, ByteStore& target) {
  for (std::size_t i = entry.blocks.size(); i-- > 0;) {
    const JournalBlock& b = entry.blocks[i];
    inPieces(b.oldCount, buffer_.capacity(), [&](std::uint64_t done, std::size_t piece) {
      file_->readAt(b.recordOffset + static_cast<std::int64_t>(done) + 1, buffer_.first(piece));
      target.writeAt(b.position + static_cast<Position>(done), buffer_.first(piece));
      phase(JournalPhase::FilePartWritten);
    });
  }
  if (target.length() > entry.oldLength) target.truncate(entry.oldLength);
  target.flush();
}

void Journal::putForward(const JournalEntry& entry, ByteStore& target) {
  for (const JournalBlock& b : entry.blocks) {
    if (b.newOffset < 0) throw FatalError(fatal::kAccessError, kLocation);
    inPieces(b.newCount, buffer_.capacity(), [&](std::uint64_t done, std::size_t piece) {
      file_->readAt(b.newOffset + static_cast<std::int64_t>(done) + 1, buffer_.first(piece));
      target.writeAt(b.position + static_cast<Position>(done), buffer_.first(piece));
      phase(JournalPhase::FilePartWritten);
    });
  }
  target.flush();
}

std::optional<std::string> Journal::mismatch(const JournalEntry& entry, ByteStore& target, bool expectNew) {
  const std::string changed = shownName(entry.path) + " wurde seitdem " + utf8ToCp437("verändert.");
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
        if (at > entry.oldLength) break;
        if (current[k] != wanted[k] && decidesOld(entry.blocks, i, at)) return changed;
      }
      done += piece;
    }
  }
  return std::nullopt;
}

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
    why = shownName(entry->path) + ": " + error.message();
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
  entry = &entries_[number - entries_.front().number];
  result.entry = entry;
  // Everything before this step's records has reached the disk.
  writeSlot(end_);
  if (undoing) keepNewBytes(*entry, *target);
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
  appendRecord(static_cast<std::uint8_t>(undoing ? RecordType::UndoDone : RecordType::RedoDone), entry->number, {},
               true);
  entry->state = undoing ? JournalEntryState::Undone : JournalEntryState::Done;
  result.done = true;
  result.message = (undoing ? utf8ToCp437("Rückgängig: ") : std::string("Wiederhergestellt: ")) + describe(*entry);
  return result;
}

}  // namespace vexilor
