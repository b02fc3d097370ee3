// Giving the BBS back the caller's descriptors as they were found, from anywhere: an open
// line registers what it changed (file status flags such as O_NONBLOCK, terminal modes, the
// socket's TCP_NODELAY) and RestoreLineNow() puts it back with async-signal-safe calls only
// (fcntl, tcsetattr, setsockopt). Cleanup hooks (platform/signals.h) run it before a signal
// that nobody takes ends the program, and it runs at exit; a hang-up or SIGTERM is taken as
// a lost carrier and the line's own Close gives everything back on the normal way out.
#pragma once

#include <termios.h>

#include <span>

namespace kavrin::comm {

// What the line found on one descriptor, to be put back.
struct FoundState {
  int fd = -1;
  int flags = -1;         // the file status flags (F_GETFL); -1: not to be put back
  bool terminal = false;  // modes holds terminal modes to put back
  termios modes{};
  int noDelay = -1;  // TCP_NODELAY as found, when the line changed it; -1: untouched
};

// Puts one descriptor back as found. Async-signal-safe.
void PutBack(const FoundState& state) noexcept;

// Remembers the states of the open line (at most two descriptors; later ones are ignored),
// replacing any earlier registration, and installs the hooks on first use.
void RegisterLineRestore(std::span<const FoundState> states);
// Forgets them, once the line has put them back itself.
void UnregisterLineRestore();
// Puts the registered states back at once, in the reverse order of the registration; does
// nothing when none are registered. Async-signal-safe; runs once per registration.
void RestoreLineNow() noexcept;

}  // namespace kavrin::comm
