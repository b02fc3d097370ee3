#include "tools/dsz/transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/environment.h"
#include "platform/signals.h"
#include "platform/system_calls.h"
#include "tools/dsz/progress_watch.h"
#include "tools/dsz/telnet_relay.h"

namespace dsz {

namespace {

using Clock = std::chrono::steady_clock;

// How long the sender gets to end after SIGTERM (it sends the cancel sequence to the
// receiver) before its group is killed outright.
constexpr auto kGraceTime = std::chrono::seconds(2);
constexpr int kTickMs = 500;  // how often the I/O counters are looked at
// The sender's messages are read at most this often: with -vv it writes a progress line for
// every block, and waking for each would cost the transfer its speed. Its pipe is made large
// enough to hold them meanwhile; the line's relay is never held back.
constexpr auto kMessageInterval = std::chrono::milliseconds(10);
constexpr int kMessagePipeSize = 1 << 20;

// Signals reach the wait loop through a pipe; the hook runs inside the signal handler and
// writes to this end of it.
volatile sig_atomic_t signalPipeEnd = -1;

bool TakeSignal(int signo) {
  if (signalPipeEnd >= 0) {
    unsigned char byte = static_cast<unsigned char>(signo);
    ssize_t ignored = ::write(signalPipeEnd, &byte, 1);
    (void)ignored;
  }
  return true;
}

constexpr int kWatchedSignals[] = {SIGCHLD, SIGHUP, SIGTERM, SIGINT, SIGQUIT};

// The signal hooks and the pipe, for the time of one transfer.
class SignalWatch {
 public:
  SignalWatch() : pipe_(platform::MakePipe(O_NONBLOCK)) {
    if (!pipe_) return;
    signalPipeEnd = pipe_->write.fd();
    for (int signo : kWatchedSignals) platform::AddSignalHook(signo, TakeSignal);
  }
  ~SignalWatch() {
    if (!pipe_) return;
    for (int signo : kWatchedSignals) platform::RemoveSignalHook(signo, TakeSignal);
    signalPipeEnd = -1;
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  int fd() const { return pipe_ ? pipe_->read.fd() : -1; }

  // Reads what has arrived; the first stop request (not SIGCHLD) is kept in stopSignal.
  // True when a SIGCHLD was among them.
  bool Drain(int& stopSignal) {
    unsigned char bytes[64];
    ssize_t got;
    bool child = false;
    while ((got = platform::ReadSome(fd(), bytes, sizeof bytes)) > 0) {
      for (ssize_t i = 0; i < got; ++i) {
        if (bytes[i] == SIGCHLD) child = true;
        if (bytes[i] != SIGCHLD && stopSignal == 0) stopSignal = bytes[i];
      }
    }
    return child;
  }

 private:
  std::optional<platform::PipePair> pipe_;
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
  platform::UniqueFd file = platform::OpenFd("/proc/" + std::to_string(pid) + "/io", O_RDONLY);
  if (!file) return std::nullopt;
  char text[1024];
  ssize_t got = platform::ReadSome(file.fd(), text, sizeof text);
  if (got <= 0) return std::nullopt;
  // Lines of "name: value".
  std::string_view rest(text, static_cast<size_t>(got));
  unsigned long long total = 0;
  int found = 0;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    for (std::string_view name : {"rchar: ", "wchar: "}) {
      if (line.substr(0, name.size()) != name) continue;
      unsigned long long value = 0;
      line.remove_prefix(name.size());
      if (std::from_chars(line.data(), line.data() + line.size(), value).ec == std::errc()) {
        total += value;
        ++found;
      }
    }
  }
  if (found == 0) return std::nullopt;
  return total;
}


// waitpid without waiting; true when the child has ended (status filled).
bool Reaped(pid_t pid, int& status) {
  pid_t done = platform::WaitPid(pid, status, WNOHANG);
  if (done == pid) return true;
  if (done < 0) {  // its end cannot be learned any more: counted as a failure
    status = W_EXITCODE(1, 0);
    return true;
  }
  return false;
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
  // The line back as it was, its foreground ours again; flushInput drops what a failed
  // transfer left behind (the receiver's answers) before the door reads the line again.
  auto giveLineBack = [&](bool flushInput) {
    platform::BlockSigttou noTtou;
    if (handOver) platform::TakeForeground(lineIn);
    if (flushInput) inputModes.Flush();
    inputModes.Restore();
    if (separateOutput) outputModes.Restore();
  };

  SignalWatch signals;
  if (signals.fd() < 0) {
    outcome.status = errno;
    outcome.message = std::string("pipe: ") + std::strerror(errno);
    return outcome;
  }
  std::optional<platform::PipePair> errorPipe = platform::MakePipe();
  if (!errorPipe) {
    outcome.status = errno;
    outcome.message = std::string("pipe: ") + std::strerror(errno);
    return outcome;
  }

  // On a telnet socket the sender gets one end of a socket pair, and we relay.
  platform::UniqueFd senderLine[2];
  if (settings.telnet) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      outcome.status = errno;
      outcome.message = std::string("socketpair: ") + std::strerror(errno);
      return outcome;
    }
    senderLine[0].Reset(pair[0]);
    senderLine[1].Reset(pair[1]);
  }

