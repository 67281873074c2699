#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/aligned_buffer.h"
#include "console/files.h"

namespace vexilor {

namespace journal_format {
enum class RecordType : std::uint8_t;
}

// The write-ahead journal beside a ROM (NAME.vxj, see the README for its
// format), a rollback journal: a command's writes are staged; then the old
// bytes of all of them go into the journal with one flush; then the file is
// written from the stage and flushed; then the entry is marked done. An entry
// left unfinished by a crash is rolled back at the next start; finished
// entries can be undone and redone. Entries are applied only to files this
// session opened itself (the ROM beside the journal, its table files).

inline constexpr std::uint32_t kJournalVersion = 2;
inline constexpr const char* kJournalSuffix = ".vxj";
// The journal's cap: past either, the oldest entries are dropped before the
// next one is added (--journal-limit sets the size).
inline constexpr std::int64_t kJournalLimit = std::int64_t{1} << 30;
inline constexpr std::size_t kJournalEntryLimit = 1000;
// The piece size in which a streamed write is best handed over.
inline constexpr std::size_t kJournalBlock = std::size_t{4} << 20;

enum class JournalCommand : std::uint8_t {
  Replacement = 1,
  PresetInsertion = 2,
  ManualInsertion = 3,
  Favourite = 4,
  BatchInsertion = 5,
};

enum class JournalEntryState : std::uint8_t {
  Unfinished,  // begun, not marked done: rolled back at the next start
  Done,
  Undoing,  // an undo began and did not end: finished at the next start
  Undone,
  Redoing,
  Dropped,  // undone, then a new entry was done: no redo any more
};

// Blocks up to this size keep their new bytes in the journal; larger ones
// keep only a checksum of them until an undo saves them for the redo, so a
// large insertion costs the journal its old bytes alone.
inline constexpr std::uint32_t kKeptNewBytes = 64 * 1024;

// One stretch of an entry: its old bytes (those inside the file as it was)
// and its new bytes.
struct JournalBlock {
  std::int64_t recordOffset = 0;  // 0-based offset of the block's old bytes in the journal
  Position position = 0;          // 1-based position in the target file
  std::uint64_t oldCount = 0;
  std::uint64_t newCount = 0;
  std::int64_t newOffset = -1;    // where the journal holds its new bytes, -1 for nowhere (yet)
  std::uint64_t finalSum = 0;     // checksum of the stretch as the finished entry left it
};

struct JournalEntry {
  std::uint64_t number = 0;  // 1, 2, ... in the journal (the first ones may have been dropped)
  std::int64_t time = 0;     // seconds since 1970
  JournalCommand command = JournalCommand::Replacement;
  std::string path;  // the file written, relative to the journal's folder
  std::int64_t oldLength = 0;
  std::int64_t newLength = 0;
  std::int64_t beginOffset = 0;  // where its first record starts in the journal
  std::vector<JournalBlock> blocks;
  JournalEntryState state = JournalEntryState::Unfinished;
  bool crcSums = false;  // the final sums are CRC-32s of a version-1 journal, not XXH3
  std::int64_t announcedBlocks = -1;  // the blocks its begin record announced (-1: version 1, unknown)
  // Records whose payload is not checked yet (offsets), checked when the entry is needed.
  std::vector<std::int64_t> unchecked;

