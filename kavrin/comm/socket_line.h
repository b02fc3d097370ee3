// The caller's line on the BBS's TCP socket, inherited by its number (DOOR32.SYS): telnet by
// default, plain bytes for the callers a BBS relays from rlogin or ssh. The socket stays the
// BBS's: it is never closed or shut down, the door reads and writes it without changing its
// blocking mode, and the TCP_NODELAY it sets for the session is put back on every way out.
// What the bytes mean is the kit's; telnet itself is telnet.h's.
#pragma once

#include <memory>
#include <string>

#include "kavrin/comm/line.h"
#include "platform/environment.h"

namespace kavrin::comm {

// The sysop's setting KAVRIN_SOCKET of env: "telnet" (also unset or empty) or "raw". Any other
// text gives telnet and a warning for the sysop.
SocketSpeaks SocketSetting(const platform::Environment& env, std::string& warning);

// Takes over the stream socket fd. With telnet the door's requests are sent at once and
// nothing waits for their answers. nullptr when fd is not an open stream socket, with the
// reason in error.
std::unique_ptr<Line> OpenSocketLine(int fd, SocketSpeaks speaks, std::string& error);

}  // namespace kavrin::comm
