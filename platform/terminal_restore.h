// Giving the sysop's terminal back as it was, from anywhere: the console terminal registers
// its saved modes here, and RestoreConsoleNow() puts them back with async-signal-safe calls
// only (write, tcsetattr), so a signal handler may call it. The handlers of this module cover
// the signals that would otherwise end the program with the terminal still in raw mode.
//
// Signals go through the shared dispatch of signals.h: the console adds a cleanup hook for
// SIGINT, SIGQUIT, SIGTERM, SIGHUP and SIGABRT, which runs only when no module takes the
// signal (the caller's line takes SIGHUP and SIGTERM as loss of carrier; the session then ends
// through the normal path, whose destructors restore the terminal). A module that ends the
// program from inside a handler of its own calls RestoreConsoleNow() first.
#pragma once

#include <termios.h>

namespace platform {

// What the terminal is sent when it is given back: colours off, the cursor to the last row
// and shown, back from the alternate screen.
inline constexpr char kConsoleResetSequence[] = "\x1b[0m\x1b[25;1H\r\n\x1b[?25h\x1b[?1049l";

// Remembers the descriptor and the modes to put back on it (replacing any earlier one).
void RegisterConsoleRestore(int fd, const termios& modes);
// Forgets them (when they are still those of `fd`), for an orderly restore already done.
void UnregisterConsoleRestore(int fd);
// Puts the registered modes back at once, resets colours, shows the cursor and leaves the
// alternate screen; does nothing when none are registered. Async-signal-safe; runs once per
// registration.
void RestoreConsoleNow() noexcept;
// Adds the restoring cleanup hooks (see above) and an exit-time restore; idempotent.
void InstallConsoleSignalRestore();

}  // namespace platform
