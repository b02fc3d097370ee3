// The sysop at the local keyboard: every local key that reaches DoorInput is offered here. It
// gives or takes time, changes the security level, toggles the BBS's flags for the call and
// the local display, ends the session, and runs a chat with the caller or a shell on the
// sysop's terminal. Reading the keys is DoorInput's; drawing rows 24-25 is the status line's.
#pragma once

#include "kavrin/base/kit.h"

namespace kavrin {

// Minutes one Up or Down key gives or takes.
inline constexpr int kTimeStepMinutes = 5;

// The sysop-key handling for one local key code; true when the DoorInput that received it is
// to return at once (Esc in a chat, which leaves the escape text in LastInput). Keys outside
// the table are ignored.
bool SysopKey(Kit& kit, int key);

// F9: the local display on (status line drawn, earlier contents not restored) or off (the
// local screen cleared and nothing written to it until it is on again).
void ToggleLocalDisplay(Kit& kit);

// F10: a chat between the sysop and the caller inside the current DoorInput, until the sysop
// presses Esc; its minutes are given back to the caller and the caller's screen is replayed.
void SysopChat(Kit& kit);

// F5: an interactive $SHELL for the sysop on the local console's terminal while the caller
// waits; afterwards the caller's screen is replayed and the interrupted DoorInput goes on.
// Headless (no terminal to hand over) it does nothing.
void SysopShell(Kit& kit);

// Wires the sysop-key handling to the kit's OnSysopKey, which DoorInput calls.
void ConnectSysopKeys(Kit& kit);

}  // namespace kavrin
