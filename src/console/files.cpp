/*
 * Finds files by name without regard to case and reads, writes and replaces them through system
 * calls whose failures mostly become a FatalError. Names pass through resolveExistingName or
 * newFilePath before an open, and the open handle then works with 1-based positions. New contents
 * can be built under a temporary name and renamed over the target, while changes in place can be
 * rolled back by writeWhole. A ReadWrite handle also remembers the length it expects, so writes,
 * truncations and the check for a shrunken file must keep that number in step.
 */
#include "console/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <vector>

#include "console/aligned_buffer.h"
#include "console/cp437.h"
#include "console/fatal.h"
#include "console/shown_text.h"

namespace vexilor {
namespace {

// lstat looks at a link itself, so a link whose target is gone still counts and its name is kept
// as it stands.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char above 127 may be, hence
           // the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The entries of folder whose names match component without regard to case.
std::vector<std::string> matchesInFolder(const std::string& folder, const std::string& component) {
  std::vector<std::string> found;
  // An empty folder means the current one. A folder that cannot be read simply yields no matches.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return found;
  while (dirent* entry = ::readdir(dir))
    if (sameIgnoringCase(entry->d_name, component)) found.emplace_back(entry->d_name);
  ::closedir(dir);
  // readdir returns entries in no fixed order; sorting keeps the list in an error message the same
  // each time.
  std::sort(found.begin(), found.end());
  return found;
}

// An empty folder adds no slash, which would turn a relative name into an absolute one.
std::string joinPath(const std::string& folder, const std::string& component) {
  if (folder.empty()) return component;
  if (folder.back() == '/') return folder + component;
  return folder + "/" + component;
}

// Makes a rename into path's folder durable; best effort, as the file itself is.
void syncFolderOf(const std::string& path) {
  // parent_path of a bare name such as "rom.bin" is empty, which stands for the current folder.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

[[noreturn]] void failOpen(int error, const std::string& name, const std::string& location) {
  throw FatalError(messageForErrno(error, name), location + " (" + shownName(name) + ")");
}

// A new file keeps its name as given, in the folder found without regard to case.
std::string newFilePath(const std::string& name) {
  std::size_t slash = name.rfind('/');
  // Without a folder part, or with only the root, there is nothing to look up. Otherwise
  // "OUT/New.bin" becomes "out/New.bin" when "out" is the one match.
  if (slash == std::string::npos || slash == 0) return name;
  return joinPath(resolveExistingName(name.substr(0, slash)), name.substr(slash + 1));
}

void refuseAmbiguous(const std::string& name, const std::string& location) {
  std::vector<std::string> matches = ambiguousMatches(name);
  if (matches.empty()) return;
  std::string list;
  for (const std::string& match : matches) list += (list.empty() ? "" : ", ") + match;
  throw FatalError(fatal::kAmbiguousFileName, location + " (" + shownName(name) + ": " + shownName(list) + ")");
}

// Positions count from 1 and become the offset position - 1, so 0 or less would give a negative
// offset.
void checkPosition(Position position, const std::string& where) {
  if (position <= 0) throw FatalError(fatal::kBadRecordNumber, where);
}

}  // namespace

namespace {

// Name's components taken one by one, each as it stands or by its one match
// without regard to case. The walk stops at the first component with neither;
// `ambiguous` then holds its matches when there were several.
struct CaseBlindWalk {
  // The path found so far; after a failed walk it ends before the component that had no single
  // match.
  std::string resolved;
  bool complete = true;
  std::vector<std::string> ambiguous;
};

// The name must not be empty, since front() is called on it; both callers check that first.
CaseBlindWalk walkCaseBlind(const std::string& name) {
  CaseBlindWalk walk;
  walk.resolved = name.front() == '/' ? "/" : "";
  std::size_t start = name.front() == '/' ? 1 : 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::string component = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // After the last component start is set past size(), which ends the loop. For "a/b" it goes 0,
    // 2, 4, and 4 is beyond the size of 3.
    start = slash == std::string::npos ? name.size() + 1 : slash + 1;
    // Doubled and trailing slashes drop out. "." and ".." are kept as written and not looked up,
    // as they have no case to match.
    if (component.empty() || component == "." || component == "..") {
      if (!component.empty()) walk.resolved = joinPath(walk.resolved, component);
      continue;
    }
    // The exact spelling wins, so other spellings in the same folder matter only when it is
    // absent.
    std::string exact = joinPath(walk.resolved, component);
    if (exists(exact)) {
      walk.resolved = exact;
      continue;
    }
    std::vector<std::string> matches = matchesInFolder(walk.resolved, component);
    if (matches.size() == 1) {
      walk.resolved = joinPath(walk.resolved, matches.front());
      continue;
    }
    // No match and several matches both end the walk here, but only several fill the ambiguous
    // list.
    walk.complete = false;
    if (matches.size() > 1)
      for (const std::string& match : matches) walk.ambiguous.push_back(joinPath(walk.resolved, match));
    return walk;
  }
  return walk;
}

}  // namespace

std::string resolveExistingName(const std::string& name) {
  if (name.empty() || exists(name)) return name;
  CaseBlindWalk walk = walkCaseBlind(name);
  // An incomplete walk gives back the name as typed, so a following open fails on, and reports,
  // what the user wrote.
  return walk.complete ? walk.resolved : name;
}

// An empty result means that the name exists, has a single match or has none; it does not tell
// these apart.
std::vector<std::string> ambiguousMatches(const std::string& name) {
  if (name.empty() || exists(name)) return {};
  return walkCaseBlind(name).ambiguous;
}

bool isWriteProtected(const std::string& name) {
  const std::string path = resolveExistingName(name);
  // A missing file is not protected: there is nothing yet that a write could be refused for.
  if (name.empty() || !exists(path)) return false;
  // Root may write anything: a file whose mode grants writing to no one was made
  // read-only on purpose, and is kept so for root too.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return true;
  // access() would call a read-only file writable for root; opening is the only sure test.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  // Neither O_CREAT nor O_TRUNC is given, so this trial open leaves the file's contents alone.
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  // Only these errors count as protection. Others, such as ENXIO for a FIFO without a reader, give
  // false and are left for the real open to report.
  return errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY;
}

// Device and inode together name a file whatever path leads to it; stat follows links, so a link
// and its target share one identity.
std::optional<FileIdentity> identityOf(const std::string& name) {
  struct stat info {};
  if (name.empty() || ::stat(resolveExistingName(name).c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Tells whether writing to name would hit one of the files. An existing target is compared by
// identity, which also catches hard links; one yet to be created has no inode, so its resolved
// path is compared instead.
bool writesOneOf(const std::string& name, std::span<const std::string> files) {
  const std::optional<FileIdentity> identity = identityOf(name);
  std::error_code error;
  // weakly_canonical accepts a path whose last parts do not exist yet, as an output's may not.
  const std::filesystem::path path = std::filesystem::weakly_canonical(newFilePath(name), error);
  for (const std::string& file : files) {
    if (file.empty()) continue;
    if (identity) {
      if (identityOf(file) == identity) return true;
      continue;
    }
    std::error_code otherError;
    const std::filesystem::path other = std::filesystem::weakly_canonical(resolveExistingName(file), otherError);
    if (!error && !otherError && path == other) return true;
  }
  return false;
}

bool sameFile(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> first = identityOf(a);
  // Without the test of first, two missing files would compare equal, as two empty optionals do.
  return first && first == identityOf(b);
}

// stat follows links, so unlike exists() above, this is false for a link whose target is gone.
bool fileExists(const std::string& name) {
  struct stat info {};
  return ::stat(resolveExistingName(name).c_str(), &info) == 0;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::string fileNameFromCp437(const std::string& typed) { return cp437ToUtf8(typed); }

std::unique_ptr<BinaryFile> BinaryFile::open(const std::string& name, OpenMode mode, const std::string& location) {
  // The system call takes a C string, which would end at an embedded zero byte and open a
  // different, shorter name.
  if (name.empty() || name.find('\0') != std::string::npos) throw FatalError(fatal::kBadFileName, location);
  std::string path = resolveExistingName(name);
  // Several files of other cases and none of the name's own: which one is meant is not ours to guess.
  if ((mode == OpenMode::ReadOnly || mode == OpenMode::ReadWrite) && !exists(path)) refuseAmbiguous(name, location);
  // A name with several case variants gets this far only for Write and Append, which then create a
  // new file spelled as given.
  if (mode != OpenMode::ReadOnly && !exists(path)) path = newFilePath(name);
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::ReadOnly:
      flags |= O_RDONLY;
      break;
    case OpenMode::ReadWrite:
      // ReadWrite creates a missing file but keeps the contents of an existing one, whereas Write
      // empties it as part of the open.
      flags |= O_RDWR | O_CREAT;
      break;
    case OpenMode::Write:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case OpenMode::Append:
      // O_APPEND moves each write to the current end of the file, which is what append() relies on
      // in this mode.
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  // Files read from are opened without waiting, so a FIFO cannot hold the
  // program up before it is found out.
  const bool input = mode == OpenMode::ReadOnly || mode == OpenMode::ReadWrite;
  if (input) flags |= O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) failOpen(errno, path, location);
  struct stat info {};
  // A folder can be opened read-only without an error, so it has to be turned away here. Until the
  // BinaryFile below owns fd, each failure has to close it by hand.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw FatalError(fatal::kAccessError, location + " (" + shownName(path) + ")");
  }
  // Only a regular file is read as a ROM, a table or a text. A device opened for
  // writing (/dev/full) is an output, which may be one; a pipe never is, as
  // reading it would wait.
  const bool pipe = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  if ((mode == OpenMode::ReadOnly && !S_ISREG(info.st_mode)) || (mode == OpenMode::ReadWrite && pipe)) {
    ::close(fd);
    throw FatalError(fatal::kNotRegularFile, location + " (" + shownName(path) + ")");
  }
  // The flag was needed only for the open; reads and writes afterwards use the ordinary blocking
  // mode.
  if (input) (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto file = std::unique_ptr<BinaryFile>(new BinaryFile(fd, path, location));
  // This length switches on the check in refuseIfShrunk; other modes and devices do without it.
  if (mode == OpenMode::ReadWrite && S_ISREG(info.st_mode)) file->expectedLength_ = static_cast<std::int64_t>(info.st_size);
  return file;
}

BinaryFile::BinaryFile(int fd, std::string path, std::string location)
    : fd_(fd), path_(std::move(path)), location_(std::move(location)) {}

BinaryFile::~BinaryFile() { ::close(fd_); }

[[noreturn]] void BinaryFile::fail(int error) const {
  throw FatalError(messageForErrno(error, path_), location_ + " (" + shownName(path_) + ")");
}

// A read or write that the file system refuses for its offset names the position.
[[noreturn]] void BinaryFile::failAt(int error) const {
  // pread and pwrite answer EINVAL for an offset they cannot use, so it is reported as a bad
  // position rather than by the general message.
  if (error == EINVAL) throw FatalError(fatal::kBadRecordNumber, location_ + " (" + shownName(path_) + ")");
  fail(error);
}

// Asked of the system on each call, so a change made through another handle shows up here.
std::int64_t BinaryFile::length() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) fail(errno);
  return static_cast<std::int64_t>(info.st_size);
}

// Bytes past the end of the file read as zero, with no error and no count returned. In a 10-byte
// file, 4 bytes from position 9 are two real ones and two zeros, so a caller that must tell them
// apart has to check length().
void BinaryFile::readAt(Position position, std::span<std::uint8_t> out) {
  checkPosition(position, location_ + " (" + shownName(path_) + ")");
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(position - 1 + static_cast<Position>(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      failAt(errno);
    }
    // End of file; a short read above is no end and only sends the loop round again.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::uint8_t{0});
}

// Writing beyond the end would fill the gap with zeros. If 100 bytes are expected and 60 are left,
// position 61 still joins the end and passes, while 62 would leave a gap and throws. A negative
// expectedLength_ turns the check off.
void BinaryFile::refuseIfShrunk(Position position) {
  if (expectedLength_ < 0) return;
  const std::int64_t now = length();
  if (now < expectedLength_ && position - 1 > now)
    throw ChangedOutsideError(location_ + " (" + shownName(path_) + ": " + std::to_string(now) + " bytes, " +
                              std::to_string(expectedLength_) + " expected)");
}

void BinaryFile::writeAt(Position position, std::span<const std::uint8_t> bytes) {
  checkPosition(position, location_ + " (" + shownName(path_) + ")");
  refuseIfShrunk(position);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(position - 1 + static_cast<Position>(done)));
    if (put < 0) {
      if (errno == EINTR) continue;
      failAt(errno);
    }
    // No progress without an error would loop for ever, so it is treated as a full disk.
    if (put == 0) fail(ENOSPC);
    done += static_cast<std::size_t>(put);
  }
  // Only a write past the expected end raises the length: 8 bytes at position 97 of 100 make it
  // 104, while a write further inside leaves it at 100.
  if (expectedLength_ >= 0)
    expectedLength_ = std::max<std::int64_t>(expectedLength_, position - 1 + static_cast<std::int64_t>(bytes.size()));
}

void BinaryFile::append(std::span<const std::uint8_t> bytes) {
  // Taken before the first byte goes out, since a failed append may already have written part of
  // its bytes.
  const std::int64_t before = length();
  try {
    appendAll(bytes);
  } catch (const FatalError&) {
    // Best effort: the file is cut back to what it held, and the error stands.
    (void)::ftruncate(fd_, static_cast<off_t>(before));
    throw;
  }
}

void BinaryFile::truncate(std::int64_t newLength) {
  if (::ftruncate(fd_, static_cast<off_t>(newLength)) != 0) fail(errno);
  // ftruncate shortens or lengthens, and the expected length follows both ways; otherwise later
  // writes after a deliberate cut would be refused as a shrunken file.
  if (expectedLength_ >= 0) expectedLength_ = newLength;
}

// Writes at the descriptor's own offset, which pread and pwrite do not move. That is the end of
// the file in Append mode; on other handles it is the place where the last append stopped.
void BinaryFile::appendAll(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (put == 0) fail(ENOSPC);
    done += static_cast<std::size_t>(put);
  }
}

