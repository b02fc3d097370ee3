// SIGHUP and SIGTERM count as loss of carrier: the session ends through the normal
// carrier-loss path, so the drop file is still written back. This module owns the flag the
// signal sets; the lines and the kit read it. Restoring the terminal is the console's.
#pragma once

namespace kavrin::comm {

// Takes SIGHUP and SIGTERM from now on (through platform/signals.h): each sets the flag and
// the program carries on. CommOpen calls it; calling it again has no further effect.
void WatchHangupSignals();

// True once SIGHUP or SIGTERM has arrived while watched.
bool HangupSignalled();

// Forgets an arrived signal (for tests that raise one).
void ForgetHangupSignal();

}  // namespace kavrin::comm
