// The session's guards while the door waits for the caller: the keyboard timeout, the time
// limit, the idle port's re-initialisation, and opening the port as start-up does. Ending the
// session is session_end's.
#pragma once

#include <cstdint>

#include "kavrin/base/kit.h"

namespace kavrin {

// Seconds without a key after which the caller is sent back to the BBS.
inline constexpr int32_t kKeyTimeout = 300;

// SecondsOfDay of the kit's clock.
int32_t SecondsOfDay(Kit& kit);

// Applies the keyboard timeout and the time limit (ending the session through DoorEnd), and
// re-initialises an idle caller's port in the windows of 50-55 and 110-115 idle seconds.
void CheckTime(Kit& kit, int32_t& lastKeyTime);

// Makes the keyboard timeout and the time limit hold while a send waits for a caller who takes
// no bytes: at each second of the wait the time counters are brought up to date and both are
// applied as CheckTime applies them (the port is never re-initialised in the middle of a send).
void ConnectSendWatch(Kit& kit);

// Opens the port as start-up does: FOSSIL or direct mode, the BBS's line settings kept, flow
// control 3. A FOSSIL driver that does not answer gives its screen and DoorEnd with the farewell.
void OpenPort(Kit& kit);

}  // namespace kavrin