  // The first stretch written (its blocks one after another): its 0-based
  // address and length.
  std::int64_t address() const { return blocks.empty() ? 0 : blocks.front().position - 1; }
  std::int64_t length() const {
    std::int64_t length = 0;
    for (const JournalBlock& b : blocks) {
      if (b.position != blocks.front().position + length) break;
      length += static_cast<std::int64_t>(b.newCount);
    }
    return length;
  }
};

// What reading a journal found.
struct JournalContents {
  std::uint32_t version = 0;
  std::string romName;          // the header's name of the ROM (v1: its absolute path)
  std::int64_t headerSize = 0;
  std::uint64_t sequence = 0;     // of the header's slot in use
  std::int64_t committedEnd = 0;  // records before it are whole: cut off before it is damage
  std::vector<JournalEntry> entries;
  std::int64_t validEnd = 0;    // bytes up to here are whole, checked records
  std::vector<std::string> problems;  // English, one line each; nothing after them is applied
  std::int64_t damagedAt = -1;  // the first bad record's offset (not a cut-off last record)
  bool cutOff = false;          // the last record is cut off: what a crash leaves
  bool newerVersion = false;    // written by a later program: never touched
  bool notAJournal = false;     // no journal header at all
};

// Reads a journal's bytes. Never throws for bad contents: a cut-off record, a
// bad checksum, records out of order and a newer version are problems, and
// nothing from the first problem on is taken. Without checkAll, the payloads
// of block records are left for later (listed in each entry's `unchecked`).
JournalContents readJournal(ByteStore& journal, bool checkAll = true);

// "1G", "512M", "64K" or a count of bytes; none for anything else.
std::optional<std::int64_t> parseJournalLimit(const std::string& text);

// A German name for the command, for messages ("Ersetzung").
std::string journalCommandName(JournalCommand command);
// An English name for logs ("replacement").
std::string journalCommandKey(JournalCommand command);

// A stop between two phases of a write, for tests that play a crash.
enum class JournalPhase { Begun, OldBytesSaved, FileWritten, Done, FilePartWritten };

// How a journal is opened.
struct JournalOptions {
  // Without it, a ROM without a journal gets a temporary one, silently.
  bool create = true;
  // The other files this session has open and may journal (its table files):
  // entries for them are applied, entries for any other file are not.
  std::vector<std::string> files;
  std::int64_t limit = kJournalLimit;
  std::size_t entryLimit = kJournalEntryLimit;
};

class Journal {
 public:
  // Opens the journal beside romPath and brings unfinished work to an end: an
  // unfinished entry is rolled back, an unfinished undo or redo is completed.
  // `messages` receives one line per thing done or refused (German). Without a
  // usable journal (a read-only folder, a newer version, a journal of another
  // file, one that is damaged, not this user's or not a regular file) writes
  // still go whole-or-nothing through a temporary journal and undo is off; the
  // messages say so, and the journal is left as it is.
  static std::unique_ptr<Journal> open(const std::string& romPath, std::vector<std::string>& messages,
                                       const JournalOptions& options);
  static std::unique_ptr<Journal> open(const std::string& romPath, std::vector<std::string>& messages,
                                       bool create = true);
  // A journal that keeps nothing after the run: whole-or-nothing writes, no undo.
  static std::unique_ptr<Journal> temporary();
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  bool keepsHistory() const { return persistent_; }
  const std::string& path() const { return path_; }
  const std::string& romPath() const { return romPath_; }
  const std::vector<JournalEntry>& entries() const { return entries_; }

  // The cap (tests lower it): past it the oldest entries are dropped.
  void setLimit(std::int64_t bytes) { limit_ = bytes; }
  void setEntryLimit(std::size_t entries) { entryLimit_ = entries; }
  // Called between the phases of every write (tests stop there).
  void setPhaseHook(std::function<void(JournalPhase)> hook) { phaseHook_ = std::move(hook); }

  // One command's writes into one file: a Writer fed with every piece, then
  // committed. Returns the entry's number.
  std::uint64_t writeWhole(JournalCommand command, ByteStore& target, const std::string& targetPath,
                           std::span<const WritePiece> pieces);

  // One command's writes, staged: write() only keeps the bytes (in memory, or
  // past a small size in a scratch file without a name) and sums them;
  // commit() journals the old bytes of every staged stretch, flushes once,
  // writes the file from the stage, flushes it, and marks the entry done. A
  // Writer destroyed without commit writes nothing at all. Without a journal
  // that outlives the run, write() goes straight into the file and keeps the
  // old bytes in the stage instead: a failed write, and a Writer destroyed
  // without commit, put them back (the file as it was, or as fully written).
  class Writer {
   public:
    Writer(Journal& journal, JournalCommand command, ByteStore& target, const std::string& targetPath);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    void write(Position position, std::span<const std::uint8_t> bytes);
    std::uint64_t commit();

   private:
    friend class Journal;
    struct Stretch;
    void stage(std::span<const std::uint8_t> bytes);
    void readStage(std::uint64_t offset, std::span<std::uint8_t> out);
    void overwriteStage(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    void writeThrough(Position position, std::span<const std::uint8_t> bytes);
    void putBackThrough();
    std::uint64_t commitThrough();

    Journal& journal_;
    JournalCommand command_;
    ByteStore& target_;
    std::string targetPath_;
    std::vector<Stretch> stretches_;
    std::vector<std::uint8_t> memory_;
    std::unique_ptr<BinaryFile> scratch_;
    std::uint64_t staged_ = 0;
    bool committed_ = false;
    // Writing straight through: the file's length before the first write, and
    // each write's old bytes (those inside the file) in the stage, in order.
    struct Saved {
      Position position = 0;
      std::uint64_t count = 0;
      std::uint64_t stageOffset = 0;
    };
    // Without a journal of its own a write goes straight through.
    bool through() const { return !journal_.keepsHistory(); }
    bool putBack_ = false;
    std::int64_t oldLength_ = -1;
    std::vector<Saved> saved_;
  };

