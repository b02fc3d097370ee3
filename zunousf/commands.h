// The command form: add, list, remove and check on the box file of the current directory.
// Each command writes its findings to `out` and its messages to `err` and gives the exit
// code; the command line is read already (command_line.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "zunousf/command_line.h"

namespace zunousf {

struct CommandIo {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
  platform::Environment env;
  std::string boxPath;  // the box file, native
};

// Runs an add, list, remove or check; the exit code (0, 1, or 2 for a command line that
// cannot be carried out as given).
int RunCommand(const CommandLine& command, const CommandIo& io);

// The tag `list` shows for a line and `remove` compares: 8 hex digits of a hash of its bytes.
std::string LineTag(std::string_view line);

}  // namespace zunousf
