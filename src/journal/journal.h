#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/files.h"

namespace vexilor {

// The write-ahead journal beside a ROM (NAME.vxj, see the README for its
// format). Before a stretch of the ROM or a table file is written, its old
// bytes and the new ones go into the journal and are flushed; then the file is
// written and flushed; then the entry is marked done. An entry left unfinished
// by a crash is rolled back at the next start; finished entries can be undone
// and redone.

inline constexpr std::uint32_t kJournalVersion = 1;
inline constexpr const char* kJournalSuffix = ".vxj";
// Past this size the journal forgets its finished entries before the next one
// begins, and says so.
inline constexpr std::int64_t kJournalLimit = std::int64_t{1} << 30;
// A streamed write hands its bytes over in pieces of this size: one journal
// block, one flush, each.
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
  std::uint32_t oldCount = 0;
  std::uint32_t newCount = 0;
  std::int64_t newOffset = -1;    // where the journal holds its new bytes, -1 for nowhere (yet)
  std::uint32_t finalCrc = 0;     // CRC-32 of the stretch as the finished entry left it
};

struct JournalEntry {
  std::uint64_t number = 0;  // 1, 2, ... in the journal
  std::int64_t time = 0;     // seconds since 1970
  JournalCommand command = JournalCommand::Replacement;
  std::string path;  // the file written, as an absolute path
  std::int64_t oldLength = 0;
  std::int64_t newLength = 0;
  std::int64_t beginOffset = 0;  // where its first record starts in the journal
  std::vector<JournalBlock> blocks;
  JournalEntryState state = JournalEntryState::Unfinished;

  // The first stretch written (its blocks one after another): its 0-based
  // address and length.
  std::int64_t address() const { return blocks.empty() ? 0 : blocks.front().position - 1; }
  std::int64_t length() const {
    std::int64_t length = 0;
    for (const JournalBlock& b : blocks) {
      if (b.position != blocks.front().position + length) break;
      length += b.newCount;
    }
    return length;
  }
};

// What reading a journal found.
struct JournalContents {
  std::vector<JournalEntry> entries;
  std::int64_t validEnd = 0;    // bytes up to here are whole, checked records
  std::vector<std::string> problems;  // English, one line each; nothing after them is applied
  bool newerVersion = false;    // written by a later program: never touched
  bool notAJournal = false;     // no journal header at all
};

// Reads a journal's bytes. Never throws for bad contents: a cut-off record, a
// bad checksum, records out of order and a newer version are problems, and
// nothing from the first problem on is taken.
JournalContents readJournal(ByteStore& journal);

// A German name for the command, for messages ("Ersetzung").
std::string journalCommandName(JournalCommand command);
// An English name for logs ("replacement").
std::string journalCommandKey(JournalCommand command);

// A stop between two phases of a write, for tests that play a crash.
enum class JournalPhase { Begun, OldBytesSaved, FileWritten, Done };

class Journal {
 public:
  // Opens (or creates) the journal beside romPath and brings unfinished work to
  // an end: an unfinished entry is rolled back, an unfinished undo or redo is
  // completed. `messages` receives one line per thing done or refused (German).
  // Without a usable journal (a read-only folder, a newer version, a journal of
  // another file) writes still go whole-or-nothing through a temporary journal
  // and undo is off; the messages say so.
  // With create off, a ROM without a journal gets a temporary one, silently.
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

  // Past this size the journal starts afresh before the next entry (tests lower it).
  void setLimit(std::int64_t bytes) { limit_ = bytes; }
  // Called between the phases of every write (tests stop there).
  void setPhaseHook(std::function<void(JournalPhase)> hook) { phaseHook_ = std::move(hook); }

  // One command's writes into one file. Pieces are written in order, in blocks;
  // when anything fails the file is put back from the journal and the error
  // goes on. Returns the entry's number.
  std::uint64_t writeWhole(JournalCommand command, ByteStore& target, const std::string& targetPath,
                           std::span<const WritePiece> pieces);

  // A write whose pieces come one after another (a streamed insertion).
  class Writer {
   public:
    Writer(Journal& journal, JournalCommand command, ByteStore& target, const std::string& targetPath);
    ~Writer();  // not committed: the file is put back
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    void write(Position position, std::span<const std::uint8_t> bytes);
    std::uint64_t commit();

   private:
    Journal& journal_;
    ByteStore& target_;
    std::size_t index_;
    bool committed_ = false;
  };

  struct StepResult {
    bool done = false;
    std::string message;  // German: what was undone or redone, or why not
    const JournalEntry* entry = nullptr;
  };
  // Undoes the last finished entry, or redoes the first undone one. A file
  // whose bytes are no longer those the entry left is refused.
  StepResult undo() { return step(true); }
  StepResult redo() { return step(false); }
  // The entry an undo takes back next (the last finished one) or a redo does
  // again (the first undone one); null when there is none.
  JournalEntry* nextStep(bool undoing);
  // The old (false) or new (true) bytes of an entry's block, at most limit.
  // New bytes the journal does not hold are read from the file while it still
  // holds them; otherwise there are none.
  std::vector<std::uint8_t> blockBytes(const JournalEntry& entry, std::size_t block, bool newBytes,
                                       std::size_t limit);

 private:
  Journal(std::unique_ptr<BinaryFile> file, std::string path, std::string romPath, bool persistent);
  void appendRecord(std::uint8_t type, std::uint64_t entry, std::span<const std::uint8_t> head,
                    std::span<const std::uint8_t> oldBytes = {}, std::span<const std::uint8_t> newBytes = {});
  void phase(JournalPhase p) {
    if (phaseHook_) phaseHook_(p);
  }
  std::size_t beginEntry(JournalCommand command, ByteStore& target, const std::string& targetPath);
  void writeBlock(std::size_t index, ByteStore& target, Position position, std::span<const std::uint8_t> bytes);
  std::uint64_t finishEntry(std::size_t index, ByteStore& target);
  void rollBack(std::size_t index, ByteStore& target);
  // Opens an entry's file, or the attached ROM.
  ByteStore& storeFor(const JournalEntry& entry, std::unique_ptr<BinaryFile>& opened);
  void putBack(const JournalEntry& entry, ByteStore& target);
  void putForward(const JournalEntry& entry, ByteStore& target);
  // Saves the new bytes of the blocks that did not keep them, for a redo.
  void keepNewBytes(JournalEntry& entry, ByteStore& target);
  bool holdsFinalBytes(const JournalBlock& block, ByteStore& target);
  std::optional<std::string> mismatch(const JournalEntry& entry, ByteStore& target, bool expectNew);
  void recover(std::vector<std::string>& messages);
  StepResult step(bool undoing);
  void compactIfLarge(std::vector<std::string>* messages);
  void ensureFile();

  std::unique_ptr<BinaryFile> file_;
  std::string path_;
  std::string romPath_;
  bool persistent_;
  std::vector<JournalEntry> entries_;
  std::int64_t end_ = 0;
  std::function<void(JournalPhase)> phaseHook_;
  std::vector<std::string> pendingMessages_;
  std::int64_t limit_ = kJournalLimit;

 public:
  // Messages from the writes since the last call (the journal started afresh
  // at its limit), in code page 437.
  std::vector<std::string> takeMessages() { return std::move(pendingMessages_); }
};

// The absolute path by which the journal names a file.
std::string journalPathOf(const std::string& name);

}  // namespace vexilor
