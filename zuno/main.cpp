// zuno: the private-file door. The BBS starts it with the configuration file's path and the
// kit's options; it wires the real platform services into the kit and runs the door.
#include <cstdio>
#include <string>

#include "kavrin/comm/child_exit.h"
#include "kavrin/comm/comm.h"
#include "kavrin/comm/device_line.h"
#include "kavrin/base/kit.h"
#include "kavrin/core/door_start.h"
#include "kavrin/display/error_trap.h"
#include "platform/ansi_console.h"
#include "platform/clock.h"
#include "platform/console_terminal.h"
#include "platform/dos_path.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal_restore.h"
#include "zuno/nestora_door.h"

int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) tail += (i > 1 ? " " : "") + std::string(argv[i]);
  // In FOSSIL mode the caller's line is standard input: never take it for the sysop's screen.
  bool fossil = kavrin::CommandHasWord(tail, "/FD");

  std::string configProblem;
  int exitCode = 0;
  {
    platform::InstallConsoleSignalRestore();
    platform::Screen screen;
    platform::AnsiConsole console(screen);
    std::unique_ptr<platform::ConsoleTerminal> terminal =
        platform::ConsoleTerminal::Open(fossil ? 0 : -1);
    platform::SystemClock systemClock;
    platform::DrawingClock clock(systemClock, *terminal, screen);
    platform::TerminalKeyboard keyboard(*terminal, &screen);
    kavrin::comm::SystemLineProvider lines;
    kavrin::comm::Comm comm(lines);
    platform::SystemProcessRunner runner;
    kavrin::comm::ChildExit child(runner);
    kavrin::Kit kit(clock, screen, console, *terminal, keyboard, comm, child);

    try {
      exitCode = kavrin::RunWithErrorTrap(kit, [&] { zuno::RunNestora(kit, tail); });
    } catch (const zuno::ConfigurationItemsMissing& e) {
      configProblem = e.what();
      exitCode = 1;
    }
  }
  // The sysop's terminal is given back by now, so the message stays readable.
  if (!configProblem.empty()) std::fprintf(stderr, "zuno: %s\n", configProblem.c_str());
  return exitCode;
}
