/*
 * Runs registered hooks when a signal arrives or the program ends. Dispatch asks the take hooks
 * first; if one accepts, the signal is settled, otherwise the cleanup hooks run and the signal is
 * raised again with its default action. End hooks use that same path through a cleanup hook, and
 * atexit for a normal exit. Hooks reached through Dispatch run inside a signal handler, so they
 * must keep to async-signal-safe work.
 */
#include "platform/signals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// Signal numbers index the tables directly, so 1 to 64 fit and row 0 stays unused.
constexpr int kMaxSignal = 65;
constexpr int kMaxHooks = 8;

// Lock-free tables: the handler only loads, registration stores. Registration happens on the
// main thread while the program starts or opens the line.
std::atomic<SignalHook> takeHooks[kMaxSignal][kMaxHooks];
std::atomic<CleanupHook> cleanupHooks[kMaxSignal][kMaxHooks];
std::atomic<bool> installed[kMaxSignal];

void Dispatch(int signo) {
  // The interrupted code may be about to read errno, which the hooks and calls here can change.
  int savedErrno = errno;
  bool taken = false;
  for (auto& slot : takeHooks[signo]) {
    SignalHook hook = slot.load();
    // The loop does not stop at the first hook that takes the signal; the others are still told.
    if (hook != nullptr && hook(signo)) taken = true;
  }
  if (taken) {
    errno = savedErrno;
    return;
  }
  for (auto& slot : cleanupHooks[signo]) {
    CleanupHook hook = slot.load();
    if (hook != nullptr) hook(signo);
  }
  // Nobody handles it: let the signal do what it would have done without us.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signo, &fallback, nullptr);
  installed[signo].store(false);
  // A signal is blocked while its handler runs. Without unblocking, raise would leave it pending
  // until Dispatch returns, and Dispatch, by then installed again, would be called anew.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signo);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signo);
  // A signal whose default is to be ignored lands here: put the dispatcher back.
  struct sigaction again {};
  again.sa_handler = Dispatch;
  sigemptyset(&again.sa_mask);
  again.sa_flags = SA_RESTART;
  sigaction(signo, &again, nullptr);
  installed[signo].store(true);
  errno = savedErrno;
}

bool ValidSignal(int signo) {
  return signo > 0 && signo < kMaxSignal && signo != SIGKILL && signo != SIGSTOP;
}

bool Install(int signo) {
  if (installed[signo].load()) return true;
  struct sigaction action {};
  action.sa_handler = Dispatch;
  sigemptyset(&action.sa_mask);
  // Blocking calls restart; poll() is never restarted, so waits notice the signal at once.
  action.sa_flags = SA_RESTART;
  if (sigaction(signo, &action, nullptr) != 0) return false;
  installed[signo].store(true);
  return true;
}

template <typename Hook>
bool AddTo(std::atomic<Hook> (&slots)[kMaxHooks], Hook hook) {
  // A hook already present counts as success and takes no second slot; a full table gives false.
  for (auto& slot : slots) {
    if (slot.load() == hook) return true;
  }
  for (auto& slot : slots) {
    // A failed exchange overwrites this variable with the slot's content, so it is set afresh for
    // each slot.
    Hook empty = nullptr;
    if (slot.compare_exchange_strong(empty, hook)) return true;
  }
  return false;
}

template <typename Hook>
void RemoveFrom(std::atomic<Hook> (&slots)[kMaxHooks], Hook hook) {
  for (auto& slot : slots) {
    Hook expected = hook;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

}  // namespace

bool AddSignalHook(int signo, SignalHook hook) {
  if (!ValidSignal(signo) || hook == nullptr) return false;
  // The hook is stored before the handler is installed, so the first signal dispatched already
  // finds it.
  return AddTo(takeHooks[signo], hook) && Install(signo);
}

void RemoveSignalHook(int signo, SignalHook hook) {
  // Dispatch stays installed; with no hook left, a signal falls through to its default action.
  if (ValidSignal(signo)) RemoveFrom(takeHooks[signo], hook);
}

bool AddCleanupHook(int signo, CleanupHook hook) {
  if (!ValidSignal(signo) || hook == nullptr) return false;
  return AddTo(cleanupHooks[signo], hook) && Install(signo);
}

void RemoveCleanupHook(int signo, CleanupHook hook) {
  if (ValidSignal(signo)) RemoveFrom(cleanupHooks[signo], hook);
}

namespace {

std::atomic<EndHook> endHooks[kMaxHooks];

void RunEndHooks() {
  for (auto& slot : endHooks) {
    EndHook hook = slot.load();
    if (hook != nullptr) hook();
  }
}

void RunEndHooksBeforeDeath(int) { RunEndHooks(); }

}  // namespace

bool AddEndHook(EndHook hook) {
  static constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGABRT};
  static std::atomic<bool> armed{false};
  if (hook == nullptr) return false;
  // The exchange lets only the first call arm the signals and atexit. Both are needed, since death
  // by a signal does not run atexit functions.
  if (!armed.exchange(true)) {
    for (int signo : kEndingSignals) AddCleanupHook(signo, RunEndHooksBeforeDeath);
    std::atexit(RunEndHooks);
  }
  return AddTo(endHooks, hook);
}

bool IgnoreSignal(int signo) {
  if (!ValidSignal(signo)) return false;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(signo, &ignore, nullptr) == 0;
}

// Ignored signals and the signal mask survive exec, so a child would inherit them. The mask is
// emptied last: a listed signal held back until then meets its default action, not a hook.
void ResetSignalsForChild() {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int signo :
       {SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGHUP, SIGTERM}) {
    sigaction(signo, &fallback, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace platform
