#include "platform/terminal_restore.h"

#include <unistd.h>

#include <atomic>

#include "platform/signals.h"
#include "platform/system_calls.h"

namespace platform {

namespace {

// The modes are written before the descriptor is published, and the descriptor is taken by
// one exchange, so a signal arriving at any moment sees either nothing or a complete entry.
termios gSavedModes{};
std::atomic<int> gRestoreFd{-1};

static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void RegisterConsoleRestore(int fd, const termios& modes) {
  gRestoreFd.store(-1);
  gSavedModes = modes;
  gRestoreFd.store(fd);
}

void UnregisterConsoleRestore(int fd) { gRestoreFd.compare_exchange_strong(fd, -1); }

void RestoreConsoleNow() noexcept {
  int fd = gRestoreFd.exchange(-1);
  if (fd < 0) return;
  // A terminal that takes no more (gone, or stopped) still gets its modes back.
  WriteAll(fd, kConsoleResetSequence);
  ::tcsetattr(fd, TCSANOW, &gSavedModes);
}

void InstallConsoleSignalRestore() { AddEndHook(RestoreConsoleNow); }

}  // namespace platform
