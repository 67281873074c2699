/*
 * Turns failed file calls into the messages the user reads. messageForErrno chooses the text from
 * the errno value, and fileErrorText later shortens a caught error by dropping the operation's
 * name from its location.
 */
#include "console/fatal.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace vexilor {
namespace {

bool folderOfExists(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare name has no parent part and lies in the current folder, so no check is made.
  if (parent.empty()) return true;
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string fileErrorText(const FatalError& error) {
  const std::string& location = error.location();
  const std::size_t open = location.find(" (");
  // With the message "Disk full", the location "Dump (a.txt)" gives "Disk full (a.txt)"; without "
  // (" the message stands alone.
  if (open == std::string::npos) return error.message();
  return error.message() + location.substr(open);
}

std::string messageForErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      if (path.empty()) return fatal::kBadFileName;
      return folderOfExists(path) ? fatal::kFileNotFound : fatal::kPathNotFound;
    case ENOTDIR:
    case ELOOP:
      return fatal::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return fatal::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return fatal::kDiskFull;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return fatal::kBadFileName;
    case EIO:
      return fatal::kDeviceError;
    default:
      return fatal::kAccessError;
  }
}


}  // namespace vexilor
