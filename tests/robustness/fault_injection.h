#pragma once

// Ways to make the real file system fail, for tests that run as any user.

#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "console/fatal.h"
#include "console/files.h"
#include "support/test_files.h"

namespace vexilor::testing {

// While alive, file accesses are checked as for an ordinary user: root's
// override of file modes is dropped through the file-system user id (this
// thread only), so read-only and unreadable files refuse as they do for users.
class OrdinaryFileAccess {
 public:
  OrdinaryFileAccess() {
    if (::geteuid() != 0) {
      active_ = true;
      return;
    }
    ::setfsuid(kNobody);
    active_ = static_cast<uid_t>(::setfsuid(kNobody)) == kNobody;
    if (!active_) ::setfsuid(0);
  }
  ~OrdinaryFileAccess() {
    if (::geteuid() == 0) ::setfsuid(0);
  }
  OrdinaryFileAccess(const OrdinaryFileAccess&) = delete;
  OrdinaryFileAccess& operator=(const OrdinaryFileAccess&) = delete;
  // False when running as root without the right to change the file-system user.
  bool active() const { return active_; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool active_ = false;
};

// While alive, no file of this process can grow past `bytes`: a write that
// crosses the limit writes what fits and the next one fails with EFBIG, as on
// a disk that fills up mid-write.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previousHandler_ = SIG_DFL;
};

// A store over a real file whose next write stops after `bytesBeforeFault`
// bytes with a device error, as a failing disk does; later writes succeed.
class FailingWriteStore final : public ByteStore {
 public:
  FailingWriteStore(std::unique_ptr<ByteStore> file, std::size_t bytesBeforeFault)
      : file_(std::move(file)), bytesBeforeFault_(bytesBeforeFault) {}

  std::int64_t length() const override { return file_->length(); }
  void readAt(Position position, std::span<std::uint8_t> out) override { file_->readAt(position, out); }
  void writeAt(Position position, std::span<const std::uint8_t> bytes) override {
    if (faulted_ || bytes.size() <= bytesBeforeFault_) {
      file_->writeAt(position, bytes);
      return;
    }
    faulted_ = true;
    file_->writeAt(position, bytes.first(bytesBeforeFault_));
    throw FatalError(fatal::kDeviceError, "writeAt (injected)");
  }
  void flush() override { file_->flush(); }
  void truncate(std::int64_t length) override { file_->truncate(length); }
  bool faulted() const { return faulted_; }

 private:
  std::unique_ptr<ByteStore> file_;
  std::size_t bytesBeforeFault_;
  bool faulted_ = false;
};

// Every file of a folder (not its subfolders) with its bytes.
inline std::map<std::string, std::vector<std::uint8_t>> folderContents(const std::filesystem::path& folder) {
  return folderFiles(folder);
}

}  // namespace vexilor::testing
