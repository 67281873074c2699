#include "console/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console/files.h"

namespace vexilor {
namespace {

// The lock itself and the holders' pid bytes lie far past any real file's end;
// locks there change nothing in the file.
constexpr off_t kPidBase = off_t{1} << 62;
constexpr off_t kLockByte = kPidBase - 1;
// Held beside the lock while a reader puts back what a crash left: one byte
// per pid again, so that contenders never stand in each other's way there.
constexpr off_t kRecoveryBase = off_t{1} << 61;
constexpr off_t kPidRange = off_t{1} << 32;

bool setLock(int fd, short type, off_t start) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The pid of a process whose lock stands in the way of one of type, 0 if none.
long holderOf(int fd, short type) {
  struct flock probe {};
  probe.l_type = type;
  probe.l_whence = SEEK_SET;
  probe.l_start = kPidBase;
  probe.l_len = kPidRange;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
  return static_cast<long>(probe.l_start - kPidBase);
}

// True when another open file description marks its lock as a recovery.
bool othersRecovering(int fd) {
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kRecoveryBase;
  probe.l_len = kPidRange;
  return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

}  // namespace

FileLock::Attempt FileLock::tryTake(const std::string& name, Kind kind) {
  Attempt attempt;
  const std::string path = resolveExistingName(name);
  // Non-blocking: a FIFO must not hold the program up here.
  int fd = -1;
  if (kind != Kind::Shared) fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    kind = Kind::Shared;
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  }
  if (fd < 0) return attempt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return attempt;
  }
  const short type = kind == Kind::Shared ? F_RDLCK : F_WRLCK;
  // The marks first: whoever finds the lock taken finds the holder's pid (and
  // whether it recovers) with it. Only a pid that fits the range is recorded;
  // the lock holds without it.
  const auto pid = static_cast<off_t>(::getpid());
  const bool marked = pid > 0 && pid < kPidRange;
  if (marked && kind == Kind::Recovering) (void)setLock(fd, F_WRLCK, kRecoveryBase + pid);
  if (marked) (void)setLock(fd, type, kPidBase + pid);
  if (!setLock(fd, type, kLockByte)) {
    const int error = errno;
    if (error == EAGAIN || error == EACCES) {
      attempt.refused = true;
      // Locks of this open file description never stand in its own way.
      attempt.holder = holderOf(fd, type);
      attempt.holderRecovering = othersRecovering(fd);
    }
    ::close(fd);
    return attempt;
  }
  attempt.lock.reset(new FileLock(fd, kind));
  return attempt;
}

FileLock::~FileLock() { ::close(fd_); }

void FileLock::share() {
  if (kind_ == Kind::Shared) return;
  (void)setLock(fd_, F_RDLCK, kLockByte);
  const auto pid = static_cast<off_t>(::getpid());
  if (pid > 0 && pid < kPidRange) {
    if (kind_ == Kind::Recovering) (void)setLock(fd_, F_UNLCK, kRecoveryBase + pid);
    (void)setLock(fd_, F_RDLCK, kPidBase + pid);
  }
  kind_ = Kind::Shared;
}

std::string romInUseText(long holder) {
  std::string text = "ROM is in use by another Vexilor";
  if (holder > 0) text += " (pid " + std::to_string(holder) + ")";
  return text;
}

}  // namespace vexilor
