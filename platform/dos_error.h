// Run-time failures in the system's own numbering (53 file not found, 61 disk full, ...).
// This module owns the one table from OS errors to those numbers and the failure type that
// carries a number and a location code up to whoever reports it (the door's error trap).
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Error numbers that the platform layer produces.
enum DosErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kBadFileNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The error number for an errno value; anything unlisted is a device I/O error.
int DosErrorFromErrno(int err);

// A run-time failure: error number, location code (0 when the raiser has none) and a
// message that names the operation and the path for the sysop.
class RunTimeError : public std::runtime_error {
 public:
  RunTimeError(int number, int location, const std::string& message, std::string path = "")
      : std::runtime_error(message), number_(number), location_(location), path_(std::move(path)) {}

  int number() const { return number_; }
  int location() const { return location_; }
  // The file the failure is about, as the program named it; "" when it names none.
  const std::string& path() const { return path_; }

 private:
  int number_;
  int location_;
  std::string path_;
};

// A RunTimeError for a failed OS call: "operation path: strerror" with the full path, number
// from errno, and the path as given.
RunTimeError OsFailure(int err, const std::string& operation, const std::string& path,
                       int location = 0);

// The current directory, for the sysop's messages ("" when it cannot be told).
std::string CurrentDirectory();

// `path` as a full path for a message: a relative one from the current directory on, nothing
// else resolved.
std::string FullPath(const std::string& path);

}  // namespace platform
