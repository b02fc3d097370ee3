#include "platform/system_calls.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/signals.h"

namespace platform {

void UniqueFd::Reset(int fd) noexcept {
  int old = std::exchange(fd_, fd);
  if (old >= 0) ::close(old);
}

int UniqueFd::Close() noexcept {
  int old = Release();
  // Release has already emptied the object, so a failed close is reported once and the destructor
  // does not close the number again.
  if (old < 0 || ::close(old) == 0 || errno == EINTR) return 0;
  return errno;
}

UniqueFd OpenFd(const std::string& path, int flags, mode_t mode) {
  // The system would open only what comes before a NUL byte: such a name is no file.
  if (path.find('\0') != std::string::npos) {
    errno = ENOENT;
    return UniqueFd();
  }
  return UniqueFd(RetryEintr([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); }));
}

UniqueFd DuplicateFd(int fd, int minimum) {
  return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, minimum));
}

std::optional<PipePair> MakePipe(int extraFlags) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | extraFlags) != 0) return std::nullopt;
  return PipePair{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

UniqueFd MakeSocket(int domain, int type, int protocol) {
  return UniqueFd(::socket(domain, type | SOCK_CLOEXEC, protocol));
}

std::optional<std::pair<UniqueFd, UniqueFd>> MakeSocketPair(int type) {
  int ends[2];
  if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
  return std::pair<UniqueFd, UniqueFd>(UniqueFd(ends[0]), UniqueFd(ends[1]));
}

UniqueFd ListenUnixSocket(const std::string& path, int backlog) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The size must stay below the array's, since the copy below includes the terminating null. An
  // empty path gets the same error.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return UniqueFd();
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd socket = MakeSocket(AF_UNIX, SOCK_STREAM);
  if (!socket) return socket;
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd(), backlog) != 0) {
    // Closing the socket may change errno, and the caller needs the one from bind or listen.
    int err = errno;
    socket.Reset();
    errno = err;
  }
  return socket;
}

UniqueFd AcceptConnection(int listener, int flags) {
  return UniqueFd(
      RetryEintr([&] { return ::accept4(listener, nullptr, nullptr, flags | SOCK_CLOEXEC); }));
}

ssize_t ReadSome(int fd, void* data, size_t size) {
  return RetryEintr([&] { return ::read(fd, data, size); });
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = RetryEintr([&] { return ::write(fd, data.data(), data.size()); });
    if (put < 0) return false;
    if (put == 0) {  // nothing taken and no error: counted as an I/O error, never a spin
      errno = EIO;
      return false;
    }
    // After a partial write the loop goes on with the rest: if 3 of 10 bytes were taken, the next
    // write offers 7.
    data.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

pid_t WaitPid(pid_t pid, int& status, int options) {
  return RetryEintr([&] { return ::waitpid(pid, &status, options); });
}

BlockSigttou::BlockSigttou() {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &saved_);
}

BlockSigttou::~BlockSigttou() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void TakeForeground(int terminal) {
  BlockSigttou noTtou;
  ::tcsetpgrp(terminal, ::getpgrp());
}

