#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/fatal.h"
#include "console/position.h"

namespace vexilor {


// One stretch of bytes to write at a 1-based position.
struct WritePiece {
  Position position;
  std::span<const std::uint8_t> bytes;
};

// Bytes at 1-based positions. Reads past the end give zero bytes; a position of 0
// or below is "Bad record number". Errors throw FatalError.
class ByteStore {
 public:
  virtual ~ByteStore() = default;
  virtual std::int64_t length() const = 0;
  // Fills out with the bytes from position on (zeros past the end).
  virtual void readAt(Position position, std::span<std::uint8_t> out) = 0;
  virtual void writeAt(Position position, std::span<const std::uint8_t> bytes) = 0;
  // Makes every write so far durable (and reports a late "Disk full"). Pure, like
  // truncate: a wrapper that forgot to forward either would quietly break writeWhole.
  virtual void flush() = 0;
  // Cuts the store back to length bytes (used to undo a write that grew it).
  virtual void truncate(std::int64_t length) = 0;
  // The length the session now knows the store to have (after a change made
  // through another handle, as an undo is): a file guarded against being cut
  // short from outside measures from it. Nothing for other stores.
  virtual void expectLength(std::int64_t) {}

  // Writes every piece in order (a later piece wins where they overlap), then
  // flushes. When a write fails, the bytes the pieces covered are put back and
  // the store is cut to its old length, so it holds what it held before; the
  // error then goes on to the caller.
  void writeWhole(std::span<const WritePiece> pieces);

  std::uint8_t byteAt(Position position) {
    std::uint8_t b = 0;
    readAt(position, std::span(&b, 1));
    return b;
  }
};

// The four ways a file is opened.
enum class OpenMode {
  ReadOnly,   // proves the file exists
  ReadWrite,  // a missing file is created empty, an existing one keeps its length
  Write,      // an existing file is replaced
  Append,
};

// A file of the operating system. Closes itself.
// A file's device and inode: the same file whatever name reaches it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class BinaryFile final : public ByteStore {
 public:
  // Opens name in mode; location names the operation for a fatal error. Existing
  // files are found whatever the case of the name (see resolveExistingName).
  static std::unique_ptr<BinaryFile> open(const std::string& name, OpenMode mode,
                                          const std::string& location);
  ~BinaryFile() override;
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  std::int64_t length() const override;
  void readAt(Position position, std::span<std::uint8_t> out) override;
  void writeAt(Position position, std::span<const std::uint8_t> bytes) override;
  // Appends at the end of the file (for files opened with OpenMode::Append). A
  // failed append cuts the file back, so no part of the bytes stays behind.
  void append(std::span<const std::uint8_t> bytes);
  void flush() override;
  void truncate(std::int64_t length) override;
  const std::string& path() const { return path_; }
  // The length this session saw when it decided what to write (the open's own
  // length by default, for files opened to be written in place).
  void expectLength(std::int64_t length) override {
    if (expectedLength_ >= 0) expectedLength_ = length;
  }

  // --- Files kept for this user alone (the journal) and scratch files.
  // The device and inode of the open file.
  using Identity = FileIdentity;
  Identity identity() const;
  // Opens an existing file for reading and writing without following a link
  // and without blocking, and accepts it only as a regular file of this user
  // that neither group nor others may write (the check ssh makes of its keys).
  // `refusal` says why not (German, "ist eine Pipe"), the file is then null; a missing file
  // gives null with an empty refusal.
  static std::unique_ptr<BinaryFile> openOwn(const std::string& path, const std::string& location,
                                             std::string& refusal);
  // Creates path, which must not exist, as such a file (mode 0644 less the umask).
  static std::unique_ptr<BinaryFile> createOwn(const std::string& path, const std::string& location);
  // A new file of that kind beside path under a name of its own, for a file
  // that later takes path's place (renameOver).
  static std::unique_ptr<BinaryFile> createOwnBeside(const std::string& path, const std::string& location);
  // A file without a name (gone when closed) in folder, or else in the
  // temporary folder, for bytes kept only during a run.
  static std::unique_ptr<BinaryFile> scratch(const std::string& folder, const std::string& location);
  // Gives this file (made by createOwnBeside) the name target, in one step,
  // and makes the new name durable.
  void renameOver(const std::string& target);
  // Removes the name path when it still names this file.
  void removeName(const std::string& path);

 private:
  friend class ReplacingFile;
  BinaryFile(int fd, std::string path, std::string location);
  // A file that shrank since it was opened is written nowhere past its new end:
  // the bytes between would be zeros nobody meant.
  void refuseIfShrunk(Position position);
  void appendAll(std::span<const std::uint8_t> bytes);
  [[noreturn]] void fail(int error) const;
  [[noreturn]] void failAt(int error) const;

  int fd_;
  std::string path_;
  std::string location_;
  std::int64_t expectedLength_ = -1;  // -1: not guarded
};

