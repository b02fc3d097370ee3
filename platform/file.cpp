#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

// Runs a system call again while it is interrupted by a signal. Never used for close().
template <typename Call>
auto RetryEintr(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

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

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), location_(other.location_), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    location_ = other.location_;
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File File::Open(const std::string& path, OpenMode mode, int location) {
  int fd = RetryEintr([&] { return ::open(path.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666); });
  if (fd < 0) throw OsFailure(errno, "open", path, location);
  return File(fd, path, location);
}

RunTimeError File::Failure(int err, const char* operation) const {
  return OsFailure(err, operation, path_, location_);
}

size_t File::Read(void* data, size_t size) {
  ssize_t n = RetryEintr([&] { return ::read(fd_, data, size); });
  if (n < 0) throw Failure(errno, "read");
  return static_cast<size_t>(n);
}

size_t File::ReadAt(void* data, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = RetryEintr([&] {
      return ::pread(fd_, static_cast<char*>(data) + done, size - done,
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
    ssize_t n = RetryEintr([&] { return ::write(fd_, data.data(), data.size()); });
    if (n < 0) throw Failure(errno, "write");
    data.remove_prefix(static_cast<size_t>(n));
  }
}

void File::WriteAllAt(std::string_view data, off_t offset) {
  while (!data.empty()) {
    ssize_t n = RetryEintr([&] { return ::pwrite(fd_, data.data(), data.size(), offset); });
    if (n < 0) throw Failure(errno, "write");
    data.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<off_t>(n);
  }
}

off_t File::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw Failure(errno, "stat");
  return st.st_size;
}

void File::Sync() {
  if (RetryEintr([&] { return ::fsync(fd_); }) != 0) throw Failure(errno, "flush");
}

void File::LockExclusive() {
  if (RetryEintr([&] { return ::flock(fd_, LOCK_EX); }) != 0) throw Failure(errno, "lock");
}

void File::Close() {
  if (fd_ < 0) return;
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) throw Failure(errno, "close");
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
  int fd = RetryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace platform
