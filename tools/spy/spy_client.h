// kavrin-spy's work: finding the nodes that have a running session, listing them, and
// attaching to one: the node's screen drawn on this terminal as the console draws it, the
// sysop's keys sent to the door, Ctrl-] to detach. The frames are kavrin/spy's; what the keys
// do is the door's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kavrin/spy/spy_protocol.h"
#include "platform/screen.h"

namespace kavrin::spy {

// The key that detaches the spy (Ctrl-], as in telnet); it never reaches the door.
inline constexpr char kDetachKey = '\x1d';

struct RunningNode {
  SpyInfo info;  // only the node when busy
  std::string path;
  size_t order = 0;     // of its directory in the search
  bool busy = false;    // connected, but the door did not answer in time (a transfer, a shell)
  std::string refused;  // why it is not watched: a door this spy does not trust, spies full
};

// Every node in `directories` with a door on its socket, in the directories' order and by
// node; sockets left by a door that is gone, and doors that refuse this user, are left out.
std::vector<RunningNode> FindRunningNodes(const std::vector<std::string>& directories);

// The listing: a heading and one line per node (node, program, caller, minutes left, how
// long the session has run); the caller's name in UTF-8 when `utf8`.
std::vector<std::string> ListingLines(const std::vector<RunningNode>& nodes, bool utf8);

// The sysop's terminal shows the node's screen with `note` (code page 437) over row 25.
void ComposeView(const ScreenCells& node, std::string_view note, platform::Screen& view);

struct SpyEnd {
  int exitCode = 0;
  std::string message;  // the one line shown when the terminal is given back
};

// Attaches to `node`'s door found in `directories` until the sysop detaches or the session
// ends; the terminal (/dev/tty, UTF-8 when `utf8`, else raw code page 437, as the console's)
// is given back as it was on every way out.
SpyEnd Attach(int node, const std::vector<std::string>& directories, bool utf8);

}  // namespace kavrin::spy
