#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace platform {

namespace {

int OpenFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return O_RDONLY;
    case OpenMode::kReadWrite:
      return O_RDWR;
    case OpenMode::kAppend:
      return O_WRONLY | O_CREAT | O_APPEND;
    case OpenMode::kCreate:
      return O_WRONLY | O_CREAT | O_TRUNC;
  }
  return O_RDONLY;
}

}  // namespace

void FileError::Throw() const {
  if (notRegular) throw NotARegularFile(failure.location(), failure.what());
  throw failure;
}

FileResult<> File::TryOpen(const std::string& path, OpenMode mode, int location) {
  // Never waiting here: a FIFO with no writer, or a serial line without carrier, would block a
  // plain open for ever; O_NOCTTY keeps a terminal named by mistake from becoming ours.
  UniqueFd fd = OpenFd(path, OpenFlags(mode) | O_NONBLOCK | O_NOCTTY);
  if (!fd) {
    // A directory opened for writing (EISDIR), a FIFO that nobody reads, a device that is not
    // there (ENXIO): told as what they are.
    int err = errno;
    struct stat st;
    if ((err == EISDIR || err == ENXIO) && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      const bool unread = err == ENXIO && S_ISFIFO(st.st_mode);
      return FileError{
          NotARegularFile(location, "open " + path + ": " + FileKindName(st.st_mode) +
                                        (unread ? " that nobody reads" : ", not a regular file")),
          true};
    }
    return FileError{OsFailure(err, "open", path, location)};
  }
  File file(std::move(fd), path, location);
  if (mode == OpenMode::kRead || mode == OpenMode::kReadWrite) {
    if (std::optional<FileError> notRegular = file.CheckRegular()) return std::move(*notRegular);
  }
  int flags = ::fcntl(file.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return FileError{OsFailure(errno, "open", path, location)};
  }
  return file;
}

File File::Open(const std::string& path, OpenMode mode, int location) {
  FileResult<> opened = TryOpen(path, mode, location);
  if (!opened.ok()) opened.error().Throw();
  return std::move(opened.value());
}

std::optional<FileError> File::CheckRegular() const {
  struct stat st;
  if (::fstat(fd_.fd(), &st) != 0) return FileError{Failure(errno, "stat")};
  if (S_ISREG(st.st_mode)) return std::nullopt;
  return FileError{NotARegularFile(location_, "open " + path_ + ": " + FileKindName(st.st_mode) +
                                                  ", not a regular file"),
                   true};
}

void File::RequireRegular() const {
  if (std::optional<FileError> notRegular = CheckRegular()) notRegular->Throw();
}

RunTimeError File::Failure(int err, const char* operation) const {
  return OsFailure(err, operation, path_, location_);
}

size_t File::Read(void* data, size_t size) {
  ssize_t n = RetryEintr([&] { return ::read(fd_.fd(), data, size); });
  if (n < 0) throw Failure(errno, "read");
  return static_cast<size_t>(n);
}

// pread leaves the file position alone and may return fewer bytes than asked. With 630 bytes in
// the file, asking for 4 at 628 gets 2, then 0 at 630, and the result is 2.
size_t File::ReadAt(void* data, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = RetryEintr([&] {
      return ::pread(fd_.fd(), static_cast<char*>(data) + done, size - done,
                     offset + static_cast<off_t>(done));
    });
    if (n < 0) throw Failure(errno, "read");
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void File::WriteAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = RetryEintr([&] { return ::write(fd_.fd(), data.data(), data.size()); });
    if (n < 0) throw Failure(errno, "write");
    data.remove_prefix(static_cast<size_t>(n));
  }
}

void File::WriteAllAt(std::string_view data, off_t offset) {
  while (!data.empty()) {
    ssize_t n = RetryEintr([&] { return ::pwrite(fd_.fd(), data.data(), data.size(), offset); });
    if (n < 0) throw Failure(errno, "write");
    data.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<off_t>(n);
  }
}

off_t File::Size() const {
  struct stat st;
  if (::fstat(fd_.fd(), &st) != 0) throw Failure(errno, "stat");
  return st.st_size;
}

void File::Sync() {
  if (RetryEintr([&] { return ::fsync(fd_.fd()); }) != 0) throw Failure(errno, "flush");
}

// The lock belongs to the open file, so there is no unlock here: closing its last descriptor gives
// it up.
void File::LockExclusive() {
  if (RetryEintr([&] { return ::flock(fd_.fd(), LOCK_EX); }) != 0) throw Failure(errno, "lock");
}

void File::Close() {
  if (int err = fd_.Close(); err != 0) throw Failure(err, "close");
}

const char* FileKindName(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return "a regular file";
    case S_IFDIR:
      return "a directory";
    case S_IFIFO:
      return "a FIFO";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFSOCK:
      return "a socket";
    case S_IFLNK:
      return "a symbolic link";
  }
  return "not a file";
}