  const std::vector<std::string>& words = settings.argv;
  platform::Spawned sender = platform::Spawn({
      .program = settings.program,
      .argv = words,
      .input = settings.telnet ? senderLine[1].fd() : lineIn,
      .output = settings.telnet ? senderLine[1].fd() : lineOut,
      .error = errorPipe->write.fd(),
      .group = platform::SpawnOptions::Group::kOwnGroup,
      .terminal = handOver ? lineIn : -1,
      // The messages in English, so the texts watched for are the ones lrzsz writes whatever
      // the sysop's language.
      .environment = platform::EntriesWith(settings.environment, {"LC_ALL=C"}),
  });
  errorPipe->write.Reset();
  senderLine[1].Reset();  // the sender's end is the sender's alone now
  const pid_t pid = sender.pid;
  if (!sender.Started()) {
    giveLineBack(true);  // as after any failed transfer
    outcome.kind = TransferOutcome::Kind::kNotStarted;
    outcome.status = sender.error;
    outcome.message = sender.message;
    return outcome;
  }
  const int errorIn = errorPipe->read.fd();
  std::optional<TelnetRelay> relay;
  if (settings.telnet) relay.emplace(lineIn, senderLine[0].fd());

  const bool consoleIsTerminal = ::isatty(settings.console);
  char lastByte = '\n';
  std::string programName = words.empty() ? "sz" : words[0];
  ProgressWatch watch(programName.substr(programName.rfind('/') + 1));
  ::fcntl(errorIn, F_SETFL, ::fcntl(errorIn, F_GETFL) | O_NONBLOCK);
  ::fcntl(errorIn, F_SETPIPE_SZ, kMessagePipeSize);  // a smaller pipe does too, less well
  bool errorOpen = true;

