#pragma once

#include <stdexcept>
#include <string>


namespace vexilor {

// A file error that stops the program. Thrown where it happens and caught once, at
// the top, which shows the fatal screen.
class FatalError : public std::runtime_error {
 public:
  FatalError(std::string message, std::string location)
      : std::runtime_error(message + " in " + location),
        message_(std::move(message)),
        location_(std::move(location)) {}
  const std::string& message() const { return message_; }
  const std::string& location() const { return location_; }

 private:
  std::string message_;
  std::string location_;
};

namespace fatal {
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kPathNotFound = "Path not found";
inline constexpr const char* kBadFileName = "Bad file name";
inline constexpr const char* kAccessError = "Path/File access error";
inline constexpr const char* kPermissionDenied = "Permission denied";
inline constexpr const char* kDiskFull = "Disk full";
inline constexpr const char* kBadRecordNumber = "Bad record number";
inline constexpr const char* kDeviceError = "Device I/O error";
inline constexpr const char* kAmbiguousFileName = "Ambiguous file name";
// A FIFO, a socket or a device named where a file is read.
inline constexpr const char* kNotRegularFile = "Not a regular file";
}  // namespace fatal

// The error as the user reads it outside the fatal screen: the message and, in
// parentheses, the file it concerns ("Path not found (out/dump.txt)").
std::string fileErrorText(const FatalError& error);

// The message that matches an errno value after a failed open, read or write of
// path (ENOENT tells a missing file from a missing folder by looking at path).
std::string messageForErrno(int error, const std::string& path);

}  // namespace vexilor