namespace {

// What the child sends back when it cannot start the program.
struct StartFailure {
  enum Stage : int { kDirectory, kExec } stage;
  int error;
};

// The result borrows the strings' storage, so words must outlive it and stay unchanged. The
// closing null is what exec needs to find the end. Spawn calls this before the fork because
// allocating is not async-signal-safe.
std::vector<char*> Pointers(const std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (const std::string& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Puts fd on target in the child; fd < 0 gives /dev/null. Async-signal-safe.
void PlaceDescriptor(int fd, int target) {
  if (fd < 0) {
    int null = ::open("/dev/null", O_RDWR);
    // When target itself was closed, open may return that very number; it is then in place and
    // must not be closed.
    if (null >= 0 && null != target) {
      ::dup2(null, target);
      ::close(null);
    }
    return;
  }
  ::dup2(fd, target);
}

// The child's side, between fork and exec: only async-signal-safe calls. Never returns.
// Marks every descriptor above `highest` close-on-exec, up to `limit` where the system has no
// close_range. Async-signal-safe.
void CloseOnExecAbove(int highest, int limit) {
  if (::close_range(static_cast<unsigned>(highest) + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = highest + 1; fd < limit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void StartChild(const SpawnOptions& options, char* const* argv, char* const* envp,
                             int report, int closeFrom) {
  using Group = SpawnOptions::Group;
  if (options.group == Group::kOwnGroup) {
    ::setpgid(0, 0);
    if (options.terminal >= 0) ::tcsetpgrp(options.terminal, ::getpid());
  } else if (options.group == Group::kOwnSession) {
    ::setsid();
    if (options.terminal >= 0) ::ioctl(options.terminal, TIOCSCTTY, 0);
  }
  StartFailure failure{StartFailure::kDirectory, 0};
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
    failure.error = errno;
  } else {
    // Copies above the standard three first, so that no descriptor is overwritten before it is
    // placed (the caller's line may well be descriptor 0 or 1 already). A copy is never its
    // target, so dup2 always clears close-on-exec on the placed descriptor.
    const int given[3] = {options.input, options.output, options.error};
    int copies[3];
    for (int i = 0; i < 3; ++i) copies[i] = given[i] >= 0 ? ::fcntl(given[i], F_DUPFD, 10) : -1;
    for (int i = 0; i < 3; ++i) PlaceDescriptor(copies[i], i);
    for (int copy : copies) {
      if (copy > 2) ::close(copy);
    }
    CloseOnExecAbove(2, closeFrom);
    for (int fd : options.inherit) {
      if (fd > 2) ::fcntl(fd, F_SETFD, 0);
    }
    ResetSignalsForChild();
    if (envp != nullptr) {
      ::execve(options.program.c_str(), argv, envp);
    } else {
      ::execv(options.program.c_str(), argv);
    }
    failure = {StartFailure::kExec, errno};
  }
  ssize_t ignored = ::write(report, &failure, sizeof failure);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

Spawned Spawn(const SpawnOptions& options) {
  Spawned spawned;
  std::vector<char*> argv = Pointers(options.argv);
  std::vector<char*> envp;
  if (options.environment) envp = Pointers(*options.environment);

  std::optional<PipePair> report = MakePipe();
  if (!report) {
    spawned.error = errno;
    spawned.message = std::string("pipe: ") + std::strerror(errno);
    return spawned;
  }
  // Where the child's loop ends on a system without close_range: read here, as the child may
  // call nothing that is not async-signal-safe.
  const long openMax = ::sysconf(_SC_OPEN_MAX);
  const int closeFrom = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;
  pid_t pid;
  int forkError = 0;
  {
    BlockSigttou noTtou;
    pid = ::fork();
    forkError = errno;
    if (pid == 0) {
      StartChild(options, argv.data(), options.environment ? envp.data() : nullptr,
                 report->write.fd(), closeFrom);
    }
    if (pid > 0 && options.group == SpawnOptions::Group::kOwnGroup) {
      // Also here, so that the group exists (and holds the terminal) before we go on.
      ::setpgid(pid, pid);
      if (options.terminal >= 0) ::tcsetpgrp(options.terminal, pid);
    }
  }
  if (pid < 0) {
    spawned.error = forkError;
    spawned.message = std::string("fork: ") + std::strerror(forkError);
    return spawned;
  }
  report->write.Reset();
  StartFailure failure{};
  ssize_t got = ReadSome(report->read.fd(), &failure, sizeof failure);
  if (got != static_cast<ssize_t>(sizeof failure)) {
    spawned.pid = pid;  // exec closed the pipe: the program runs
    return spawned;
  }
  int status = 0;
  WaitPid(pid, status);
  spawned.error = failure.error;
  spawned.message = (failure.stage == StartFailure::kDirectory ? options.workingDirectory
                                                               : options.program) +
                    ": " + std::strerror(failure.error);
  return spawned;
}

}  // namespace platform
