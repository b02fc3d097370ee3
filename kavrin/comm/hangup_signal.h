// SIGHUP and SIGTERM, and SIGINT and SIGQUIT alike, count as loss of carrier: the session ends
// through the normal carrier-loss path, so the drop file is still written back and the line's
// modes given back. SIGPIPE is ignored, so a write to a line that has gone away fails and is a
// lost carrier too, not the program's death. This module owns the flag the signals set, and a
// descriptor that a wait can watch for it; the lines, the kit and the transfer's runner read
// them. Restoring the terminal is the console's.
#pragma once

namespace kavrin::comm {

// Takes SIGHUP, SIGTERM, SIGINT and SIGQUIT from now on (through platform/signals.h): each
// sets the flag and the program carries on; SIGPIPE is ignored. DoorStart and CommOpen call it;
// calling it again has no further effect.
void WatchHangupSignals();

// True once one of the watched signals has arrived.
bool HangupSignalled();

// The first of the watched signals that arrived; 0 while none has.
int HangupSignalNumber();

// A descriptor that turns readable when the first watched signal arrives and stays so (until
// ForgetHangupSignal), for a wait that must end at a hang-up: the transfer program's. -1
// before WatchHangupSignals.
int HangupDescriptor();

// Forgets an arrived signal (for tests that raise one).
void ForgetHangupSignal();

}  // namespace kavrin::comm