void BinaryFile::flush() {
  // Devices and pipes cannot sync; only a real failure counts.
  if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) fail(errno);
}

// Prepares new contents for name without touching the old ones: writes go to a temporary file that
// commit() renames over the target. Devices and pipes are opened directly instead, marked by an
// empty temporary name.
std::unique_ptr<ReplacingFile> ReplacingFile::create(const std::string& name, const std::string& location) {
  if (name.empty() || name.find('\0') != std::string::npos) throw FatalError(fatal::kBadFileName, location);
  std::string path = resolveExistingName(name);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    path = newFilePath(name);
  } else if (!S_ISREG(info.st_mode)) {
    // A device or pipe cannot be replaced (and a folder is refused by open).
    return std::unique_ptr<ReplacingFile>(
        new ReplacingFile(BinaryFile::open(name, OpenMode::Write, location), "", path, location));
  } else {
    // The file the name leads to is the one replaced, a link keeps pointing at it.
    std::error_code error;
    // Renaming over a link would replace the link itself, so its final target is looked up first.
    std::filesystem::path real = std::filesystem::canonical(path, error);
    if (!error) path = real.string();
    // A file its owner made read-only is refused, as opening it for writing would be.
    if (isWriteProtected(path)) failOpen(EACCES, path, location);
  }
  const std::filesystem::path target(path);
  std::string folder = target.parent_path().string();
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  // For "out/dump.txt" the pattern is "out/.dump.txt.vexilor-XXXXXX".
  std::string temporary = joinPath(folder, "." + target.filename().string() + ".vexilor-XXXXXX");
  // mkostemp writes the chosen letters over the X's, so it needs a writable buffer with a closing
  // zero.
  std::vector<char> pattern(temporary.begin(), temporary.end());
  pattern.push_back('\0');
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) failOpen(errno, path, location);
  temporary.assign(pattern.data());
  // The new file gets the old one's permissions, or those a new file would have had.
  mode_t permissions = 0;
  if (::stat(path.c_str(), &info) == 0) {
    permissions = info.st_mode & 07777;
  } else {
    // The mask can be read only by setting it, so it is put back at once. mkostemp creates files
    // as 0600; a mask of 022 gives 0644 here.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    permissions = 0666 & ~mask;
  }
  (void)::fchmod(fd, permissions);
  // The handle is given the target's path, so its errors name the file the user asked for and not
  // the temporary one.
  return std::unique_ptr<ReplacingFile>(new ReplacingFile(
      std::unique_ptr<BinaryFile>(new BinaryFile(fd, path, location)), temporary, path, location));
}

