#include "kavrin/comm/hangup_signal.h"

#include <signal.h>

#include <atomic>

#include "platform/signals.h"

namespace kavrin::comm {

namespace {

// Set from the signal handler: lock-free atomics are async-signal-safe.
std::atomic<bool> hangupSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

bool TakeHangup(int) {
  hangupSignalled.store(true);
  return true;
}

// What a BBS sends a door to end it: a hang-up, a termination request, and the interrupt and
// quit that a node's console or a supervisor may send in its place.
constexpr int kHangupSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

}  // namespace

void WatchHangupSignals() {
  for (int signo : kHangupSignals) platform::AddSignalHook(signo, TakeHangup);
  platform::IgnoreSignal(SIGPIPE);
}

bool HangupSignalled() { return hangupSignalled.load(); }

void ForgetHangupSignal() { hangupSignalled.store(false); }

}  // namespace kavrin::comm
