// System calls in one place: the retry of calls that a signal interrupted, the owner of a
// descriptor, pipes and sockets that are closed on exec, and the one way a program is started
// (fork, exec, a failed start reported through a close-on-exec pipe). Knows nothing of what the
// descriptors carry; files with paths and error numbers live in file.h, command texts and PATH
// in process.h.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Runs call again for as long as it fails with EINTR; returns its first other result. Never used
// for close(): on Linux the descriptor is gone after an interrupted close, and a second close
// could take one that another part of the program has opened meanwhile.
template <typename Call>
auto RetryEintr(Call&& call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// The owner of one descriptor: closes it when it goes (once, never retried). Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return IsOpen(); }

  // Gives the descriptor up without closing it.
  int Release() noexcept { return std::exchange(fd_, -1); }
  // Closes the one held, if any, and takes fd.
  void Reset(int fd = -1) noexcept;
  // Closes now; 0, or the errno of a close that reported a failure (a write not stored).
  // An interrupted close counts as done.
  int Close() noexcept;

 private:
  int fd_ = -1;
};

// Opens path with flags (O_CLOEXEC always added; O_CREAT files get mode), again while
// interrupted. Not open on failure, with errno saying why.
UniqueFd OpenFd(const std::string& path, int flags, mode_t mode = 0666);

// A close-on-exec copy of fd at minimum or above; not open on failure (errno).
UniqueFd DuplicateFd(int fd, int minimum = 0);

// Both ends of a pipe, close-on-exec.
struct PipePair {
  UniqueFd read;
  UniqueFd write;
};

// A new pipe; extraFlags may add O_NONBLOCK. std::nullopt on failure (errno).
std::optional<PipePair> MakePipe(int extraFlags = 0);

// A close-on-exec socket (extra type flags such as SOCK_NONBLOCK may be or-ed into type).
UniqueFd MakeSocket(int domain, int type, int protocol = 0);

// Both ends of a connected pair of Unix sockets (type SOCK_STREAM unless asked), close-on-exec.
// std::nullopt on failure (errno).
std::optional<std::pair<UniqueFd, UniqueFd>> MakeSocketPair(int type = SOCK_STREAM);

// A Unix stream socket bound to path and listening. An existing path is not replaced
// (EADDRINUSE); the file's mode is the caller's to set. Not open on failure (errno; ENAMETOOLONG
// for a path that does not fit a socket address).
UniqueFd ListenUnixSocket(const std::string& path, int backlog = 4);

// The next connection on a listening socket, close-on-exec, again while interrupted; not open
// on failure (EAGAIN on a non-blocking socket with nobody waiting).
UniqueFd AcceptConnection(int listener, int flags = 0);

// read(2) again while interrupted: the bytes read, 0 at the end, -1 with errno.
ssize_t ReadSome(int fd, void* data, size_t size);

// Writes every byte, again after an interruption or a partial write. False with errno on a
// failure (EAGAIN when a non-blocking descriptor is full); what was written stays written.
bool WriteAll(int fd, std::string_view data);

// waitpid(2) again while interrupted.
pid_t WaitPid(pid_t pid, int& status, int options = 0);

// Blocks SIGTTOU for as long as it lives: a process that changes a terminal's foreground or
// modes from the background would otherwise be stopped.
class BlockSigttou {
 public:
  BlockSigttou();
  ~BlockSigttou();
  BlockSigttou(const BlockSigttou&) = delete;
  BlockSigttou& operator=(const BlockSigttou&) = delete;

 private:
  sigset_t saved_{};
};

// Makes our process group the foreground of terminal again after a child held it.
void TakeForeground(int terminal);

// How to start a program.
struct SpawnOptions {
  static constexpr int kNullDevice = -1;

  std::string program{};            // the program file's path; not searched on PATH
  std::vector<std::string> argv{};  // its words, argv[0] first
  // Its standard input, output and error: descriptors of ours (copied; ours stay as they are,
  // and may themselves be 0, 1 or 2 in any order), or kNullDevice for /dev/null.
  int input = 0;
  int output = 1;
  int error = 2;

  enum class Group {
    kOurs,        // stays in our process group
    kOwnGroup,    // a process group of its own; with a terminal, also that terminal's foreground
    kOwnSession,  // a session of its own; with a terminal, that is its controlling terminal
  };
  Group group = Group::kOurs;
  int terminal = -1;

  std::string workingDirectory{};                         // "" = ours
  std::optional<std::vector<std::string>> environment{};  // "NAME=value" entries; none = ours
  // Descriptors of ours above the standard three that the program gets as they are. No other
  // reaches it, whether or not it is close-on-exec here (a BBS hands its caller's socket over
  // without): a program gets only the line it needs.
  std::vector<int> inherit{};
};

// A started program, or why it could not be started.
struct Spawned {
  pid_t pid = -1;       // > 0 when started; the caller waits for it
  int error = 0;        // the errno of the failed start
  std::string message;  // for the sysop: what failed, on what

  bool Started() const { return pid > 0; }
};

// Forks and execs the program as options say. What fails in the child before exec (its
// working directory, exec itself) comes back through a close-on-exec pipe, and that child is
// reaped here; so when this returns, the program runs or nothing does. SIGTTOU is blocked for
// the time of the start, so a terminal's foreground can be handed over from the background.
Spawned Spawn(const SpawnOptions& options);

}  // namespace platform