ReplacingFile::ReplacingFile(std::unique_ptr<BinaryFile> file, std::string temporary, std::string target,
                             std::string location)
    : file_(std::move(file)),
      temporary_(std::move(temporary)),
      target_(std::move(target)),
      location_(std::move(location)) {}

// Without a successful commit, as when an exception unwinds, the temporary file is removed and the
// old target stays as it was.
ReplacingFile::~ReplacingFile() {
  file_.reset();
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacingFile::commit() {
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on a file with missing contents.
  file_->flush();
  if (!temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0) failOpen(errno, target_, location_);
  // Set only after the rename, so that a failure before it still lets the destructor remove the
  // temporary file.
  committed_ = true;
  // The rename itself made durable: a crash after this keeps the new file under its name.
  if (!temporary_.empty()) syncFolderOf(target_);
}

// Writes all pieces or, as far as the store allows, none: the covered bytes are saved first and
// put back if a write or the flush fails. The saved bytes are held in memory, so large pieces cost
// as much again.
void ByteStore::writeWhole(std::span<const WritePiece> pieces) {
  const std::int64_t before = length();
  // What each piece covers of the file as it is now, read before anything is written.
  std::vector<AlignedBuffer> saved(pieces.size());
  std::vector<std::size_t> savedSizes(pieces.size(), 0);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const WritePiece& piece = pieces[i];
    // Only bytes that exist can be saved. With 10 bytes in the file, a 4-byte piece at position 9
    // saves 2, and one at position 20 gives -9, clamped to 0.
    savedSizes[i] = static_cast<std::size_t>(std::clamp<std::int64_t>(before - (piece.position - 1), 0,
                                                                      static_cast<std::int64_t>(piece.bytes.size())));
    if (savedSizes[i] == 0) continue;
    saved[i].reserve(savedSizes[i]);
    readAt(piece.position, saved[i].first(savedSizes[i]));
  }
  try {
    // Pieces go out in the order given, so where two overlap the later one wins.
    for (const WritePiece& piece : pieces) writeAt(piece.position, piece.bytes);
    flush();
  } catch (const FatalError&) {
    // Later pieces first, so the oldest bytes are the ones that stay.
    try {
      for (std::size_t i = pieces.size(); i-- > 0;)
        if (savedSizes[i] != 0) writeAt(pieces[i].position, saved[i].first(savedSizes[i]));
      // Whatever the pieces added beyond the old end has no saved bytes and is cut off instead.
      if (length() > before) truncate(before);
      flush();
    } catch (const FatalError&) {
      // The first error is the one to report.
    }
    // The caller gets the error even when the old contents were restored, because the requested
    // change did not happen.
    throw;
  }
}

