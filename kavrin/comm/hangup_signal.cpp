#include "kavrin/comm/hangup_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <utility>

#include "platform/signals.h"
#include "platform/system_calls.h"

namespace kavrin::comm {

namespace {

// Set from the signal handler: lock-free atomics are async-signal-safe.
std::atomic<int> firstSignal{0};
std::atomic<int> wakeEnd{-1};  // the hang-up pipe's write end, for the handler
static_assert(std::atomic<int>::is_always_lock_free);

// The hang-up pipe: made once, before the first hook, and kept for the program's life.
std::optional<platform::PipePair>& HangupPipe() {
  static std::optional<platform::PipePair> pipe;
  return pipe;
}

bool TakeHangup(int signo) {
  int none = 0;
  if (firstSignal.compare_exchange_strong(none, signo)) {
    int fd = wakeEnd.load();
    if (fd >= 0) {
      char byte = 1;
      ssize_t ignored = ::write(fd, &byte, 1);  // one byte in an empty pipe: never blocks
      (void)ignored;
    }
  }
  return true;
}

// What a BBS sends a door to end it: a hang-up, a termination request, and the interrupt and
// quit that a node's console or a supervisor may send in its place.
constexpr int kHangupSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

// The pipe's ends above the standard three: made while one of those is closed (a door started
// without standard input), an end would take its number and pass for the caller's line.
std::optional<platform::PipePair> MakeHangupPipe() {
  std::optional<platform::PipePair> pipe = platform::MakePipe(O_NONBLOCK);
  if (!pipe) return std::nullopt;
  for (platform::UniqueFd* end : {&pipe->read, &pipe->write}) {
    if (end->fd() > 2) continue;
    platform::UniqueFd above = platform::DuplicateFd(end->fd(), 3);
    if (!above) return std::nullopt;
    *end = std::move(above);
  }
  return pipe;
}

}  // namespace

void WatchHangupSignals() {
  if (!HangupPipe()) {
    HangupPipe() = MakeHangupPipe();
    if (HangupPipe()) wakeEnd.store(HangupPipe()->write.fd());
  }
  for (int signo : kHangupSignals) platform::AddSignalHook(signo, TakeHangup);
  platform::IgnoreSignal(SIGPIPE);
}

bool HangupSignalled() { return firstSignal.load() != 0; }

int HangupSignalNumber() { return firstSignal.load(); }

int HangupDescriptor() { return HangupPipe() ? HangupPipe()->read.fd() : -1; }

void ForgetHangupSignal() {
  firstSignal.store(0);
  if (!HangupPipe()) return;
  char bytes[16];
  while (platform::ReadSome(HangupPipe()->read.fd(), bytes, sizeof bytes) > 0) {
  }
}

}  // namespace kavrin::comm