FileResult<std::string> TryReadToEnd(File& file, size_t limit) {
  auto tooBig = [&] {
    return FileError{
        NotARegularFile(file.location(), "read " + file.path() + ": more than " +
                                             std::to_string(limit) +
                                             " bytes, far more than such a file holds"),
        true};
  };
  if (static_cast<uintmax_t>(file.Size()) > limit) return tooBig();
  // Read straight into the string, sized by the file (one byte over, so that the read that
  // fills it can also see the end) and grown only if the file grows meanwhile: no buffer on
  // the stack, whose pages a door would keep resident while it waits for the caller.
  std::string contents;
  size_t room = static_cast<size_t>(file.Size()) + 1;
  for (;;) {
    const size_t at = contents.size();
    if (at == room) room = std::min(limit + 1, 2 * room);
    contents.resize(room);
    const size_t n = file.Read(contents.data() + at, room - at);
    contents.resize(at + n);
    if (n == 0) break;
    if (contents.size() > limit) return tooBig();  // it grew while we read
  }
  return contents;
}

std::string ReadToEnd(File& file, size_t limit) {
  FileResult<std::string> contents = TryReadToEnd(file, limit);
  if (!contents.ok()) contents.error().Throw();
  return std::move(contents.value());
}

FileResult<std::string> TryReadWholeFile(const std::string& path, int location) {
  FileResult<> file = File::TryOpen(path, OpenMode::kRead, location);
  if (!file.ok()) return file.error();
  return TryReadToEnd(file.value());
}

std::string ReadWholeFile(const std::string& path, int location) {
  File file = File::Open(path, OpenMode::kRead, location);
  return ReadToEnd(file);
}

// A path is resolved only when its last component is a link. A link to nowhere makes realpath fail
// and comes back as itself, so ReplaceFile then puts the new file where the link was.
std::string RealFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
  return real ? std::string(real.get()) : path;
}

WorkFile::WorkFile(std::string target, std::string workPath, int location)
    : target_(std::move(target)), workPath_(std::move(workPath)), location_(location) {
  struct stat old;
  const bool replaces = ::stat(target_.c_str(), &old) == 0;
  UniqueFd fd;
  // Whatever lies at the work file's name (a stale work file, a link planted there) goes
  // first; a name taken again between the removal and the creation is removed again.
  for (int attempt = 0; attempt < 3 && !fd; ++attempt) {
    // unlink removes a link itself and not what it points to. ENOENT is the usual case; a
    // directory of that name fails here, before anything is written.
    if (::unlink(workPath_.c_str()) != 0 && errno != ENOENT) {
      throw OsFailure(errno, "remove the old work file", workPath_, location_);
    }
    // 0600 keeps other users from opening the copy before fchmod below gives it the old file's
    // mode. With nothing to replace, 0666 less the umask is final.
    fd = OpenFd(workPath_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY,
                replaces ? 0600 : 0666);
    if (!fd && errno != EEXIST) throw OsFailure(errno, "create", workPath_, location_);
  }
  if (!fd) throw OsFailure(EEXIST, "create", workPath_, location_);
  // No destructor runs for an object whose constructor throws, so the new file is removed by hand
  // here.
  try {
    if (replaces) {
      // The owner first (where we may give it away), then the mode, which chown may clear.
      if (::fchown(fd.fd(), old.st_uid, old.st_gid) != 0) {
        // Not ours to give: the new file keeps our own owner, as any rewrite by us would.
      }
      if (::fchmod(fd.fd(), old.st_mode & 07777) != 0) {
        throw OsFailure(errno, "chmod", workPath_, location_);
      }
    }
  } catch (...) {
    ::unlink(workPath_.c_str());
    throw;
  }
  file_ = File(std::move(fd), workPath_ + " (the new " + target_ + ")", location_);
}

WorkFile::~WorkFile() {
  if (!pending_) return;
  file_ = File();
  ::unlink(workPath_.c_str());
}

void WorkFile::Commit() {
  // The data is flushed before the rename, so that a crash afterwards does not leave the target's
  // name on a file with missing contents. A throw at any step leaves pending_ true, and the
  // destructor removes the work file.
  file_.Sync();
  file_.Close();
  if (::rename(workPath_.c_str(), target_.c_str()) != 0) {
    throw OsFailure(errno, "rename " + workPath_ + " to", target_, location_);
  }
  pending_ = false;
}

void ReplaceFile(const std::string& path, std::string_view workSuffix, std::string_view contents,
                 int location) {
  // The suffix goes on the resolved path, so the work file lies in the real file's directory;
  // rename fails across file systems.
  const std::string target = RealFile(path);
  WorkFile work(target, target + std::string(workSuffix), location);
  work.file().WriteAll(contents);
  work.Commit();
}

bool RemoveFile(const std::string& path) {
  // Only what comes before a NUL byte would be removed: another file.
  return path.find('\0') == std::string::npos && ::unlink(path.c_str()) == 0;
}

bool CanRead(const std::string& path) {
  UniqueFd fd = OpenFd(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  return fd && ::fstat(fd.fd(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