void MemoryStore::truncate(std::int64_t newLength) { bytes_.resize(static_cast<std::size_t>(newLength)); }

// Behaves like the file version: a position of 0 or less throws, and bytes past the end read as
// zero.
void MemoryStore::readAt(Position position, std::span<std::uint8_t> out) {
  checkPosition(position, "memory");
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  auto start = static_cast<std::uint64_t>(position - 1);
  // This return also keeps the subtraction below from wrapping round, as both of its operands are
  // unsigned.
  if (start >= bytes_.size()) return;
  std::size_t count = std::min<std::size_t>(out.size(), bytes_.size() - static_cast<std::size_t>(start));
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(start), count, out.begin());
}

void MemoryStore::writeAt(Position position, std::span<const std::uint8_t> bytes) {
  checkPosition(position, "memory");
  auto start = static_cast<std::size_t>(position - 1);
  // A write beyond the end first fills the gap with zeros, as a file would.
  if (bytes_.size() < start + bytes.size()) bytes_.resize(start + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(start));
}

// --- Files kept for this user alone (the journal) and scratch files.

namespace {

// The texts are predicates without a subject and are in UTF-8; openOwn converts them to code page
// 437 for its refusal.
std::string kindOfSpecial(mode_t mode) {
  if (S_ISLNK(mode)) return "ist ein symbolischer Link";
  if (S_ISFIFO(mode)) return "ist eine Pipe";
  if (S_ISSOCK(mode)) return "ist ein Socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "ist ein Gerät";
  if (S_ISDIR(mode)) return "ist ein Ordner";
  return "ist keine gewöhnliche Datei";
}

}  // namespace

