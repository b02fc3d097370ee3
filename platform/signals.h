// Process-wide signal dispatch shared by every module that reacts to signals: the line (a
// hang-up or a termination request counts as loss of carrier) and the local console (the
// sysop's terminal is restored before the program dies). One handler per signal runs the hooks
// registered for it; the modules never install handlers of their own, so none replaces another's.
#pragma once

namespace platform {

// A hook that may take a signal: it runs inside the signal handler, so it must be
// async-signal-safe (set a flag, write(2) to a pipe). True means the program handles the
// signal itself and carries on; the handler then returns.
using SignalHook = bool (*)(int signo);

// A hook that runs when no SignalHook took a signal, right before its default action (for a
// fatal signal: the end of the program). Also inside the handler, also async-signal-safe.
using CleanupHook = void (*)(int signo);

// Adds a hook for signo and installs the shared handler for it on first use. Hooks run in the
// order they were added. Returns false when signo is invalid or its list is full (8 hooks).
// Adding the same hook twice has no further effect.
bool AddSignalHook(int signo, SignalHook hook);
void RemoveSignalHook(int signo, SignalHook hook);

// Ignores signo from now on (SIGPIPE: a write to a pipe or socket whose reader is gone then
// fails with EPIPE instead of ending the program). False when signo cannot be ignored.
bool IgnoreSignal(int signo);

// Adds a cleanup hook for signo (same rules as AddSignalHook).
bool AddCleanupHook(int signo, CleanupHook hook);
void RemoveCleanupHook(int signo, CleanupHook hook);

// A hook for every way out of the program: it runs at exit, and before the default action of
// each signal that ends the program (SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGABRT) when no
// SignalHook took it. So it must be async-signal-safe and harmless when run twice. Same rules
// as AddSignalHook; what gives things back on the way out registers here.
using EndHook = void (*)();
bool AddEndHook(EndHook hook);

// Puts every signal that a child program must see in its default state: called in a child
// between fork and exec (async-signal-safe). Handled signals are reset by exec itself; this
// clears the ignored ones (SIGPIPE while the line is open) and the blocked mask.
void ResetSignalsForChild();

}  // namespace platform
