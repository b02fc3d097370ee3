#include "tools/dsz/transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/signals.h"
#include "tools/dsz/progress_watch.h"

extern char** environ;

namespace dsz {

namespace {

using Clock = std::chrono::steady_clock;

// How long the sender gets to end after SIGTERM (it sends the cancel sequence to the
// receiver) before its group is killed outright.
constexpr auto kGraceTime = std::chrono::seconds(2);
constexpr int kTickMs = 500;  // how often the I/O counters are looked at

// Signals reach the wait loop through this pipe; the hook runs inside the signal handler.
int signalPipe[2] = {-1, -1};

bool TakeSignal(int signo) {
  if (signalPipe[1] >= 0) {
    unsigned char byte = static_cast<unsigned char>(signo);
    ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    (void)ignored;
  }
  return true;
}

constexpr int kWatchedSignals[] = {SIGCHLD, SIGHUP, SIGTERM, SIGINT, SIGQUIT};

// The signal hooks and the pipe, for the time of one transfer.
class SignalWatch {
 public:
  SignalWatch() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      signalPipe[0] = signalPipe[1] = -1;
      return;
    }
    for (int signo : kWatchedSignals) platform::AddSignalHook(signo, TakeSignal);
  }
  ~SignalWatch() {
    for (int signo : kWatchedSignals) platform::RemoveSignalHook(signo, TakeSignal);
    for (int& fd : signalPipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  int fd() const { return signalPipe[0]; }

  // Reads what has arrived; the first stop request (not SIGCHLD) is kept in stopSignal.
  void Drain(int& stopSignal) {
    unsigned char bytes[64];
    ssize_t got;
    while ((got = ::read(signalPipe[0], bytes, sizeof bytes)) > 0) {
      for (ssize_t i = 0; i < got; ++i) {
        if (bytes[i] != SIGCHLD && stopSignal == 0) stopSignal = bytes[i];
      }
    }
  }
};

// The line's terminal modes, saved before the transfer and put back after it: the sender
// changes them for itself and, when it is ended, cannot put them back.
class LineModes {
 public:
  explicit LineModes(int fd) : fd_(fd) { saved_ = ::tcgetattr(fd, &modes_) == 0; }
  void Restore() const {
    if (saved_) ::tcsetattr(fd_, TCSANOW, &modes_);
  }
  // Drops what an ended transfer left in the line's queues, so that neither the caller nor
  // the door gets the rest of it.
  void Flush() const {
    if (saved_) ::tcflush(fd_, TCIOFLUSH);
  }

 private:
  int fd_;
  termios modes_{};
  bool saved_ = false;
};

bool SameFile(int a, int b) {
  struct stat first {}, second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino && first.st_rdev == second.st_rdev;
}

// The bytes the process has read and written so far (rchar + wchar), when the system tells.
std::optional<unsigned long long> IoCounter(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return std::nullopt;
  unsigned long long total = 0;
  int found = 0;
  char name[32];
  unsigned long long value = 0;
  while (std::fscanf(file, "%31s %llu", name, &value) == 2) {
    if (std::strcmp(name, "rchar:") == 0 || std::strcmp(name, "wchar:") == 0) {
      total += value;
      ++found;
    }
  }
  std::fclose(file);
  if (found == 0) return std::nullopt;
  return total;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // the console is gone; the transfer goes on without it
    done += static_cast<size_t>(put);
  }
}

// The sender's environment: ours, with the messages in English, so the texts watched for are
// the ones lrzsz writes whatever the sysop's language.
std::vector<std::string> SenderEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LC_ALL=", 7) != 0) env.emplace_back(*entry);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Blocks SIGTTOU for as long as it lives: changing the line's foreground or modes from the
// background would otherwise stop us.
class NoTtou {
 public:
  NoTtou() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &saved_);
  }
  ~NoTtou() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  NoTtou(const NoTtou&) = delete;
  NoTtou& operator=(const NoTtou&) = delete;

 private:
  sigset_t saved_{};
};