  // Reads what the sender wrote on its standard error; true when something came.
  auto relayErrors = [&]() {
    bool any = false;
    char buffer[4096];
    for (;;) {
      ssize_t n = platform::ReadSome(errorIn, buffer, sizeof buffer);
      if (n > 0) {
        std::string_view piece(buffer, static_cast<size_t>(n));
        watch.Feed(piece);
        // A console that is gone is no reason to stop: the transfer goes on without it.
        platform::WriteAll(settings.console, ConsoleText(piece, consoleIsTerminal, lastByte));
        any = true;
        continue;
      }
      if (n == 0) errorOpen = false;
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

  bool hungUp = false;
  auto lastMessages = Clock::now() - kMessageInterval;
  // Reads the sender's messages when they are due; true when something came.
  auto takeMessages = [&]() {
    if (!errorOpen || Clock::now() - lastMessages < kMessageInterval) return false;
    lastMessages = Clock::now();
    return relayErrors();
  };
  // One wait for everything: signals, the sender's messages when due and, through the filter,
  // its line. 1 when a signal arrived, -1 when poll failed.
  auto waitAndRelay = [&](int timeoutMs) {
    auto untilMessages = std::chrono::ceil<std::chrono::milliseconds>(
        lastMessages + kMessageInterval - Clock::now());
    bool messagesDue = untilMessages.count() <= 0;
    if (errorOpen && !messagesDue) {
      timeoutMs = std::min(timeoutMs, static_cast<int>(untilMessages.count()));
    }
    pollfd fds[4] = {{signals.fd(), POLLIN, 0},
                     {errorOpen && messagesDue ? errorIn : -1, POLLIN, 0},
                     {-1, 0, 0},
                     {-1, 0, 0}};
    if (relay) relay->Prepare(fds[2], fds[3]);
    int ready = ::poll(fds, 4, timeoutMs);
    if (relay) relay->Pump(fds[2].revents, fds[3].revents);
    return ready < 0 ? -1 : fds[0].revents != 0 ? 1 : 0;
  };

  // The sender's end is looked for after a SIGCHLD, and once a tick in case one was missed.
  auto lastLook = Clock::now();
  while (!ended) {
    int ready = waitAndRelay(kTickMs);
    if (ready < 0 && errno != EINTR) break;
    bool childSignalled = ready > 0 && signals.Drain(stopSignal);
    if (takeMessages()) lastProgress = Clock::now();
    bool tick = Clock::now() - lastLook >= std::chrono::milliseconds(kTickMs);
    if (childSignalled || tick || stopSignal != 0) {
      lastLook = Clock::now();
      if (Reaped(pid, status)) {
        ended = true;
        break;
      }
    }
    if (relay && relay->CallerGone()) {
      hungUp = true;
      break;
    }
    // The counters are read once a tick, not at every wake: a transfer wakes this loop for
    // every block the filter relays.
    if (tick) {
      std::optional<unsigned long long> now = IoCounter(pid);
      if (now && (!counter || *now != *counter)) lastProgress = lastLook;
      counter = now;
    }
    if (stopSignal == 0 && Clock::now() - lastProgress >= stallTime) stalled = true;
    if (stopSignal != 0 || stalled) break;
  }

  if (!ended) {
    // A stall or a stop request: the stuck output goes, then the whole group is ended.
    if (stalled) {
      inputModes.Flush();
      if (separateOutput) outputModes.Flush();
      if (relay) relay->Stop();
    }
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    auto deadline = Clock::now() + kGraceTime;
    while (!(ended = Reaped(pid, status)) && Clock::now() < deadline) {
      waitAndRelay(100);  // the sender's cancel still reaches a caller who is there
      int ignoredSignal = 0;
      signals.Drain(ignoredSignal);
      if (errorOpen) relayErrors();
    }
    if (!ended) {
      ::kill(-pid, SIGKILL);
      platform::WaitPid(pid, status);
    }
  }
  if (errorOpen) relayErrors();  // the sender's last words
  errorPipe->read.Reset();
  if (relay) {
    // What the sender wrote before its end (Zmodem's last "OO") still goes to the caller.
    relay->Finish(Clock::now() + kGraceTime);
    relay.reset();
  }

  giveLineBack(!stalled && !hungUp && stopSignal == 0 &&
               !(WIFEXITED(status) && WEXITSTATUS(status) == 0));

  if (stalled) {
    outcome.kind = TransferOutcome::Kind::kStalled;
    outcome.status = settings.stallSeconds;
    outcome.message = "no progress on the line for " + std::to_string(settings.stallSeconds) +
                      " seconds; transfer ended";
  } else if (hungUp) {
    outcome.kind = TransferOutcome::Kind::kHungUp;
    outcome.message = "the caller hung up; transfer ended";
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
