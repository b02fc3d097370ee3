#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/signals.h"

namespace platform {

namespace {

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

bool IsProgramFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);  // the current directory
  std::string path(dir);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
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

// Waits for the child, again after every interruption; stops of the child are passed over.
ChildEnd WaitFor(pid_t pid) {
  ChildEnd end;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, 0);
    if (done < 0) {
      if (errno == EINTR) continue;
      end.kind = ChildEnd::Kind::kNotStarted;
      end.status = errno;
      end.message = std::string("waitpid: ") + std::strerror(errno);
      return end;
    }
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
  }
}

// Puts fd on target in the child. fd < 0 gives /dev/null.
void PlaceDescriptor(int fd, int target) {
  if (fd < 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != target) {
      ::dup2(null, target);
      ::close(null);
    }
    return;
  }
  ::dup2(fd, target);
}

// Starts the program in a child process. setup runs in the child between fork and exec and
// must be async-signal-safe. The start's failure comes back through a close-on-exec pipe.
template <typename Setup>
ChildEnd Spawn(const std::string& program, const std::vector<std::string>& words, Setup setup) {
  ChildEnd end;
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    end.status = errno;
    end.message = std::string("pipe: ") + std::strerror(errno);
    return end;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    end.status = errno;
    end.message = std::string("fork: ") + std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return end;
  }
  if (pid == 0) {
    setup();
    ResetSignalsForChild();
    ::execv(program.c_str(), argv.data());
    int err = errno;
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  end = WaitFor(pid);
  if (got == static_cast<ssize_t>(sizeof err)) {
    end.kind = ChildEnd::Kind::kNotStarted;
    end.status = err;
    end.message = program + ": " + std::strerror(err);
  }
  return end;
}

}  // namespace

std::vector<std::string> SplitCommandWords(std::string_view command) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
    size_t start = i;
    while (i < command.size() && command[i] != ' ' && command[i] != '\t') ++i;
    if (i > start) words.emplace_back(command.substr(start, i - start));
  }
  return words;
}

std::string FindProgram(std::string_view name, std::string_view pathList) {
  if (name.empty()) return "";
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    std::string path = ResolveDosPath(name);
    return IsProgramFile(path) ? path : "";
  }
  std::vector<std::string_view> dirs = PathDirectories(pathList);
  for (std::string_view dir : dirs) {
    std::string path = JoinPath(dir, name);
    if (IsProgramFile(path)) return path;
  }
  for (std::string_view dir : dirs) {
    std::string dirName = dir.empty() ? "." : std::string(dir);
    DIR* listing = ::opendir(dirName.c_str());
    if (listing == nullptr) continue;
    std::vector<std::string> matches;
    while (struct dirent* entry = ::readdir(listing)) {
      if (EqualsCaseBlind(entry->d_name, name)) matches.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    std::sort(matches.begin(), matches.end());
    for (const std::string& match : matches) {
      std::string path = JoinPath(dir, match);
      if (IsProgramFile(path)) return path;
    }
  }
  return "";
}

ChildEnd SystemProcessRunner::Run(std::string_view command, const ChildIo& io) {
  std::vector<std::string> words = SplitCommandWords(command);
  if (words.empty()) {
    ChildEnd end;
    end.status = ENOENT;
    end.message = "empty command";
    return end;
  }
  const char* pathList = std::getenv("PATH");
  std::string program = FindProgram(words[0], pathList != nullptr ? pathList : kDefaultPath);
  if (program.empty()) {
    ChildEnd end;
    end.status = ENOENT;
    end.message = words[0] + ": program not found";
    return end;
  }
  return Spawn(program, words, [&io] {
    // Copies above the standard three first, so that no descriptor is overwritten before it
    // is placed (the line may well be descriptor 0 or 1 already).
    int input = io.input >= 0 ? ::fcntl(io.input, F_DUPFD, 10) : -1;
    int output = io.output >= 0 ? ::fcntl(io.output, F_DUPFD, 10) : -1;
    int error = io.error >= 0 ? ::fcntl(io.error, F_DUPFD, 10) : -1;
    PlaceDescriptor(input, 0);
    PlaceDescriptor(output, 1);
    PlaceDescriptor(error, 2);
    for (int fd : {input, output, error}) {
      if (fd > 2) ::close(fd);
    }
  });
}

ChildEnd SystemProcessRunner::RunShell(int terminalFd) {
  if (terminalFd < 0 || !::isatty(terminalFd)) {
    ChildEnd end;
    end.status = ENOTTY;
    end.message = "no local terminal for the shell";
    return end;
  }
  const char* shellVariable = std::getenv("SHELL");
  std::string shell =
      shellVariable != nullptr && shellVariable[0] != '\0' ? shellVariable : "/bin/sh";
  std::string shellName = shell.substr(shell.rfind('/') + 1);

  // On our own controlling terminal the shell becomes its foreground process group; on any
  // other terminal it gets a session of its own with that terminal as controlling terminal.
  bool ownTerminal = ::tcgetsid(terminalFd) == ::getsid(0);
  // Changing the foreground from the background would stop us with SIGTTOU.
  sigset_t ttou, saved;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &saved);
  pid_t ourGroup = ::getpgrp();

  ChildEnd end = Spawn(
      shell, {shellName},
      [terminalFd, ownTerminal] {
        if (ownTerminal) {
          ::setpgid(0, 0);
          ::tcsetpgrp(terminalFd, ::getpid());
        } else {
          ::setsid();
          ::ioctl(terminalFd, TIOCSCTTY, 0);
        }
        int copy = ::fcntl(terminalFd, F_DUPFD, 10);
        for (int target = 0; target <= 2; ++target) ::dup2(copy, target);
        if (copy > 2) ::close(copy);
      });
  if (ownTerminal) ::tcsetpgrp(terminalFd, ourGroup);
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
  return end;
}

}  // namespace platform
