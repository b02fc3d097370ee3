// Files as the programs use them: ordinary POSIX files behind one small RAII type, every
// system call retried after EINTR (system_calls.h), every failure a RunTimeError that names
// the operation and the path. A file that is read or rewritten must be a regular file: a FIFO,
// device, directory or socket given in its place fails like a missing one, without ever
// waiting on it. Work files that replace a file are never written through a link. Paths here
// are native: resolve DOS paths with dos_path.h first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos_error.h"
#include "platform/result.h"
#include "platform/system_calls.h"

namespace platform {

enum class OpenMode {
  kRead,       // existing regular file, read only
  kReadWrite,  // existing regular file, read and write (records updated in place)
  kAppend,     // created when missing, every write at the end
  kCreate,     // created or emptied, write only
};

// The most the programs read of a file that they only parse (drop files, the configuration,
// PCBOARD.DAT): each is a few hundred bytes, so a bigger one is a wrong file, not a memory spike.
inline constexpr size_t kMaxParsedFileBytes = size_t{1} << 20;

// A path that names something other than a regular file where one is read or rewritten (a
// FIFO, a device, a directory, a socket) or a parsed file past kMaxParsedFileBytes: error 53,
// as for a missing file, with a message that names the path and what is there.
class NotARegularFile : public RunTimeError {
 public:
  NotARegularFile(int location, const std::string& message)
      : RunTimeError(kFileNotFound, location, message) {}
};

// Why a file could not be opened or read, as a value: the failure the error trap would show,
// and whether what stands at the path is no regular file (or a parsed file far too big).
struct FileError {
  RunTimeError failure;
  bool notRegular = false;

  // The failure as the exception it stands for: NotARegularFile or RunTimeError.
  [[noreturn]] void Throw() const;
};

class File;
template <typename T = File>
using FileResult = Result<T, FileError>;

class File {
 public:
  File() = default;  // movable, not copyable; closes when it goes, never throwing

  // Opens `path`, or says why not (53 missing, 70 denied, ...) carrying `location`. The open
  // never waits: kRead and kReadWrite take only a regular file (notRegular for anything else),
  // kAppend fails on a FIFO that nobody reads. The file then blocks as usual.
  static FileResult<> TryOpen(const std::string& path, OpenMode mode, int location = 0);
  // TryOpen for a file that must open: a failure is thrown (NotARegularFile, RunTimeError).
  static File Open(const std::string& path, OpenMode mode, int location = 0);

  bool IsOpen() const { return fd_.IsOpen(); }
  int fd() const { return fd_.fd(); }
  const std::string& path() const { return path_; }
  int location() const { return location_; }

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
  // Throws NotARegularFile when the open file is not a regular file.
  void RequireRegular() const;
  // RequireRegular as a value: nothing when the open file is a regular file.
  std::optional<FileError> CheckRegular() const;
  // Closes, reporting a failed close as a run-time failure (a write that was not stored).
  void Close();

 private:
  friend class WorkFile;
  File(UniqueFd fd, std::string path, int location)
      : fd_(std::move(fd)), location_(location), path_(std::move(path)) {}
  RunTimeError Failure(int err, const char* operation) const;

  UniqueFd fd_;
  int location_ = 0;
  std::string path_;
};

// What a file of this mode is, for messages: "a regular file", "a FIFO", "a directory", ...
const char* FileKindName(mode_t mode);

// The rest of an open file, at most `limit` bytes; notRegular when it holds more. A read that
// fails half-way is a run-time failure of the system and is thrown.
FileResult<std::string> TryReadToEnd(File& file, size_t limit = kMaxParsedFileBytes);
// TryReadToEnd that throws its failure.
std::string ReadToEnd(File& file, size_t limit = kMaxParsedFileBytes);

// The whole contents of a regular file of at most kMaxParsedFileBytes, for parsing, or why it
// cannot be read.
FileResult<std::string> TryReadWholeFile(const std::string& path, int location = 0);
// TryReadWholeFile that throws its failure (NotARegularFile, RunTimeError).
std::string ReadWholeFile(const std::string& path, int location = 0);

// The file a path stands for once its links are followed; the path itself when it names no
// existing file. A file that is a link is replaced there, so that the link stays a link.
std::string RealFile(const std::string& path);

// A work file that replaces a file once it is complete (a removal's temp.dat, a drop file's
// new copy). It is never written through a link or into what lies there: a stale work file,
// or a link of that name, is removed first, then the work file is created anew (O_EXCL,
// O_NOFOLLOW) with the permissions and, where allowed, the owner of the file it replaces.
// Destroyed before Commit, it is removed and the file it was to replace stays as it was.
class WorkFile {
 public:
  // Creates `workPath` to replace `target` (both native, the target's links followed already:
  // see RealFile). Throws RunTimeError carrying `location`.
  WorkFile(std::string target, std::string workPath, int location = 0);
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile();

  // The work file, for writing; its failures name the work file and the file it replaces.
  File& file() { return file_; }
  const std::string& path() const { return workPath_; }
  // Flushes and closes the work file and renames it over the target. Throws RunTimeError: the
  // target is then as it was and the work file gone.
  void Commit();

 private:
  std::string target_;
  std::string workPath_;
  int location_;
  File file_;
  bool pending_ = true;  // the work file exists and has not replaced the target
};

// Replaces `path` with `contents` without ever leaving it partial: the work file, named as the
// real file (links followed) with `workSuffix` added, is written in full, flushed, given the
// permissions of the file it replaces and renamed over it. On failure the old file is whole,
// the work file is removed, and RunTimeError is thrown.
void ReplaceFile(const std::string& path, std::string_view workSuffix, std::string_view contents,
                 int location = 0);

// Removes a file; false when it could not be removed (the caller decides whether that matters).
bool RemoveFile(const std::string& path);

// True when the path names a regular file that can be opened for reading. Never fails, never
// waits and never asks anything.
bool CanRead(const std::string& path);

}  // namespace platform