  struct StepResult {
    bool done = false;
    std::string message;  // German: what was undone or redone, or why not
    const JournalEntry* entry = nullptr;
  };
  // Undoes the last finished entry, or redoes the first undone one. A file
  // whose bytes are no longer those the entry left is refused, and so is an
  // entry for a file this session does not have open, or one whose records do
  // not read back whole.
  StepResult undo() { return step(true); }
  StepResult redo() { return step(false); }
  // The entry an undo takes back next (the last finished one) or a redo does
  // again (the first undone one); null when there is none.
  JournalEntry* nextStep(bool undoing);
  // Checks the entry's records that were not read yet: the offset of the
  // first bad one, or none when all read back whole.
  std::optional<std::int64_t> check(const JournalEntry& entry);
  // The old (false) or new (true) bytes of an entry's block, at most limit.
  // New bytes the journal does not hold are read from the file while it still
  // holds them; otherwise there are none.
  std::vector<std::uint8_t> blockBytes(const JournalEntry& entry, std::size_t block, bool newBytes,
                                       std::size_t limit);
  // The number of the oldest entry held; above 1 when older ones were dropped.
  std::uint64_t firstNumber() const { return entries_.empty() ? nextNumber_ : entries_.front().number; }

  // Messages from the writes since the last call (older entries dropped at the
  // cap), in code page 437.
  std::vector<std::string> takeMessages() { return std::move(pendingMessages_); }

 private:
  struct Admitted {
    std::string name;  // relative to the journal's folder
    std::string path;  // as this session opened it
    BinaryFile::Identity identity;
    bool table = false;  // a table file of the session, which may stand outside the folder
  };
  Journal(std::unique_ptr<BinaryFile> file, std::string path, std::string romPath, bool persistent);
  void admit(const std::string& file, bool table = false);
  // The name the journal gives a file (admitting it): relative to its folder.
  std::string nameOf(const std::string& file);
  // A stored name as this session's name of the file (version 1 stored absolute paths).
  std::string relativeNameOf(const std::string& stored) const;
  std::unique_ptr<BinaryFile> openEntryFile(const JournalEntry& entry, std::string& why);
  void phase(JournalPhase p) {
    if (phaseHook_) phaseHook_(p);
  }
  void ensureFile();
  void prepareAppend(std::int64_t adding);
  void rewrite(std::size_t firstKept);
  void appendRecord(std::uint8_t type, std::uint64_t entry, std::span<const std::uint8_t> payload, bool sync);
  std::uint64_t commit(Writer& writer);
  std::uint64_t commitUnjournalled(Writer& writer);
  bool outsideFolder(const std::string& name) const;
  void putBack(const JournalEntry& entry, ByteStore& target);
  void putForward(const JournalEntry& entry, ByteStore& target);
  // Appends a record of head, count bytes of `from` at position, and tail,
  // streamed through the buffer, its checksum made on the way and its header
  // written last. Returns the offset of the bytes from `from`.
  std::int64_t appendStreamed(journal_format::RecordType type, std::uint64_t entry, std::span<const std::uint8_t> head,
                              ByteStore& from, Position position, std::uint64_t count,
                              std::span<const std::uint8_t> tail);
  void keepNewBytes(JournalEntry& entry, ByteStore& target);
  bool holdsFinalBytes(const JournalEntry& entry, const JournalBlock& block, ByteStore& target);
  std::optional<std::string> mismatch(const JournalEntry& entry, ByteStore& target, bool expectNew);
  void recover(std::vector<std::string>& messages);
  StepResult step(bool undoing);
  // Records that everything before `end` is committed (flushed with the next flush).
  void writeSlot(std::int64_t end);

  std::unique_ptr<BinaryFile> file_;
  std::string path_;
  std::string romPath_;
  std::string folder_;
  std::string romName_;
  bool persistent_;
  bool createdHere_ = false;
  std::uint32_t version_ = kJournalVersion;
  std::int64_t headerSize_ = 0;
  std::uint64_t sequence_ = 1;
  std::vector<JournalEntry> entries_;
  std::uint64_t nextNumber_ = 1;
  std::int64_t end_ = 0;
  std::vector<Admitted> admitted_;
  std::function<void(JournalPhase)> phaseHook_;
  std::vector<std::string> pendingMessages_;
  std::int64_t limit_ = kJournalLimit;
  std::size_t entryLimit_ = kJournalEntryLimit;
  AlignedBuffer buffer_;
};

// The absolute path by which the journal names a file.
std::string journalPathOf(const std::string& name);

}  // namespace vexilor