// Asked of the open descriptor and not of a path, so the answer still holds after the file was
// renamed.
BinaryFile::Identity BinaryFile::identity() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) fail(errno);
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Has three outcomes: a file; null with an empty refusal when nothing has that name; null with a
// reason when something is there but is not accepted. Callers must look at refusal to tell the
// last two apart.
std::unique_ptr<BinaryFile> BinaryFile::openOwn(const std::string& path, const std::string& location,
                                                std::string& refusal) {
  refusal.clear();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return nullptr;
    refusal = "ist nicht zu " + utf8ToCp437("öffnen") + " (" + messageForErrno(errno, path) + ")";
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    refusal = utf8ToCp437(kindOfSpecial(info.st_mode));
    return nullptr;
  }
  // No link is followed, and a FIFO put in its place since cannot block the open.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // ELOOP is how O_NOFOLLOW reports that the last component is a link.
    refusal = errno == ELOOP ? utf8ToCp437(kindOfSpecial(S_IFLNK))
                             : "ist nicht zu " + utf8ToCp437("öffnen") + " (" + messageForErrno(errno, path) + ")";
    return nullptr;
  }
  // From here the object owns the descriptor, so the refusals below close it simply by returning.
  std::unique_ptr<BinaryFile> file(new BinaryFile(fd, path, location));
  // The checks run on the opened file itself, since the name may have come to mean another file
  // after the lstat above.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    refusal = utf8ToCp437(kindOfSpecial(info.st_mode));
    return nullptr;
  }
  if (info.st_uid != ::geteuid()) {
    refusal = utf8ToCp437("gehört einem anderen Benutzer");
    return nullptr;
  }
  // Only group and world write permission is refused; a file that others may read is accepted.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refusal = utf8ToCp437("ist für andere schreibbar");
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

