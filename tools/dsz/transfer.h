// Running one lrzsz sender (sz, sb or sx) on the caller's line and watching it to its end: its
// messages and the front's own progress figure go to the sysop's console, a skipped file, a
// stall, a cancel, a hang-up and any exit but 0 are failures, and the line's modes and
// foreground are given back as they were. Choosing the program, its words and the files is left
// to the program.
#pragma once

#include <string>
#include <vector>

#include "tools/dsz/console_writer.h"

namespace dsz {

struct TransferSettings {
  std::string program;                   // path of the lrzsz program
  std::vector<std::string> argv;         // its words, argv[0] first
  std::vector<std::string> environment;  // "NAME=value" entries the sender starts with
  int stallSeconds = 60;                 // a transfer with no progress for this long is ended
  int lineInput = 0;                     // the caller's line
  int lineOutput = 1;
  bool telnet = false;                // the line is a socket that speaks telnet: relay through
                                      // the telnet filter (telnet_relay.h)
  unsigned long long totalBytes = 0;  // the files' size, for the progress figure
};

struct TransferOutcome {
  enum class Kind {
    kSent,         // exit status 0 and nothing skipped
    kSkipped,      // exit status 0, but the receiver skipped a file
    kIncomplete,   // exit status 0, but the sender said "Transfer incomplete"
    kFailed,       // any other exit status
    kSignalled,    // the sender was ended by a signal it did not get from us
    kStalled,      // no progress for the stall time: ended by us
    kInterrupted,  // we were told to stop (hang-up, termination): ended by us
    kHungUp,       // the caller's socket ended or was reset: ended by us
    kNotStarted,   // the program could not be started
  };
  Kind kind = Kind::kNotStarted;
  int status = 0;       // exit status, signal number or errno, by kind
  std::string message;  // for the sysop

  bool Succeeded() const { return kind == Kind::kSent; }
};

// Starts the program in a process group of its own on the line and waits for it to end,
// relaying its standard error to the console (and, on a telnet socket, its line through the
// telnet filter; on a terminal, its line as plain bytes, the terminal raw meanwhile) and showing a
// progress figure there a few times a second (on a console that is not a terminal, every few
// seconds). Progress for the stall time is any output on its standard error or any byte it reads or
// writes (its I/O counters); with none for stallSeconds, or on SIGHUP, SIGTERM, SIGINT or SIGQUIT,
// its whole group is ended (SIGTERM, SIGKILL after a grace time). The console is never waited on.
TransferOutcome RunTransfer(const TransferSettings& settings, ConsoleWriter& console);

}  // namespace dsz
