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
#include "tools/dsz/progress_meter.h"
#include "tools/dsz/progress_watch.h"
#include "tools/dsz/telnet_relay.h"

namespace dsz {

namespace {

using Clock = std::chrono::steady_clock;

// How long the sender gets to end after SIGTERM (it sends the cancel sequence to the
// receiver) before its group is killed outright.
constexpr auto kGraceTime = std::chrono::seconds(2);
// How often the I/O counters are looked at, and a terminal's progress figure written anew.
constexpr auto kTick = std::chrono::milliseconds(500);
// A console that is not a terminal (a log) gets a figure every this many ticks, not a line
// every half second.
constexpr int kTicksPerLoggedFigure = 10;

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
  // For a sender behind the relay, what it would do on the line itself at its start: what came
  // in before (keys, a receiver's early answers) dropped, and the modes a sender sets, bytes as
  // they are both ways, none of the caller's bytes a signal, a read returning what has come.
  void MakeRawForSender() const {
    if (!saved_) return;
    ::tcflush(fd_, TCIFLUSH);
    termios raw = modes_;
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSANOW, &raw);
  }

 private:
  int fd_;
  termios modes_{};
  bool saved_ = false;
};

bool SameFile(int a, int b) {
  struct stat first {
  }, second{};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino && first.st_rdev == second.st_rdev;
}

// The bytes a process has read and written so far.
struct IoCounts {
  unsigned long long read = 0;     // rchar
  unsigned long long written = 0;  // wchar: for the sender, what it has put on the line
  bool operator==(const IoCounts&) const = default;
};

// The process's I/O counters, when the system tells.
std::optional<IoCounts> IoCounter(pid_t pid) {
  platform::UniqueFd file = platform::OpenFd("/proc/" + std::to_string(pid) + "/io", O_RDONLY);
  if (!file) return std::nullopt;
  char text[1024];
  ssize_t got = platform::ReadSome(file.fd(), text, sizeof text);
  if (got <= 0) return std::nullopt;
  // Lines of "name: value".
  std::string_view rest(text, static_cast<size_t>(got));
  IoCounts counts;
  int found = 0;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    for (auto [name, value] : {std::pair{std::string_view("rchar: "), &counts.read},
                               std::pair{std::string_view("wchar: "), &counts.written}}) {
      if (line.substr(0, name.size()) != name) continue;
      line.remove_prefix(name.size());
      if (std::from_chars(line.data(), line.data() + line.size(), *value).ec == std::errc()) {
        ++found;
      }
    }
  }
  if (found < 2) return std::nullopt;
  return counts;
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

// The outcome of a start that failed before the sender ran.
TransferOutcome NotStarted(const char* call, int error) {
  TransferOutcome outcome;
  outcome.status = error;
  outcome.message = std::string(call) + ": " + std::strerror(error);
  return outcome;
}

// One transfer from the sender's start to the line given back, its state shared by the steps.
class Transfer {
 public:
  Transfer(const TransferSettings& settings, ConsoleWriter& console)
      : settings_(settings),
        console_(console),
        lineIn_(settings.lineInput),
        inputModes_(settings.lineInput),
        outputModes_(settings.lineOutput),
        separateOutput_(!SameFile(settings.lineInput, settings.lineOutput)),
        terminalLine_(!settings.telnet && !separateOutput_ && ::isatty(lineIn_)),
        // A sender on a terminal itself (its output elsewhere): on the line that is our
        // controlling terminal, with us in its foreground, the sender's group must become the
        // foreground, or its own tcsetattr and reads would stop it.
        handOver_(!terminalLine_ && ::isatty(lineIn_) && ::tcgetpgrp(lineIn_) == ::getpgrp()),
        programName_(settings.argv.empty() ? "sz" : settings.argv[0]),
        watch_(programName_.substr(programName_.rfind('/') + 1)),
        meter_(settings.totalBytes, Clock::now()) {}

  // Starts the sender; the outcome when it did not start.
  std::optional<TransferOutcome> Start();
  // Relays and watches until the sender ends, stalls, the caller hangs up or a stop request
  // comes.
  void WatchToTheEnd();
  // A sender still running is ended: SIGTERM to its group, SIGKILL after the grace time.
  void EndIfRunning();
  // The sender's last words and bytes delivered, the line given back as it was.
  void Finish();
  TransferOutcome Outcome() const;

