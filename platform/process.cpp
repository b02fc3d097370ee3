#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/dos_path.h"
#include "platform/system_calls.h"
#include "platform/text.h"

namespace platform {

namespace {

bool IsProgramFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string_view> PathDirectories(std::string_view pathList) {
  std::vector<std::string_view> dirs;
  size_t start = 0;
  for (;;) {
    size_t colon = pathList.find(':', start);
    dirs.push_back(pathList.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return dirs;
}

// How a child ended, from its wait status; nothing for a stop, which is passed over.
std::optional<ChildEnd> EndOf(int status) {
  ChildEnd end;
  if (WIFEXITED(status)) {
    end.kind = ChildEnd::Kind::kExited;
    end.status = WEXITSTATUS(status);
    return end;
  }
  if (WIFSIGNALED(status)) {
    end.kind = ChildEnd::Kind::kSignalled;
    end.status = WTERMSIG(status);
    return end;
  }
  return std::nullopt;
}

// A wait that failed (errno): the child's end cannot be learned.
ChildEnd WaitFailed() {
  ChildEnd end;
  end.kind = ChildEnd::Kind::kNotStarted;
  end.status = errno;
  end.message = std::string("waitpid: ") + std::strerror(errno);
  return end;
}

// Waits for the child; stops of the child are passed over.
ChildEnd WaitFor(pid_t pid) {
  for (;;) {
    int status = 0;
    if (WaitPid(pid, status) < 0) return WaitFailed();
    if (std::optional<ChildEnd> end = EndOf(status)) return *end;
  }
}

// Waits for the child as WaitFor does, and watches the hang-up meanwhile: once its descriptor
// is readable the child's process group gets the hang-up's signal, and SIGKILL if it has not
// ended the grace time later.
ChildEnd WaitPassingHangUp(pid_t pid, const HangUpWatch& hangUp) {
  using Clock = std::chrono::steady_clock;
  // The child's end wakes poll() through a pidfd; without one (an old kernel) it is looked for
  // every so often.
  constexpr int kLookWithoutPidFdMs = 50;
  UniqueFd childEnd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  bool passedOn = false;
  bool killed = false;
  Clock::time_point killAt{};  // once passed on: when what is left of the group is killed
  for (;;) {
    int status = 0;
    pid_t done = WaitPid(pid, status, WNOHANG);
    if (done < 0) return WaitFailed();
    if (done == pid) {
      if (std::optional<ChildEnd> end = EndOf(status)) return *end;
    }
    int timeoutMs = childEnd ? -1 : kLookWithoutPidFdMs;
    if (passedOn && !killed) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(killAt - Clock::now()).count();
      int untilKill = static_cast<int>(std::max<long long>(left, 0));
      timeoutMs = timeoutMs < 0 ? untilKill : std::min(timeoutMs, untilKill);
    }
    pollfd watches[2] = {{childEnd.fd(), POLLIN, 0}, {passedOn ? -1 : hangUp.fd, POLLIN, 0}};
    if (::poll(watches, 2, timeoutMs) < 0 && errno != EINTR) return WaitFor(pid);
    if (watches[1].revents != 0) {
      int signo = hangUp.signal != nullptr ? hangUp.signal() : 0;
      ::kill(-pid, signo > 0 ? signo : SIGHUP);
      passedOn = true;
      killAt = Clock::now() + hangUp.grace;
    }
    if (passedOn && !killed && Clock::now() >= killAt) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
  }
}

// Which of the program's descriptors is our controlling terminal with us in its foreground, or
// -1: a program in a process group of its own must be that terminal's foreground while it runs,
// or its own reads, writes and mode changes there would stop it.
int ForegroundTerminal(const ChildIo& io) {
  for (int fd : {io.input, io.output, io.error}) {
    if (fd >= 0 && ::isatty(fd) && ::tcgetpgrp(fd) == ::getpgrp()) return fd;
  }
  return -1;
}

// Starts the program as options say and waits for it to end; with a hang-up watch, passing the
// hang-up on to its process group.
ChildEnd SpawnAndWait(const SpawnOptions& options, const HangUpWatch* hangUp = nullptr) {
  Spawned spawned = Spawn(options);
  if (!spawned.Started()) {
    ChildEnd end;
    end.status = spawned.error;
    end.message = spawned.message;
    return end;
  }
  return hangUp != nullptr ? WaitPassingHangUp(spawned.pid, *hangUp) : WaitFor(spawned.pid);
}

}  // namespace

std::string FindProgram(std::string_view name, std::string_view pathList, const Environment& env) {
  if (name.empty()) return "";
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    std::string path = ResolveDosPath(name, env);
    return IsProgramFile(path) ? path : "";
  }
  std::vector<std::string_view> dirs = PathDirectories(pathList);
  for (std::string_view dir : dirs) {
    std::string path = JoinPath(dir, name);
    if (IsProgramFile(path)) return path;
  }
  for (std::string_view dir : dirs) {
    for (const std::string& match : CaseBlindEntries(std::string(dir), name)) {
      std::string path = JoinPath(dir, match);
      if (IsProgramFile(path)) return path;
    }
  }
  return "";
}

ChildEnd SystemProcessRunner::Run(const std::vector<std::string>& words, const ChildIo& io) {
  if (words.empty() || words[0].empty()) {
    ChildEnd end;
    end.status = ENOENT;
    end.message = "empty command";
    return end;
  }
  const char* pathList = env_ ? env_("PATH") : nullptr;
  std::string program = FindProgram(words[0], pathList != nullptr ? pathList : kDefaultProgramPath,
                                    env_);
  if (program.empty()) {
    ChildEnd end;
    end.status = ENOENT;
    end.message = words[0] + ": program not found";
    return end;
  }
  SpawnOptions options{.program = program,
                       .argv = words,
                       .input = io.input,
                       .output = io.output,
                       .error = io.error,
                       .inherit = io.inherit};
  if (!io.environment.empty()) options.environment = EntriesWith(ProcessEntries(), io.environment);
  if (io.hangUp.fd < 0) return SpawnAndWait(options);
  // A process group of its own, so that the hang-up reaches all of it.
  options.group = SpawnOptions::Group::kOwnGroup;
  options.terminal = ForegroundTerminal(io);
  ChildEnd end = SpawnAndWait(options, &io.hangUp);
  if (options.terminal >= 0) {
    BlockSigttou noTtou;
    TakeForeground(options.terminal);
  }
  return end;
}

ChildEnd SystemProcessRunner::RunShell(int terminalFd) {
  if (terminalFd < 0 || !::isatty(terminalFd)) {
    ChildEnd end;
    end.status = ENOTTY;
    end.message = "no local terminal for the shell";
    return end;
  }
  std::string shell = EnvironmentValue(env_, "SHELL", "/bin/sh");
  std::string shellName = shell.substr(shell.rfind('/') + 1);

  // On our own controlling terminal the shell becomes its foreground process group; on any
  // other terminal it gets a session of its own with that terminal as controlling terminal.
  bool ownTerminal = ::tcgetsid(terminalFd) == ::getsid(0);
  // Changing the foreground from the background would stop us with SIGTTOU.
  BlockSigttou noTtou;
  ChildEnd end = SpawnAndWait(
      {.program = shell,
       .argv = {shellName},
       .input = terminalFd,
       .output = terminalFd,
       .error = terminalFd,
       .group = ownTerminal ? SpawnOptions::Group::kOwnGroup : SpawnOptions::Group::kOwnSession,
       .terminal = terminalFd});
  if (ownTerminal) TakeForeground(terminalFd);
  return end;
}

}  // namespace platform
