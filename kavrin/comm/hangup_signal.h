// SIGHUP and SIGTERM, and SIGINT and SIGQUIT alike, count as loss of carrier: the session ends
// through the normal carrier-loss path, so the drop file is still written back and the line's
// modes given back. SIGPIPE is ignored, so a write to a line that has gone away fails and is a
// lost carrier too, not the program's death. This module owns the flag the signals set; the
// lines and the kit read it. Restoring the terminal is the console's.
#pragma once

namespace kavrin::comm {

// Takes SIGHUP, SIGTERM, SIGINT and SIGQUIT from now on (through platform/signals.h): each
// sets the flag and the program carries on; SIGPIPE is ignored. DoorStart and CommOpen call it;
// calling it again has no further effect.
void WatchHangupSignals();

// True once one of the watched signals has arrived.
bool HangupSignalled();

// Forgets an arrived signal (for tests that raise one).
void ForgetHangupSignal();

}  // namespace kavrin::comm