std::unique_ptr<BinaryFile> BinaryFile::createOwn(const std::string& path, const std::string& location) {
  // O_EXCL makes the call fail if the name is already taken, even by a link, so an existing file
  // is not opened or emptied.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) failOpen(errno, path, location);
  return std::unique_ptr<BinaryFile>(new BinaryFile(fd, path, location));
}

// Creates a file under a fresh name next to path. The handle keeps that name in path_, from which
// renameOver later moves it into place.
std::unique_ptr<BinaryFile> BinaryFile::createOwnBeside(const std::string& path, const std::string& location) {
  std::string pattern = path + ".new-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) failOpen(errno, path, location);
  (void)::fchmod(fd, 0644 & ~[] {
    // Reads the mask by setting and restoring it, as in ReplacingFile::create; a mask of 077 turns
    // 0644 into 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }());
  return std::unique_ptr<BinaryFile>(new BinaryFile(fd, pattern, location));
}

// Gives a file that no folder lists, so its space is freed when the handle closes, however the
// program ends.
std::unique_ptr<BinaryFile> BinaryFile::scratch(const std::string& folder, const std::string& location) {
  const std::string where = folder.empty() ? "." : folder;
#ifdef O_TMPFILE
  // O_TMPFILE creates the file without a name. Not every file system supports it, so a failure
  // falls through to a named file that is unlinked straight after it is made.
  const int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return std::unique_ptr<BinaryFile>(new BinaryFile(fd, where, location));
#endif
  std::string pattern = temporaryFolder() + "/vexilor-scratch-XXXXXX";
  const int made = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (made < 0) failOpen(errno, pattern, location);
  ::unlink(pattern.c_str());
  return std::unique_ptr<BinaryFile>(new BinaryFile(made, pattern, location));
}

void BinaryFile::renameOver(const std::string& target) {
  // Flushed before the rename for the same reason as in commit(): the target's name must not lead
  // to data that is not yet on disk.
  flush();
  if (::rename(path_.c_str(), target.c_str()) != 0) fail(errno);
  // Later errors, and a further renameOver, must use the name the file has now.
  path_ = target;
  // The new name reaches the disk with its folder.
  syncFolderOf(target);
}

// Deletes path only while it still leads to this open file. If another file has taken the name, or
// a link has, it stays; a failed unlink is not reported.
void BinaryFile::removeName(const std::string& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return;
  const Identity mine = identity();
  if (static_cast<std::uint64_t>(named.st_dev) == mine.device && static_cast<std::uint64_t>(named.st_ino) == mine.inode)
    ::unlink(path.c_str());
}

// --- Names of files relative to a folder.

std::string absolutePathOf(const std::string& typed) {
  if (typed.empty()) return {};
  const std::string name = resolveExistingName(typed);
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name, error);
  if (error) return name;
  // Resolves links in the part that exists and merely tidies the rest, so a file yet to be created
  // gets an absolute path too.
  std::filesystem::path path = std::filesystem::weakly_canonical(absolute, error);
  if (error) path = absolute.lexically_normal();
  return path.string();
}

// A bare file name gives an empty string, which the functions here that take a folder read as the
// current one.
std::string folderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool isAbsolutePath(const std::string& path) { return std::filesystem::path(path).is_absolute(); }

// Works on the text alone, without looking at the disk: "/a/b/c" seen from "/a/d" is "../b/c". The
// result is empty when no relative path exists, as between an absolute and a relative one.
std::string lexicallyRelative(const std::string& path, const std::string& folder) {
  return std::filesystem::path(path).lexically_relative(folder).string();
}

std::string temporaryFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : folder.string();
}

std::string nameRelativeTo(const std::string& name, const std::string& folder) {
  // Both sides are made absolute first, so links and differences of case are settled before the
  // paths are compared as text.
  const std::filesystem::path file = absolutePathOf(name);
  const std::filesystem::path base = absolutePathOf(folder);
  return file.lexically_relative(base).string();
}

// Follows links but takes the name exactly as spelled, without the search that ignores case.
bool namesRegularFile(const std::string& name) {
  struct stat info {};
  return !name.empty() && ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool namesFolder(const std::string& name) {
  struct stat info {};
  // lstat does not follow links, so a link to a folder does not count as one here.
  return !name.empty() && ::lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace vexilor