 private:
  bool Succeeded() const { return WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
  void GiveLineBack(bool flushInput);
  bool RelayErrors();
  int WaitAndRelay(int timeoutMs);

  const TransferSettings& settings_;
  ConsoleWriter& console_;
  const int lineIn_;
  LineModes inputModes_;
  LineModes outputModes_;
  const bool separateOutput_;
  const bool terminalLine_;  // one terminal both ways: the sender runs behind the relay
  const bool handOver_;
  const std::string programName_;
  ProgressWatch watch_;
  ProgressMeter meter_;

  SignalWatch signals_;
  std::optional<platform::PipePair> errorPipe_;
  platform::UniqueFd senderLine_[2];  // behind the relay: the sender's socket pair
  std::optional<TelnetRelay> relay_;
  pid_t pid_ = -1;
  bool errorOpen_ = true;
  Clock::time_point lastProgress_;  // the last output or I/O of the sender, for the stall time
  Clock::time_point endedAt_;

  int status_ = 0;
  bool ended_ = false;
  bool stalled_ = false;
  bool hungUp_ = false;
  int stopSignal_ = 0;
};

std::optional<TransferOutcome> Transfer::Start() {
  if (signals_.fd() < 0) return NotStarted("pipe", errno);
  errorPipe_ = platform::MakePipe();
  if (!errorPipe_) return NotStarted("pipe", errno);
  // On a telnet socket or a terminal the sender gets one end of a socket pair, and we relay.
  const bool relayed = settings_.telnet || terminalLine_;
  if (relayed) {
    auto pair = platform::MakeSocketPair();
    if (!pair) return NotStarted("socketpair", errno);
    senderLine_[0] = std::move(pair->first);
    senderLine_[1] = std::move(pair->second);
  }
  if (terminalLine_) {
    platform::BlockSigttou noTtou;
    inputModes_.MakeRawForSender();
  }

  platform::Spawned sender = platform::Spawn({
      .program = settings_.program,
      .argv = settings_.argv,
      .input = relayed ? senderLine_[1].fd() : lineIn_,
      .output = relayed ? senderLine_[1].fd() : settings_.lineOutput,
      .error = errorPipe_->write.fd(),
      .group = platform::SpawnOptions::Group::kOwnGroup,
      .terminal = handOver_ ? lineIn_ : -1,
      // The messages in English, so the texts watched for are the ones lrzsz writes whatever
      // the sysop's language.
      .environment = platform::EntriesWith(settings_.environment, {"LC_ALL=C"}),
  });
  errorPipe_->write.Reset();
  senderLine_[1].Reset();  // the sender's end is the sender's alone now
  if (!sender.Started()) {
    GiveLineBack(true);  // as after any failed transfer
    TransferOutcome outcome;
    outcome.kind = TransferOutcome::Kind::kNotStarted;
    outcome.status = sender.error;
    outcome.message = sender.message;
    return outcome;
  }
  pid_ = sender.pid;
  if (relayed) {
    relay_.emplace(
        lineIn_, senderLine_[0].fd(),
        settings_.telnet ? TelnetRelay::Line::kTelnetSocket : TelnetRelay::Line::kTerminal);
  }
  const int errorIn = errorPipe_->read.fd();
  ::fcntl(errorIn, F_SETFL, ::fcntl(errorIn, F_GETFL) | O_NONBLOCK);
  return std::nullopt;
}

void Transfer::WatchToTheEnd() {
  const auto stallTime = std::chrono::seconds(settings_.stallSeconds);
  lastProgress_ = Clock::now();
  std::optional<IoCounts> counter = IoCounter(pid_);
  const int ticksPerFigure = console_.Terminal() ? 1 : kTicksPerLoggedFigure;
  int ticks = 0;
  // The sender's end is looked for after a SIGCHLD, and once a tick in case one was missed.
  auto nextTick = Clock::now() + kTick;
  for (;;) {
    auto untilTick = std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now());
    int ready = WaitAndRelay(static_cast<int>(std::max<long long>(untilTick.count(), 0)));
    if (ready < 0 && errno != EINTR) return;
    bool childSignalled = ready > 0 && signals_.Drain(stopSignal_);
    const auto now = Clock::now();
    const bool tick = now >= nextTick;
    if (tick) nextTick = now + kTick;
    if ((childSignalled || tick || stopSignal_ != 0) && Reaped(pid_, status_)) {
      ended_ = true;
      endedAt_ = now;
      return;
    }
    if (relay_ && relay_->CallerGone()) {
      hungUp_ = true;
      return;
    }
    // The counters are read once a tick, not at every wake: a transfer wakes this loop for
    // every block the filter relays.
    if (tick) {
      std::optional<IoCounts> counts = IoCounter(pid_);
      if (counts && counts != counter) lastProgress_ = now;
      counter = counts;
      if (counts) meter_.Sample(counts->written, now);
      if (counts && ++ticks % ticksPerFigure == 0) console_.Progress(meter_.Figure());
    }
    if (stopSignal_ == 0 && now - lastProgress_ >= stallTime) stalled_ = true;
    if (stopSignal_ != 0 || stalled_) return;
  }
}

void Transfer::EndIfRunning() {
  if (ended_) return;
  // A stall or a stop request: the stuck output goes, then the whole group is ended.
  if (stalled_) {
    // From the background (the sender's group may hold the line's foreground) the flush would
    // stop us with SIGTTOU.
    platform::BlockSigttou noTtou;
    inputModes_.Flush();
    if (separateOutput_) outputModes_.Flush();
    if (relay_) relay_->Stop();
  }
  ::kill(-pid_, SIGTERM);
  ::kill(pid_, SIGTERM);
  auto deadline = Clock::now() + kGraceTime;
  while (!(ended_ = Reaped(pid_, status_)) && Clock::now() < deadline) {
    WaitAndRelay(100);  // the sender's cancel still reaches a caller who is there
    int ignoredSignal = 0;
    signals_.Drain(ignoredSignal);
    if (errorOpen_) RelayErrors();
  }
  if (!ended_) {
    ::kill(-pid_, SIGKILL);
    platform::WaitPid(pid_, status_);
  }
}

