// Files as the programs use them: ordinary POSIX files behind one small RAII type, every
// system call retried after EINTR (system_calls.h), every failure a RunTimeError that names
// the operation and the path. Paths here are native: resolve DOS paths with dos_path.h first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos_error.h"
#include "platform/system_calls.h"

namespace platform {

enum class OpenMode {
  kRead,             // existing file, read only
  kReadWrite,        // existing file, read and write (records updated in place)
  kAppend,           // created when missing, every write at the end
  kCreate,           // created or emptied, write only
};

class File {
 public:
  File() = default;  // movable, not copyable; closes when it goes, never throwing

  // Opens `path`; throws RunTimeError (53 missing, 70 denied, ...) carrying `location`.
  static File Open(const std::string& path, OpenMode mode, int location = 0);

  bool IsOpen() const { return fd_.IsOpen(); }
  int fd() const { return fd_.fd(); }
  const std::string& path() const { return path_; }

  // Reads up to `size` bytes at the current position; 0 at the end of the file.
  size_t Read(void* data, size_t size);
  // Reads up to `size` bytes at `offset`, as many as the file holds there.
  size_t ReadAt(void* data, size_t size, off_t offset);
  // Writes every byte or throws (61 when the disk is full).
  void WriteAll(std::string_view data);
  void WriteAllAt(std::string_view data, off_t offset);
  off_t Size() const;
  void Sync();
  // Advisory whole-file lock (flock), exclusive; waits for other holders.
  void LockExclusive();
  // Closes, reporting a failed close as a run-time failure (a write that was not stored).
  void Close();

 private:
  File(UniqueFd fd, std::string path, int location)
      : fd_(std::move(fd)), location_(location), path_(std::move(path)) {}
  RunTimeError Failure(int err, const char* operation) const;

  UniqueFd fd_;
  int location_ = 0;
  std::string path_;
};

// The whole contents of a file; throws RunTimeError when it cannot be read.
std::string ReadWholeFile(const std::string& path, int location = 0);

// Replaces `path` with `contents` without ever leaving it partial: writes `workPath` in full,
// flushes it, gives it the permissions of the file it replaces, and renames it over `path`.
// On failure the old file is whole, the work file is removed, and RunTimeError is thrown.
void ReplaceFile(const std::string& path, const std::string& workPath, std::string_view contents,
                 int location = 0);

// Removes a file; false when it could not be removed (the caller decides whether that matters).
bool RemoveFile(const std::string& path);

// True when the file can be opened for reading. Never fails and never asks anything.
bool CanRead(const std::string& path);

}  // namespace platform
