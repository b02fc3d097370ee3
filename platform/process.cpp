#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/system_calls.h"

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

// Waits for the child; stops of the child are passed over.
ChildEnd WaitFor(pid_t pid) {
  ChildEnd end;
  for (;;) {
    int status = 0;
    if (WaitPid(pid, status) < 0) {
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

// Starts the program as options say and waits for it to end.
ChildEnd SpawnAndWait(const SpawnOptions& options) {
  Spawned spawned = Spawn(options);
  if (!spawned.Started()) {
    ChildEnd end;
    end.status = spawned.error;
    end.message = spawned.message;
    return end;
  }
  return WaitFor(spawned.pid);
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
  std::string program = FindProgram(words[0], pathList != nullptr ? pathList : kDefaultPath, env_);
  if (program.empty()) {
    ChildEnd end;
    end.status = ENOENT;
    end.message = words[0] + ": program not found";
    return end;
  }
  SpawnOptions options{
      .program = program, .argv = words, .input = io.input, .output = io.output, .error = io.error};
  if (!io.environment.empty()) options.environment = EntriesWith(ProcessEntries(), io.environment);
  return SpawnAndWait(options);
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
