// zuno --check: what the door would find, said without a caller and without writing anything.
// Given the words the BBS passes (the configuration file, the options, DROPFILE=), it reads the
// configuration, the drop file (as dropinfo reads it), the box file, the screens, the BBS log's
// place, the transfer programs on the PATH, the spy directory, the console and the settings,
// and says of each whether it is good, and for a bad one what to do.
#pragma once

#include <string>
#include <vector>

#include "kavrin/core/door_start.h"
#include "platform/environment.h"

namespace zuno {

struct CheckLine {
  bool good = true;
  std::string what;  // what was found
  std::string todo;  // a bad one: what to do about it
};

struct DoorCheck {
  std::vector<CheckLine> lines;

  bool AllGood() const;
  // One line each: "good  what" or "bad   what: todo", each ended by "\n".
  std::string Text() const;
};

// Checks the door's installation in the current directory (the door's, as the BBS starts it)
// for this command line and environment. A drop file that is not there now, in a directory that
// exists, is good: most BBSes write it for a call only.
DoorCheck CheckDoor(const kavrin::DoorCommandLine& commandLine, const platform::Environment& env);

}  // namespace zuno
