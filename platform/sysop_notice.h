// Lines for the sysop on standard error, where a BBS keeps the log of a door's messages. Under
// /FD a BBS often gives the door one pseudo-terminal for all three descriptors, so a line is
// written only when standard error is not the caller's line: nothing meant for the sysop may
// reach the caller. What the lines say is the callers' business.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

namespace platform {

// True when the two descriptors are open on the same file or device.
bool SameOpenFile(int a, int b);

// Writes "<program>: <text>" and a line end to standard error, unless standard error is the
// same file as one of `callerLine`'s descriptors. Returns whether the line was written.
bool TellSysop(std::string_view text, std::span<const int> callerLine);
inline bool TellSysop(std::string_view text, std::initializer_list<int> callerLine) {
  return TellSysop(text, std::span<const int>(callerLine.begin(), callerLine.size()));
}

}  // namespace platform
