// zuno: the private-file door. The BBS starts it with the configuration file's path and the
// kit's options; it runs the door on the kit's door interface.
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kavrin/api/door_impl.h"
#include "kavrin/base/kit.h"
#include "kavrin/core/door_start.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/environment.h"
#include "platform/exit_code.h"
#include "platform/program_info.h"
#include "platform/settings.h"
#include "platform/sysop_notice.h"
#include "platform/system_calls.h"
#include "platform/terminal_restore.h"
#include "zuno/door_check.h"
#include "zuno/nestora_door.h"

namespace {

constexpr std::string_view kSynopsis =
    "usage: zuno CONFIG-FILE [/FD] [/N] [LOCAL] [DROPFILE=PATH]\n"
    "       zuno --check CONFIG-FILE [/FD] [DROPFILE=PATH]\n";
constexpr std::string_view kOptions =
    "The private-file door: the BBS starts it in the door's directory for one caller.\n"
    "  CONFIG-FILE    the door's configuration file, a DOS or a native path\n"
    "  /FD            the caller's line is standard input and output, as the BBS\n"
    "                 hands it over; without it, the serial device of the drop\n"
    "                 file's port\n"
    "  /N, /%IRQ%     the port's interrupt line N (from IRQ); taken, no effect here\n"
    "  LOCAL          a local session for the sysop at the console; no drop file read\n"
    "  DROPFILE=PATH  the drop file, in place of the configuration's line 1; one\n"
    "                 argument, blanks and all, anywhere after CONFIG-FILE\n"
    "  --check        with the words the BBS passes: what the door would find, one\n"
    "                 line each, good or bad; writes nothing; exit code 1 for a bad\n"
    "                 one\n"
    "  --help, --version  this text; the version and the licence\n"
    "The words may be typed in small letters.\n"
    "See zuno(1).\n";

// Runs the door on the kit's door interface, which wires the real services in; a
// configuration that lacks items comes back in `configProblem`, the descriptors that carried
// the caller in `callerLine`. The terminal is given back on return.
int RunDoor(const kavrin::DoorCommandLine& commandLine, bool fossil,
            const platform::Environment& environment, std::string& configProblem,
            std::vector<int>& callerLine) {
  platform::InstallConsoleSignalRestore();
  kavrin::Door door =
      kavrin::Door::Impl::Wrap(std::make_unique<kavrin::Door::Impl>(fossil, environment));
  std::optional<zuno::ConfigurationItemsMissing> problem = zuno::RunNestora(door, commandLine);
  callerLine = kavrin::CallersDescriptors(door.impl().kit);
  if (!problem) return door.exitCode();
  configProblem = problem->reason;
  return platform::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Asked before anything else: the door's own words below never touch these two.
  const std::string usage = std::string(kSynopsis) + std::string(kOptions);
  if (auto answered = platform::AnswerVersionOrHelp(argc, argv,
                                                    {"zuno", usage, platform::kForZuno})) {
    return *answered;
  }

  if (argc > 1 && std::string_view(argv[1]) == "--check") {
    const std::vector<std::string> words(argv + 2, argv + argc);
    const zuno::DoorCheck check = zuno::CheckDoor(kavrin::ReadDoorCommandLine(words),
                                                  platform::ProcessEnvironment());
    const bool written = platform::WriteAll(STDOUT_FILENO, check.Text());
    return written && check.AllGood() ? platform::kExitSuccess : platform::kExitFailure;
  }
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const kavrin::DoorCommandLine commandLine = kavrin::ReadDoorCommandLine(arguments);
  const std::string& tail = commandLine.tail;
  // In FOSSIL mode the caller's line is standard input: never take it for the sysop's screen.
  bool fossil = kavrin::CommandHasWord(tail, "/FD");

  const platform::Environment environment = platform::ProcessEnvironment();
  std::string configProblem;
  std::vector<int> callerLine;
  const int exitCode = RunDoor(commandLine, fossil, environment, configProblem, callerLine);
  // The sysop's terminal is given back by now, so the message stays readable; what is meant
  // for the sysop never goes to the caller's line.
  if (fossil) callerLine.insert(callerLine.end(), {0, 1});
  if (!configProblem.empty()) {
    platform::TellSysop(configProblem + "; current directory " + platform::CurrentDirectory(),
                        callerLine);
  }
  // The banner on the local screen is all that the door's start shows for a missing
  // configuration; the usage goes to the sysop's log too, never to the caller.
  if (kavrin::ConfigurationFileName(tail).empty()) {
    std::string_view synopsis = kSynopsis.substr(0, kSynopsis.find('\n'));
    platform::TellSysop("no configuration file named; " + std::string(synopsis), callerLine);
  }
  return exitCode;
}
