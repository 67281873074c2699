#include "journal/journal.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "console/cp437.h"
#include "console/fatal.h"
#include "tables/number_form.h"

namespace vexilor {
namespace {

constexpr char kMagic[8] = {'V', 'X', 'J', 'O', 'U', 'R', 'N', 'L'};
// Large blocks keep the flushes few; three of them in memory stay far below
// what a session may hold.
constexpr std::size_t kBlockBytes = kJournalBlock;
constexpr std::size_t kRecordHead = 16;  // type, 3 zero bytes, payload length, entry number
constexpr std::size_t kRecordTail = 4;   // CRC-32 of head and payload
constexpr std::uint32_t kLongestPath = 4096;
constexpr std::uint32_t kLongestPayload = 16 + 2 * kBlockBytes + kLongestPath;
constexpr const char* kLocation = "journal";
constexpr std::uint32_t kBlockHead = 20;  // position, old count, new count, flags
constexpr std::uint32_t kNewBytesKept = 1;

enum RecordType : std::uint8_t {
  kBegin = 1,
  kBlock = 2,
  kDone = 3,
  kUndoBegin = 4,
  kUndoDone = 5,
  kRedoBegin = 6,
  kRedoDone = 7,
  kRedoData = 8,  // the new bytes of a block that did not keep them, saved by an undo
};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t get32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
std::uint64_t get64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint32_t crcOf(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // zlib restarts on a null pointer, which an empty span may hold; records are
  // far below the 4 GiB it takes at a time.
  if (bytes.empty()) return crc;
  return static_cast<std::uint32_t>(::crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::vector<std::uint8_t> headerBytes(const std::string& romPath) {
  std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
  put32(out, kJournalVersion);
  put32(out, static_cast<std::uint32_t>(romPath.size()));
  out.insert(out.end(), romPath.begin(), romPath.end());
  put32(out, crcOf(0, out));
  return out;
}

struct Header {
  bool ok = false;
  std::int64_t size = 0;
  std::string romPath;
};

// The header, or a problem in contents.
Header readHeader(ByteStore& journal, JournalContents& contents) {
  Header header;
  const std::int64_t length = journal.length();
  std::uint8_t fixed[16];
  if (length < 16) {
    contents.notAJournal = true;
    contents.problems.push_back(length == 0 ? "the journal is empty" : "the journal's header is cut off");
    return header;
  }
  journal.readAt(1, fixed);
  if (!std::equal(std::begin(kMagic), std::end(kMagic), fixed)) {
    contents.notAJournal = true;
    contents.problems.push_back("not a journal (no VXJOURNL header)");
    return header;
  }
  const std::uint32_t version = get32(fixed + 8);
  if (version > kJournalVersion) {
    contents.newerVersion = true;
    contents.problems.push_back("the journal has version " + std::to_string(version) + ", newer than " +
                                std::to_string(kJournalVersion));
    return header;
  }
  const std::uint32_t pathLength = get32(fixed + 12);
  if (version == 0 || pathLength > kLongestPath || length < 20 + static_cast<std::int64_t>(pathLength)) {
    contents.notAJournal = true;
    contents.problems.push_back("the journal's header is damaged");
    return header;
  }
  std::vector<std::uint8_t> rest(pathLength + 4);
  journal.readAt(17, rest);
  std::uint32_t crc = crcOf(0, std::span(fixed, 16));
  crc = crcOf(crc, std::span(rest.data(), pathLength));
  if (crc != get32(rest.data() + pathLength)) {
    contents.notAJournal = true;
    contents.problems.push_back("the journal's header has a bad checksum");
    return header;
  }
  header.ok = true;
  header.size = 20 + pathLength;
  header.romPath.assign(rest.begin(), rest.begin() + pathLength);
  return header;
}

std::string addressAndLength(const JournalEntry& entry) {
  const std::int64_t length = entry.length();
  return "bei " + hexForm(static_cast<std::uint64_t>(entry.address())) + "h (" + std::to_string(length) +
         (length == 1 ? " Byte)" : " Bytes)");
}

std::string describe(const JournalEntry& entry) {
  return journalCommandName(entry.command) + " " + addressAndLength(entry);
}

std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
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

std::string journalPathOf(const std::string& typed) {
  // A store without a file (tests, memory) has no name to keep.
  if (typed.empty()) return {};
  const std::string name = resolveExistingName(typed);
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name, error);
  if (error) return name;
  std::filesystem::path path = std::filesystem::weakly_canonical(absolute, error);
  if (error) path = absolute.lexically_normal();
  return path.string();
}

JournalContents readJournal(ByteStore& journal) {
  JournalContents contents;
  const Header header = readHeader(journal, contents);
  if (!header.ok) return contents;
  contents.validEnd = header.size;
  const std::int64_t length = journal.length();
  std::vector<JournalEntry>& entries = contents.entries;
  std::vector<std::uint8_t> payload;
  std::int64_t offset = header.size;
  auto problem = [&](const std::string& text) {
    contents.problems.push_back("record at byte " + std::to_string(offset) + ": " + text);
  };
  const auto pending = [&](JournalEntryState state) {
    return std::any_of(entries.begin(), entries.end(), [&](const JournalEntry& e) { return e.state == state; });
  };
  while (offset < length) {
    std::uint8_t head[kRecordHead];
    if (length - offset < static_cast<std::int64_t>(kRecordHead + kRecordTail)) {
      problem("cut off");
      break;
    }
    journal.readAt(offset + 1, head);
    const std::uint8_t type = head[0];
    const std::uint32_t payloadLength = get32(head + 4);
    const std::uint64_t number = get64(head + 8);
    if (head[1] != 0 || head[2] != 0 || head[3] != 0 || type < kBegin || type > kRedoData ||
        payloadLength > kLongestPayload) {
      problem("not a record");
      break;
    }
    if (length - offset < static_cast<std::int64_t>(kRecordHead + payloadLength + kRecordTail)) {
      problem("cut off");
      break;
    }
    payload.resize(payloadLength + kRecordTail);
    journal.readAt(offset + 1 + static_cast<std::int64_t>(kRecordHead), payload);
    std::uint32_t crc = crcOf(0, head);
    crc = crcOf(crc, std::span(payload.data(), payloadLength));
    if (crc != get32(payload.data() + payloadLength)) {
      problem("bad checksum");
      break;
    }
    const std::uint8_t* p = payload.data();
    JournalEntry* entry = number >= 1 && number <= entries.size() ? &entries[number - 1] : nullptr;
    bool fits = true;
    switch (type) {
      case kBegin: {
        const std::uint32_t pathLength = payloadLength >= 24 ? get32(p + 12) : 0;
        fits = number == entries.size() + 1 && payloadLength >= 24 && payloadLength == 24 + pathLength &&
               pathLength <= kLongestPath && p[8] >= 1 && p[8] <= 5 && static_cast<std::int64_t>(get64(p + 16)) >= 0 &&
               !pending(JournalEntryState::Unfinished) && !pending(JournalEntryState::Undoing) &&
               !pending(JournalEntryState::Redoing);
        if (!fits) break;
        JournalEntry added;
        added.number = number;
        added.time = static_cast<std::int64_t>(get64(p));
        added.command = static_cast<JournalCommand>(p[8]);
        added.oldLength = static_cast<std::int64_t>(get64(p + 16));
        added.newLength = added.oldLength;
        added.path.assign(reinterpret_cast<const char*>(p + 24), pathLength);
        added.beginOffset = offset;
        entries.push_back(std::move(added));
        break;
      }
      case kBlock: {
        fits = entry && entry->state == JournalEntryState::Unfinished && payloadLength >= kBlockHead;
        if (!fits) break;
        const auto position = static_cast<Position>(get64(p));
        const std::uint32_t oldCount = get32(p + 8);
        const std::uint32_t newCount = get32(p + 12);
        const std::uint32_t flags = get32(p + 16);
        const bool kept = flags == kNewBytesKept;
        fits = position >= 1 && position <= (std::int64_t{1} << 56) && newCount <= kBlockBytes &&
               oldCount <= newCount && flags <= kNewBytesKept &&
               payloadLength == kBlockHead + std::uint64_t{oldCount} + (kept ? newCount : 0);
        if (!fits) break;
        JournalBlock block{offset + static_cast<std::int64_t>(kRecordHead + kBlockHead), position, oldCount, newCount};
        if (kept) block.newOffset = block.recordOffset + oldCount;
        entry->blocks.push_back(block);
        break;
      }
      case kDone:
        fits = entry && entry->state == JournalEntryState::Unfinished &&
               payloadLength == 8 + 4 * std::uint64_t{entry->blocks.size()} && static_cast<std::int64_t>(get64(p)) >= 0;
        if (fits) {
          entry->newLength = static_cast<std::int64_t>(get64(p));
          for (std::size_t b = 0; b < entry->blocks.size(); ++b) entry->blocks[b].finalCrc = get32(p + 8 + 4 * b);
          dropUndone(entries);
          entry->state = JournalEntryState::Done;
        }
        break;
      case kRedoData: {
        fits = entry && entry->state == JournalEntryState::Done && payloadLength >= 8 && get32(p + 4) == 0 &&
               get32(p) < entry->blocks.size();
        if (!fits) break;
        JournalBlock& block = entry->blocks[get32(p)];
        fits = payloadLength == 8 + std::uint64_t{block.newCount};
        if (fits) block.newOffset = offset + static_cast<std::int64_t>(kRecordHead) + 8;
        break;
      }
      default: {
        static constexpr JournalEntryState kFrom[] = {JournalEntryState::Done, JournalEntryState::Undoing,
                                                      JournalEntryState::Undone, JournalEntryState::Redoing};
        static constexpr JournalEntryState kTo[] = {JournalEntryState::Undoing, JournalEntryState::Undone,
                                                    JournalEntryState::Redoing, JournalEntryState::Done};
        const int step = type - kUndoBegin;
        fits = entry && payloadLength == 0 && entry->state == kFrom[step];
        if (fits && (type == kUndoBegin || type == kRedoBegin))
          fits = !pending(JournalEntryState::Undoing) && !pending(JournalEntryState::Redoing) &&
                 !pending(JournalEntryState::Unfinished);
        if (fits) entry->state = kTo[step];
        break;
      }
    }
    if (!fits) {
      problem("out of order or malformed");
      break;
    }
    offset += static_cast<std::int64_t>(kRecordHead + payloadLength + kRecordTail);
    contents.validEnd = offset;
  }
  return contents;
}

Journal::Journal(std::unique_ptr<BinaryFile> file, std::string path, std::string romPath, bool persistent)
    : file_(std::move(file)), path_(std::move(path)), romPath_(std::move(romPath)), persistent_(persistent) {
  end_ = file_ ? file_->length() : 0;
}

void Journal::ensureFile() {
  if (file_) return;
  // Made at the first change, so a session that changes nothing leaves no file.
  auto file = BinaryFile::open(path_, OpenMode::ReadWrite, kLocation);
  const std::vector<std::uint8_t> header = headerBytes(romPath_);
  try {
    file->truncate(0);
    file->writeAt(1, header);
    file->flush();
  } catch (const FatalError&) {
    // A journal that could not take its header is no journal; the error goes on.
    file.reset();
    ::unlink(path_.c_str());
    throw;
  }
  file_ = std::move(file);
  end_ = static_cast<std::int64_t>(header.size());
}

Journal::~Journal() {
  // A journal that never held an entry is not left behind.
  if (file_ && persistent_ && entries_.empty() && end_ == static_cast<std::int64_t>(headerBytes(romPath_).size())) {
    file_.reset();
    ::unlink(path_.c_str());
  }
}

std::unique_ptr<Journal> Journal::temporary() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vexilor-journal-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw FatalError(messageForErrno(errno, pattern), kLocation);
  ::close(fd);
  auto file = BinaryFile::open(pattern, OpenMode::Write, kLocation);
  ::unlink(pattern.c_str());
  const std::vector<std::uint8_t> header = headerBytes("");
  file->writeAt(1, header);
  return std::unique_ptr<Journal>(new Journal(std::move(file), pattern, "", false));
}

std::unique_ptr<Journal> Journal::open(const std::string& romPath, std::vector<std::string>& messages, bool create) {
  const std::string resolved = resolveExistingName(romPath);
  const std::string rom = journalPathOf(resolved);
  const std::string path = resolveExistingName(resolved + kJournalSuffix);
  const auto undoOff = [&](const std::string& why) {
    messages.push_back(why + ": " + utf8ToCp437("Rückgängig ist aus."));
    return temporary();
  };
  std::error_code error;
  if (!std::filesystem::is_regular_file(rom, error)) return temporary();  // opening the ROM will say why
  const bool existed = std::filesystem::exists(path, error);
  if (!existed && !create) return temporary();
  std::unique_ptr<BinaryFile> file;
  try {
    file = BinaryFile::open(path, OpenMode::ReadWrite, kLocation);
  } catch (const FatalError&) {
    return undoOff("Journal nicht anlegbar");
  }
  if (!existed || file->length() == 0) {
    // A trial: the journal can be made here. It is made for real at the first change.
    try {
      file->truncate(0);
      file->writeAt(1, headerBytes(rom));
      file->flush();
    } catch (const FatalError&) {
      file.reset();
      ::unlink(path.c_str());
      return undoOff("Journal nicht schreibbar");
    }
    file.reset();
    ::unlink(path.c_str());
    return std::unique_ptr<Journal>(new Journal(nullptr, path, rom, true));
  }
  JournalContents contents = readJournal(*file);
  if (contents.newerVersion) return undoOff("Journal hat eine neuere Version");
  if (contents.notAJournal) return undoOff(fileNameOf(path) + " ist kein Journal");
  {
    JournalContents header;
    if (readHeader(*file, header).romPath != rom)
      return undoOff(utf8ToCp437("Journal gehört zu einer anderen Datei"));
  }
  const bool cutOff = contents.validEnd < file->length();
  if (cutOff) {
    // A record cut off at the end is what a crash leaves: nothing of it reached
    // a file. Anything after a damaged record is not trusted either.
    const bool atTail = !contents.problems.empty() && contents.problems.back().ends_with("cut off");
    if (!atTail) return undoOff(utf8ToCp437("Journal ist beschädigt"));
    messages.push_back(utf8ToCp437("Journal: abgeschnittener Eintrag nicht übernommen."));
  }
  auto journal = std::unique_ptr<Journal>(new Journal(std::move(file), path, rom, true));
  journal->entries_ = std::move(contents.entries);
  journal->end_ = contents.validEnd;
  try {
    journal->recover(messages);
  } catch (const FatalError& failure) {
    return undoOff("Journal nicht anwendbar (" + failure.message() + ")");
  }
  return journal;
}

void Journal::recover(std::vector<std::string>& messages) {
  if (!entries_.empty()) {
    JournalEntry& last = entries_.back();
    if (last.state == JournalEntryState::Unfinished) {
      std::unique_ptr<BinaryFile> opened;
      ByteStore& target = storeFor(last, opened);
      Position reach = last.oldLength;
      for (const JournalBlock& b : last.blocks) reach = std::max<Position>(reach, b.position - 1 + b.newCount);
      const std::int64_t length = target.length();
      if (length < last.oldLength || length > reach)
        throw FatalError(fileNameOf(last.path) + " hat eine andere " + utf8ToCp437("Länge"), fileNameOf(last.path));
      putBack(last, target);
      // An entry that stopped before its first block changed nothing worth a word.
      if (!last.blocks.empty())
        messages.push_back(utf8ToCp437("Abgebrochen, zurückgenommen: ") + describe(last));
      end_ = last.beginOffset;
      entries_.pop_back();
    }
  }
  for (JournalEntry& entry : entries_) {
    if (entry.state != JournalEntryState::Undoing && entry.state != JournalEntryState::Redoing) continue;
    std::unique_ptr<BinaryFile> opened;
    ByteStore& target = storeFor(entry, opened);
    const bool undoing = entry.state == JournalEntryState::Undoing;
    if (undoing) {
      putBack(entry, target);
    } else {
      putForward(entry, target);
    }
    file_->truncate(end_);
    appendRecord(undoing ? kUndoDone : kRedoDone, entry.number, {});
    entry.state = undoing ? JournalEntryState::Undone : JournalEntryState::Done;
    messages.push_back(std::string(undoing ? utf8ToCp437("Rückgängig beendet: ") : "Wiederherstellen beendet: ") +
                       describe(entry) + ".");
  }
  if (file_->length() != end_) {
    file_->truncate(end_);
    file_->flush();
  }
}

void Journal::appendRecord(std::uint8_t type, std::uint64_t entry, std::span<const std::uint8_t> head,
                           std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> newBytes) {
  std::vector<std::uint8_t> start;
  start.reserve(kRecordHead + head.size());
  start.push_back(type);
  start.insert(start.end(), 3, 0);
  put32(start, static_cast<std::uint32_t>(head.size() + oldBytes.size() + newBytes.size()));
  put64(start, entry);
  start.insert(start.end(), head.begin(), head.end());
  std::uint32_t crc = crcOf(crcOf(crcOf(0, start), oldBytes), newBytes);
  std::vector<std::uint8_t> tail;
  put32(tail, crc);
  // Written in its parts, so the bytes are not copied once more.
  Position at = end_ + 1;
  try {
    for (const std::span<const std::uint8_t> part : {std::span<const std::uint8_t>(start), oldBytes, newBytes,
                                                     std::span<const std::uint8_t>(tail)}) {
      if (part.empty()) continue;
      file_->writeAt(at, part);
      at += static_cast<Position>(part.size());
    }
    // Only a journal that outlives the run needs to reach the disk first.
    if (persistent_) file_->flush();
  } catch (const FatalError&) {
    // A half-written record is cut away; the error goes on.
    try {
      file_->truncate(end_);
    } catch (const FatalError&) {
    }
    throw;
  }
  end_ = at - 1;
}

void Journal::compactIfLarge(std::vector<std::string>* messages) {
  if (end_ <= limit_) return;
  const std::vector<std::uint8_t> header = headerBytes(romPath_);
  file_->truncate(static_cast<std::int64_t>(header.size()));
  file_->flush();
  end_ = static_cast<std::int64_t>(header.size());
  entries_.clear();
  if (messages && persistent_)
    messages->push_back(utf8ToCp437("Journal zu groß, neu begonnen: Älteres nicht mehr rückgängig zu machen."));
}

std::size_t Journal::beginEntry(JournalCommand command, ByteStore& target, const std::string& targetPath) {
  ensureFile();
  compactIfLarge(&pendingMessages_);
  JournalEntry entry;
  entry.number = entries_.empty() ? 1 : entries_.back().number + 1;
  entry.time = now();
  entry.command = command;
  entry.path = journalPathOf(targetPath);
  entry.oldLength = target.length();
  entry.newLength = entry.oldLength;
  entry.beginOffset = end_;
  if (entry.path.size() > kLongestPath) entry.path.resize(kLongestPath);
  std::vector<std::uint8_t> head;
  put64(head, static_cast<std::uint64_t>(entry.time));
  head.push_back(static_cast<std::uint8_t>(command));
  head.insert(head.end(), 3, 0);
  put32(head, static_cast<std::uint32_t>(entry.path.size()));
  put64(head, static_cast<std::uint64_t>(entry.oldLength));
  head.insert(head.end(), entry.path.begin(), entry.path.end());
  appendRecord(kBegin, entry.number, head);
  entries_.push_back(std::move(entry));
  phase(JournalPhase::Begun);
  return entries_.size() - 1;
}

void Journal::writeBlock(std::size_t index, ByteStore& target, Position position, std::span<const std::uint8_t> bytes) {
  if (position <= 0) throw FatalError(fatal::kBadRecordNumber, kLocation);
  for (std::size_t done = 0; done < bytes.size(); done += kBlockBytes) {
    const std::span<const std::uint8_t> piece = bytes.subspan(done, std::min(kBlockBytes, bytes.size() - done));
    const Position at = position + static_cast<Position>(done);
    const std::int64_t length = target.length();
    const auto inside =
        static_cast<std::size_t>(std::clamp<std::int64_t>(length - (at - 1), 0, static_cast<std::int64_t>(piece.size())));
    std::vector<std::uint8_t> old(inside);
    if (inside > 0) target.readAt(at, old);
    const bool kept = piece.size() <= kKeptNewBytes;
    std::vector<std::uint8_t> head;
    put64(head, static_cast<std::uint64_t>(at));
    put32(head, static_cast<std::uint32_t>(inside));
    put32(head, static_cast<std::uint32_t>(piece.size()));
    put32(head, kept ? kNewBytesKept : 0);
    appendRecord(kBlock, entries_[index].number, head, old, kept ? piece : std::span<const std::uint8_t>());
    const std::size_t keptCount = kept ? piece.size() : 0;
    JournalBlock block{end_ - static_cast<std::int64_t>(kRecordTail + inside + keptCount), at,
                       static_cast<std::uint32_t>(inside), static_cast<std::uint32_t>(piece.size())};
    if (kept) block.newOffset = block.recordOffset + static_cast<std::int64_t>(inside);
    block.finalCrc = crcOf(0, piece);
    entries_[index].blocks.push_back(block);
    phase(JournalPhase::OldBytesSaved);
    target.writeAt(at, piece);
  }
}

std::uint64_t Journal::finishEntry(std::size_t index, ByteStore& target) {
  target.flush();
  phase(JournalPhase::FileWritten);
  JournalEntry& entry = entries_[index];
  entry.newLength = target.length();
  std::vector<std::uint8_t> head;
  put64(head, static_cast<std::uint64_t>(entry.newLength));
  // What each stretch holds now, which an undo checks the file against: its
  // new bytes, or where a later block wrote over it, what the file reads.
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < entry.blocks.size(); ++i) {
    JournalBlock& block = entry.blocks[i];
    const Position end = block.position + static_cast<Position>(block.newCount);
    const bool overwritten = std::any_of(entry.blocks.begin() + static_cast<std::ptrdiff_t>(i) + 1, entry.blocks.end(),
                                         [&](const JournalBlock& later) {
                                           return later.position < end &&
                                                  block.position < later.position + static_cast<Position>(later.newCount);
                                         });
    if (overwritten) {
      bytes.resize(block.newCount);
      target.readAt(block.position, bytes);
      block.finalCrc = crcOf(0, bytes);
    }
    put32(head, block.finalCrc);
  }
  appendRecord(kDone, entry.number, head);
  dropUndone(entries_);
  entry.state = JournalEntryState::Done;
  phase(JournalPhase::Done);
  return entry.number;
}

void Journal::rollBack(std::size_t index, ByteStore& target) {
  try {
    putBack(entries_[index], target);
  } catch (const FatalError&) {
    // The entry stays in the journal: the next start puts the file back.
    return;
  }
  end_ = entries_[index].beginOffset;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  try {
    file_->truncate(end_);
  } catch (const FatalError&) {
  }
}

std::uint64_t Journal::writeWhole(JournalCommand command, ByteStore& target, const std::string& targetPath,
                                  std::span<const WritePiece> pieces) {
  Writer writer(*this, command, target, targetPath);
  for (const WritePiece& piece : pieces) writer.write(piece.position, piece.bytes);
  return writer.commit();
}

Journal::Writer::Writer(Journal& journal, JournalCommand command, ByteStore& target, const std::string& targetPath)
    : journal_(journal), target_(target), index_(journal.beginEntry(command, target, targetPath)) {}

Journal::Writer::~Writer() {
  if (!committed_) journal_.rollBack(index_, target_);
}

void Journal::Writer::write(Position position, std::span<const std::uint8_t> bytes) {
  journal_.writeBlock(index_, target_, position, bytes);
}

std::uint64_t Journal::Writer::commit() {
  const std::uint64_t number = journal_.finishEntry(index_, target_);
  committed_ = true;
  return number;
}

std::vector<std::uint8_t> Journal::blockBytes(const JournalEntry& entry, std::size_t block, bool newBytes,
                                              std::size_t limit) {
  if (block >= entry.blocks.size()) return {};
  const JournalBlock& b = entry.blocks[block];
  const std::size_t count = std::min<std::size_t>(limit, newBytes ? b.newCount : b.oldCount);
  std::vector<std::uint8_t> bytes(count);
  if (count == 0) return bytes;
  if (!newBytes || b.newOffset >= 0) {
    file_->readAt((newBytes ? b.newOffset : b.recordOffset) + 1, bytes);
    return bytes;
  }
  if (entry.state != JournalEntryState::Done) return {};
  try {
    std::unique_ptr<BinaryFile> opened;
    ByteStore& target = storeFor(entry, opened);
    if (!holdsFinalBytes(b, target)) return {};
    target.readAt(b.position, bytes);
  } catch (const FatalError&) {
    return {};
  }
  return bytes;
}

bool Journal::holdsFinalBytes(const JournalBlock& block, ByteStore& target) {
  std::vector<std::uint8_t> bytes(block.newCount);
  target.readAt(block.position, bytes);
  return crcOf(0, bytes) == block.finalCrc;
}

void Journal::keepNewBytes(JournalEntry& entry, ByteStore& target) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < entry.blocks.size(); ++i) {
    JournalBlock& block = entry.blocks[i];
    if (block.newOffset >= 0) continue;
    bytes.resize(block.newCount);
    target.readAt(block.position, bytes);
    std::vector<std::uint8_t> head;
    put32(head, static_cast<std::uint32_t>(i));
    put32(head, 0);
    appendRecord(kRedoData, entry.number, head, bytes);
    block.newOffset = end_ - static_cast<std::int64_t>(kRecordTail + bytes.size());
  }
}