// waitpid without waiting; true when the child has ended (status filled).
bool Reaped(pid_t pid, int& status) {
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {  // its end cannot be learned any more: counted as a failure
      status = W_EXITCODE(1, 0);
      return true;
    }
    return false;
  }
}

}  // namespace

TransferOutcome RunTransfer(const TransferSettings& settings) {
  TransferOutcome outcome;
  const int lineIn = settings.lineInput;
  const int lineOut = settings.lineOutput;
  LineModes inputModes(lineIn);
  LineModes outputModes(lineOut);
  const bool separateOutput = !SameFile(lineIn, lineOut);

  // On the line that is our controlling terminal, with us in its foreground, the sender's
  // group must become the foreground, or its own tcsetattr and reads would stop it.
  const bool handOver = ::isatty(lineIn) && ::tcgetpgrp(lineIn) == ::getpgrp();

  SignalWatch signals;
  if (signals.fd() < 0) {
    outcome.status = errno;
    outcome.message = std::string("pipe: ") + std::strerror(errno);
    return outcome;
  }
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
    outcome.status = errno;
    outcome.message = std::string("pipe: ") + std::strerror(errno);
    return outcome;
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    outcome.status = errno;
    outcome.message = std::string("pipe: ") + std::strerror(errno);
    ::close(errorPipe[0]);
    ::close(errorPipe[1]);
    return outcome;
  }

  std::vector<std::string> words = settings.argv;
  std::vector<char*> argv = Pointers(words);
  std::vector<std::string> environment = SenderEnvironment();
  std::vector<char*> envp = Pointers(environment);
  const char* program = settings.program.c_str();

  pid_t pid;
  {
    NoTtou noTtou;
    pid = ::fork();
    if (pid == 0) {
      // The child: only async-signal-safe calls until exec.
      ::setpgid(0, 0);
      if (handOver) ::tcsetpgrp(lineIn, ::getpid());
      // Copies above the standard three first, so none is overwritten before it is placed.
      int input = ::fcntl(lineIn, F_DUPFD, 10);
      int output = ::fcntl(lineOut, F_DUPFD, 10);
      int error = ::fcntl(errorPipe[1], F_DUPFD, 10);
      ::dup2(input, 0);
      ::dup2(output, 1);
      ::dup2(error, 2);
      ::close(input);
      ::close(output);
      ::close(error);
      platform::ResetSignalsForChild();
      ::execve(program, argv.data(), envp.data());
      int err = errno;
      ssize_t ignored = ::write(report[1], &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    }
    if (pid > 0) {
      ::setpgid(pid, pid);  // also here, so that the group exists before we signal it
      if (handOver) ::tcsetpgrp(lineIn, pid);
    }
  }
  ::close(errorPipe[1]);
  ::close(report[1]);
  if (pid < 0) {
    outcome.status = errno;
    outcome.message = std::string("fork: ") + std::strerror(errno);
    ::close(errorPipe[0]);
    ::close(report[0]);
    return outcome;
  }

  int startError = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &startError, sizeof startError);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  bool started = got != static_cast<ssize_t>(sizeof startError);

  const bool consoleIsTerminal = ::isatty(settings.console);
  char lastByte = '\n';
  std::string programName = words.empty() ? "sz" : words[0];
  ProgressWatch watch(programName.substr(programName.rfind('/') + 1));
  ::fcntl(errorPipe[0], F_SETFL, ::fcntl(errorPipe[0], F_GETFL) | O_NONBLOCK);
  bool errorOpen = true;

  // Reads what the sender wrote on its standard error; true when something came.
  auto relayErrors = [&]() {
    bool any = false;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(errorPipe[0], buffer, sizeof buffer);
      if (n > 0) {
        std::string_view piece(buffer, static_cast<size_t>(n));
        watch.Feed(piece);
        WriteAll(settings.console, ConsoleText(piece, consoleIsTerminal, lastByte));
        any = true;
        continue;
      }
      if (n == 0) errorOpen = false;
      if (n < 0 && errno == EINTR) continue;
      return any;
    }
  };

  const auto stallTime = std::chrono::seconds(settings.stallSeconds);
  auto lastProgress = Clock::now();
  std::optional<unsigned long long> counter = IoCounter(pid);
  int status = 0;
  bool ended = false;
  bool stalled = false;
  int stopSignal = 0;

  while (!ended) {
    pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {errorOpen ? errorPipe[0] : -1, POLLIN, 0}};
    int ready = ::poll(fds, 2, kTickMs);
    if (ready < 0 && errno != EINTR) break;
    signals.Drain(stopSignal);
    if (errorOpen && relayErrors()) lastProgress = Clock::now();
    if (Reaped(pid, status)) {
      ended = true;
      break;
    }
    std::optional<unsigned long long> now = IoCounter(pid);
    if (now && (!counter || *now != *counter)) lastProgress = Clock::now();
    counter = now;
    if (stopSignal == 0 && Clock::now() - lastProgress >= stallTime) stalled = true;
    if (stopSignal != 0 || stalled) break;
  }

  if (!ended) {
    // A stall or a stop request: the stuck output goes, then the whole group is ended.
    if (stalled) {
      inputModes.Flush();
      if (separateOutput) outputModes.Flush();
    }
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    auto deadline = Clock::now() + kGraceTime;
    while (!(ended = Reaped(pid, status)) && Clock::now() < deadline) {
      pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {errorOpen ? errorPipe[0] : -1, POLLIN, 0}};
      ::poll(fds, 2, 100);
      int ignoredSignal = 0;
      signals.Drain(ignoredSignal);
      if (errorOpen) relayErrors();
    }
    if (!ended) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  if (errorOpen) relayErrors();  // the sender's last words
  ::close(errorPipe[0]);

  {
    NoTtou noTtou;
    if (handOver) ::tcsetpgrp(lineIn, ::getpgrp());
    if (!stalled && stopSignal == 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      // A failed transfer may leave the receiver's answers behind for the door to read.
      inputModes.Flush();
    }
    inputModes.Restore();
    if (separateOutput) outputModes.Restore();
  }

  if (!started) {
    outcome.kind = TransferOutcome::Kind::kNotStarted;
    outcome.status = startError;
    outcome.message = settings.program + ": " + std::strerror(startError);
  } else if (stalled) {
    outcome.kind = TransferOutcome::Kind::kStalled;
    outcome.status = settings.stallSeconds;
    outcome.message = "no progress on the line for " + std::to_string(settings.stallSeconds) +
                      " seconds; transfer ended";
  } else if (stopSignal != 0) {
    outcome.kind = TransferOutcome::Kind::kInterrupted;
    outcome.status = stopSignal;
    outcome.message = std::string("stopped by ") + ::strsignal(stopSignal) + "; transfer ended";
  } else if (WIFSIGNALED(status)) {
    outcome.kind = TransferOutcome::Kind::kSignalled;
    outcome.status = WTERMSIG(status);
    outcome.message = programName + " was ended by " + ::strsignal(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    outcome.kind = TransferOutcome::Kind::kFailed;
    outcome.status = WEXITSTATUS(status);
    outcome.message = programName + " ended with exit status " + std::to_string(outcome.status);
  } else if (watch.Skipped()) {
    outcome.kind = TransferOutcome::Kind::kSkipped;
    outcome.message = "the receiver skipped the file";
  } else if (watch.Incomplete()) {
    outcome.kind = TransferOutcome::Kind::kIncomplete;
    outcome.message = programName + " reported the transfer incomplete";
  } else {
    outcome.kind = TransferOutcome::Kind::kSent;
    outcome.message = "transfer complete";
  }
  return outcome;
}

}  // namespace dsz
