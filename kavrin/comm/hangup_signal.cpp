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

}  // namespace

void WatchHangupSignals() {
  platform::AddSignalHook(SIGHUP, TakeHangup);
  platform::AddSignalHook(SIGTERM, TakeHangup);
}

bool HangupSignalled() { return hangupSignalled.load(); }

void ForgetHangupSignal() { hangupSignalled.store(false); }

}  // namespace kavrin::comm
