// The exit codes of every program of Nestora (zuno, zunousf, dsz, dropinfo), in one list so
// that they agree and a BBS's scripts can rely on them. Each program's --help and man page say
// which of them it gives for what.
#pragma once

namespace platform {

enum ExitCode : int {
  kExitSuccess = 0,  // done: also each of the door's own ends, the error trap's included
  kExitFailure = 1,  // the program could not do its job and said why on standard error
  kExitUsage = 2,    // a command line the program does not take (dropinfo)
};

// A program that stops for a signal it caught ends as a shell reports that signal.
constexpr int ExitForSignal(int signal) { return 128 + signal; }

}  // namespace platform
