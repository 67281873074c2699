#pragma once

#include <memory>
#include <string>

namespace vexilor {

// One writer at a time on a file: an open file description lock (F_OFD_SETLK)
// on the file itself, so every name of the file (links, other cases) finds the
// same lock, and it goes away with the process however that ends. Beside the
// lock each holder locks one byte at 2^62 + its pid, so whoever is refused can
// name the process in the way (OFD locks carry no pid of their own).
class FileLock {
 public:
  enum class Kind {
    Shared,
    Exclusive,
    // Exclusive while a reader puts back what a crash left; share() then makes
    // it Shared. Others that find it wait for it instead of giving up.
    Recovering,
  };

  // What trying to lock found.
  struct Attempt {
    std::unique_ptr<FileLock> lock;  // null when refused, or when nothing could be locked
    bool refused = false;            // another process holds a lock in the way
    long holder = 0;                 // its pid, 0 when unknown
    bool holderRecovering = false;   // the lock in the way is a Recovering one: it ends soon
  };

  // Tries once, without waiting. A file that cannot be opened, or is no regular
  // file, is not locked and not refused: the opening that follows reports it.
  // An exclusive lock on a file this process may not write falls back to a
  // shared one (nothing can be written through it anyway).
  static Attempt tryTake(const std::string& name, Kind kind);

  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  Kind kind() const { return kind_; }
  // Turns an exclusive (or recovering) lock into a shared one, with no moment unlocked.
  void share();

 private:
  FileLock(int fd, Kind kind) : fd_(fd), kind_(kind) {}
  int fd_;
  Kind kind_;
};

// "ROM is in use by another Vexilor (pid N)", the parenthesis left out for an
// unknown pid.
std::string romInUseText(long holder);

}  // namespace vexilor