void Transfer::Finish() {
  if (endedAt_ == Clock::time_point{}) endedAt_ = Clock::now();
  if (errorOpen_) RelayErrors();  // the sender's last words
  errorPipe_->read.Reset();
  if (relay_) {
    // What the sender wrote before its end (Zmodem's last "OO") still goes to the caller; told
    // to stop, the session ends now, and what a caller who does not read holds up is dropped.
    if (stopSignal_ != 0) relay_->Stop();
    relay_->Finish(Clock::now() + kGraceTime);
    relay_.reset();
  }
  GiveLineBack(!stalled_ && !hungUp_ && stopSignal_ == 0 && !Succeeded());
}

TransferOutcome Transfer::Outcome() const {
  using Kind = TransferOutcome::Kind;
  TransferOutcome outcome;
  if (stalled_) {
    outcome = {Kind::kStalled, settings_.stallSeconds,
               "no progress on the line for " + std::to_string(settings_.stallSeconds) +
                   " seconds; transfer ended"};
  } else if (hungUp_) {
    outcome = {Kind::kHungUp, 0, "the caller hung up; transfer ended"};
  } else if (stopSignal_ != 0) {
    outcome = {Kind::kInterrupted, stopSignal_,
               std::string("stopped by ") + ::strsignal(stopSignal_) + "; transfer ended"};
  } else if (WIFSIGNALED(status_)) {
    outcome = {Kind::kSignalled, WTERMSIG(status_),
               programName_ + " was ended by " + ::strsignal(WTERMSIG(status_))};
  } else if (WEXITSTATUS(status_) != 0) {
    outcome = {Kind::kFailed, WEXITSTATUS(status_),
               programName_ + " ended with exit status " + std::to_string(WEXITSTATUS(status_))};
  } else if (watch_.Skipped()) {
    outcome = {Kind::kSkipped, 0, "the receiver skipped the file"};
  } else if (watch_.Incomplete()) {
    outcome = {Kind::kIncomplete, 0, programName_ + " reported the transfer incomplete"};
  } else {
    outcome = {Kind::kSent, 0, "transfer complete (" + meter_.Summary(endedAt_) + ")"};
  }
  return outcome;
}

// The line back as it was, its foreground ours again; flushInput drops what a failed transfer
// left behind (the receiver's answers) before the door reads the line again.
void Transfer::GiveLineBack(bool flushInput) {
  platform::BlockSigttou noTtou;
  if (handOver_) platform::TakeForeground(lineIn_);
  if (flushInput) inputModes_.Flush();
  inputModes_.Restore();
  if (separateOutput_) outputModes_.Restore();
}

// Reads what the sender wrote on its standard error; true when something came.
bool Transfer::RelayErrors() {
  bool any = false;
  char buffer[4096];
  for (;;) {
    ssize_t n = platform::ReadSome(errorPipe_->read.fd(), buffer, sizeof buffer);
    if (n > 0) {
      std::string_view piece(buffer, static_cast<size_t>(n));
      watch_.Feed(piece);
      console_.Text(piece);
      any = true;
      continue;
    }
    if (n == 0) errorOpen_ = false;
    return any;
  }
}

// One wait for everything: signals, the sender's messages, room on a console that is behind
// and, through the filter, the sender's line. 1 when a signal arrived, -1 (errno set) when poll
// failed.
int Transfer::WaitAndRelay(int timeoutMs) {
  pollfd fds[5] = {{signals_.fd(), POLLIN, 0},
                   {errorOpen_ ? errorPipe_->read.fd() : -1, POLLIN, 0},
                   console_.Watch(),
                   {-1, 0, 0},
                   {-1, 0, 0}};
  if (relay_) relay_->Prepare(fds[3], fds[4]);
  int ready = ::poll(fds, 5, timeoutMs);
  int pollError = errno;
  if (relay_) relay_->Pump(fds[3].revents, fds[4].revents);
  if (fds[2].revents != 0) console_.Flush();
  if (fds[1].revents != 0 && RelayErrors()) lastProgress_ = Clock::now();
  errno = pollError;
  return ready < 0 ? -1 : fds[0].revents != 0 ? 1 : 0;
}

}  // namespace

TransferOutcome RunTransfer(const TransferSettings& settings, ConsoleWriter& console) {
  Transfer transfer(settings, console);
  if (std::optional<TransferOutcome> notStarted = transfer.Start()) return *notStarted;
  transfer.WatchToTheEnd();
  transfer.EndIfRunning();
  transfer.Finish();
  return transfer.Outcome();
}

}  // namespace dsz