// Thrown by a write into a file that became shorter from outside since the
// session opened it: nothing was written.
class ChangedOutsideError final : public FatalError {
 public:
  explicit ChangedOutsideError(const std::string& location) : FatalError(kMessage, location) {}
  static constexpr const char* kMessage = "Die ROM wurde von außen verändert";
};

// A file that takes the place of any earlier file of its name only once it is
// complete: the bytes go to a temporary file beside it, which commit() renames
// over the name. Until then (and when anything fails) the earlier file stays as
// it was, and the temporary file is removed when this closes. A name that is a
// device or a pipe (/dev/full, /dev/stdout) is written straight, as it cannot be
// replaced. A symbolic link is written through: the file it leads to is the one
// replaced, with its mode. Errors throw FatalError with the messages of
// BinaryFile::open. Every file the program writes whole goes through this.
class ReplacingFile final : public ByteStore {
 public:
  static std::unique_ptr<ReplacingFile> create(const std::string& name, const std::string& location);
  ~ReplacingFile() override;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  std::int64_t length() const override { return file_->length(); }
  void readAt(Position position, std::span<std::uint8_t> out) override { file_->readAt(position, out); }
  void writeAt(Position position, std::span<const std::uint8_t> bytes) override { file_->writeAt(position, bytes); }
  void flush() override { file_->flush(); }
  void truncate(std::int64_t length) override { file_->truncate(length); }
  // Makes the bytes durable and puts them in place under the name.
  void commit();
  // The path the file has once committed.
  const std::string& path() const { return target_; }

 private:
  ReplacingFile(std::unique_ptr<BinaryFile> file, std::string temporary, std::string target, std::string location);

  std::unique_ptr<BinaryFile> file_;
  std::string temporary_;  // empty when written straight
  std::string target_;
  std::string location_;
  bool committed_ = false;
};

// Bytes in memory, for tests, fuzzers and benchmarks.
class MemoryStore final : public ByteStore {
 public:
  MemoryStore() = default;
  explicit MemoryStore(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::int64_t length() const override { return static_cast<std::int64_t>(bytes_.size()); }
  void readAt(Position position, std::span<std::uint8_t> out) override;
  void writeAt(Position position, std::span<const std::uint8_t> bytes) override;
  void flush() override {}
  void truncate(std::int64_t length) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The identity of an existing file (through links), none for a missing one.
std::optional<FileIdentity> identityOf(const std::string& name);

// True when writing name would write one of files: the same device and inode,
// or, for a name that finds no file yet, the same path (a journal that does not
// exist yet is still the journal).
bool writesOneOf(const std::string& name, std::span<const std::string> files);

// True when both names find the same existing file: whatever the case of the
// names (as BinaryFile::open finds them), through hard links and symbolic links.
// A name that finds no file is the same as nothing.
bool sameFile(const std::string& a, const std::string& b);

// The path of an existing file for name: the name itself when it exists, else the
// path whose components match name's without regard to case (a unique match per
// component). Returns name unchanged when nothing matches.
std::string resolveExistingName(const std::string& name);

// When name cannot be found because a part of it matches several entries of its
// folder without regard to case, and none exactly: those entries' paths, sorted.
// Empty otherwise.
std::vector<std::string> ambiguousMatches(const std::string& name);

// True when the file name exists and this process may not write it (its mode, an
// immutable flag or a read-only file system).
bool isWriteProtected(const std::string& name);

// True when name (found as resolveExistingName finds it) is an existing file,
// through symbolic links.
bool fileExists(const std::string& name);
// Removes the file at path; false when it could not. For cleaning up after a
// failure that is being reported already, so it throws nothing.
bool removeFile(const std::string& path);

// True when standard error is a terminal (which a progress bar may redraw).
bool standardErrorIsTerminal();

// --- Names of files relative to a folder (journal entries name their files so).
// The absolute path of name with links and dots resolved as far as it exists.
std::string absolutePathOf(const std::string& name);
// The folder of an absolute path.
std::string folderOf(const std::string& path);
// The last part of a path, its file's own name.
std::string fileNameOf(const std::string& path);
bool isAbsolutePath(const std::string& path);
// path as reached from folder by names alone (no link is followed).
std::string lexicallyRelative(const std::string& path, const std::string& folder);
// The folder for temporary files (TMPDIR, else the system's).
std::string temporaryFolder();
// The name by which a file is reached from folder: both made absolute and
// resolved first, so the result has ".." only for a file outside folder.
std::string nameRelativeTo(const std::string& name, const std::string& folder);
// True when name finds a regular file (through links).
bool namesRegularFile(const std::string& name);
// True when name itself (not followed) is a folder.
bool namesFolder(const std::string& name);

// Converts a name typed at a prompt (code page 437) to the file system's UTF-8.
std::string fileNameFromCp437(const std::string& typed);

}  // namespace vexilor