ByteStore& Journal::storeFor(const JournalEntry& entry, std::unique_ptr<BinaryFile>& opened) {
  opened = BinaryFile::open(entry.path, OpenMode::ReadWrite, kLocation);
  return *opened;
}

void Journal::putBack(const JournalEntry& entry, ByteStore& target) {
  for (std::size_t i = entry.blocks.size(); i-- > 0;) {
    const JournalBlock& b = entry.blocks[i];
    if (b.oldCount == 0) continue;
    const std::vector<std::uint8_t> old = blockBytes(entry, i, false, b.oldCount);
    target.writeAt(b.position, old);
  }
  if (target.length() > entry.oldLength) target.truncate(entry.oldLength);
  target.flush();
}

void Journal::putForward(const JournalEntry& entry, ByteStore& target) {
  std::vector<std::uint8_t> bytes;
  for (const JournalBlock& block : entry.blocks) {
    if (block.newOffset < 0) throw FatalError(fatal::kAccessError, kLocation);
    bytes.resize(block.newCount);
    file_->readAt(block.newOffset + 1, bytes);
    target.writeAt(block.position, bytes);
  }
  target.flush();
}

std::optional<std::string> Journal::mismatch(const JournalEntry& entry, ByteStore& target, bool expectNew) {
  const std::string changed = fileNameOf(entry.path) + " wurde seitdem " + utf8ToCp437("verändert.");
  if (target.length() != (expectNew ? entry.newLength : entry.oldLength)) return changed;
  if (expectNew) {
    for (const JournalBlock& block : entry.blocks)
      if (!holdsFinalBytes(block, target)) return changed;
    return std::nullopt;
  }
  if (std::any_of(entry.blocks.begin(), entry.blocks.end(), [](const JournalBlock& b) { return b.newOffset < 0; }))
    return utf8ToCp437("Die neuen Bytes fehlen im Journal.");
  std::vector<std::uint8_t> current;
  for (std::size_t i = 0; i < entry.blocks.size(); ++i) {
    const JournalBlock& b = entry.blocks[i];
    const std::vector<std::uint8_t> wanted = blockBytes(entry, i, false, b.oldCount);
    current.resize(b.oldCount);
    if (b.oldCount > 0) target.readAt(b.position, current);
    for (std::size_t k = 0; k < b.oldCount; ++k) {
      const Position at = b.position + static_cast<Position>(k);
      if (at > entry.oldLength) break;
      if (current[k] != wanted[k] && decidesOld(entry.blocks, i, at)) return changed;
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
  std::unique_ptr<BinaryFile> opened;
  ByteStore* target = nullptr;
  try {
    target = &storeFor(*entry, opened);
  } catch (const FatalError& error) {
    result.message = verb + " abgelehnt: " + fileNameOf(entry->path) + ": " + error.message() + ".";
    return result;
  }
  if (auto why = mismatch(*entry, *target, undoing)) {
    result.message = verb + " abgelehnt: " + *why;
    return result;
  }
  if (undoing) keepNewBytes(*entry, *target);
  appendRecord(undoing ? kUndoBegin : kRedoBegin, entry->number, {});
  entry->state = undoing ? JournalEntryState::Undoing : JournalEntryState::Redoing;
  phase(JournalPhase::Begun);
  if (undoing) {
    putBack(*entry, *target);
  } else {
    putForward(*entry, *target);
  }
  phase(JournalPhase::FileWritten);
  appendRecord(undoing ? kUndoDone : kRedoDone, entry->number, {});
  entry->state = undoing ? JournalEntryState::Undone : JournalEntryState::Done;
  result.done = true;
  result.message = (undoing ? utf8ToCp437("Rückgängig: ") : std::string("Wiederhergestellt: ")) + describe(*entry);
  return result;
}

}  // namespace vexilor
