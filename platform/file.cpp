#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

int OpenFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead: return O_RDONLY;
    case OpenMode::kReadWrite: return O_RDWR;
    case OpenMode::kAppend: return O_WRONLY | O_CREAT | O_APPEND;
    case OpenMode::kCreate: return O_WRONLY | O_CREAT | O_TRUNC;
  }
  return O_RDONLY;
}

}  // namespace

File File::Open(const std::string& path, OpenMode mode, int location) {
  UniqueFd fd = OpenFd(path, OpenFlags(mode));
  if (!fd) throw OsFailure(errno, "open", path, location);
  return File(std::move(fd), path, location);
}

RunTimeError File::Failure(int err, const char* operation) const {
  return OsFailure(err, operation, path_, location_);
}

size_t File::Read(void* data, size_t size) {
  ssize_t n = RetryEintr([&] { return ::read(fd_.fd(), data, size); });
  if (n < 0) throw Failure(errno, "read");
  return static_cast<size_t>(n);
}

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

void File::LockExclusive() {
  if (RetryEintr([&] { return ::flock(fd_.fd(), LOCK_EX); }) != 0) throw Failure(errno, "lock");
}

void File::Close() {
  if (int err = fd_.Close(); err != 0) throw Failure(err, "close");
}

std::string ReadWholeFile(const std::string& path, int location) {
  File file = File::Open(path, OpenMode::kRead, location);
  std::string contents;
  char buffer[65536];
  for (;;) {
    size_t n = file.Read(buffer, sizeof buffer);
    if (n == 0) break;
    contents.append(buffer, n);
  }
  return contents;
}

void ReplaceFile(const std::string& path, const std::string& workPath, std::string_view contents,
                 int location) {
  try {
    File work = File::Open(workPath, OpenMode::kCreate, location);
    struct stat old;
    if (::stat(path.c_str(), &old) == 0 && ::fchmod(work.fd(), old.st_mode & 07777) != 0) {
      throw OsFailure(errno, "chmod", workPath, location);
    }
    work.WriteAll(contents);
    work.Sync();
    work.Close();
    if (::rename(workPath.c_str(), path.c_str()) != 0) {
      throw OsFailure(errno, "rename " + workPath + " to", path, location);
    }
  } catch (...) {
    ::unlink(workPath.c_str());
    throw;
  }
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool CanRead(const std::string& path) {
  return OpenFd(path, O_RDONLY | O_NONBLOCK).IsOpen();
}

}  // namespace platform
