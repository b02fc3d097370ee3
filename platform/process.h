// Starting other programs: the transfer program on the caller's line and the sysop's shell on
// the local console. Programs are started directly, never through a shell, so nothing in a
// command text is interpreted; what the door does with the result is left to its callers.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.h"

namespace platform {

// How a program ended.
struct ChildEnd {
  enum class Kind { kExited, kSignalled, kNotStarted };
  Kind kind = Kind::kNotStarted;
  int status = 0;       // exit status 0..255, the signal number, or the errno of the failed start
  std::string message;  // why it could not be started, for the sysop

  // The exit code the door goes by: the program's own exit status; a program killed by a
  // signal or one that could not be started gives 1, the transfer program's failure code.
  int ExitCode() const { return kind == Kind::kExited ? status : 1; }
};

// The door's hang-up, for a program that must not outlive the session (the transfer program).
struct HangUpWatch {
  int fd = -1;                // turns readable once the hang-up has come, and stays so
  int (*signal)() = nullptr;  // the signal to pass on (the one that came); none: SIGHUP
  // Then SIGKILL. dsz gives its sender 2 seconds, then gives the line back: 3 seconds end the
  // program well within the 5 that BBS software allows a door after a hang-up.
  std::chrono::milliseconds grace{3000};
};

// The descriptors a program gets as its standard input, output and error.
struct ChildIo {
  int input = 0;
  int output = 1;
  int error = 2;
  // "NAME=value" entries the program gets in its environment on top of ours.
  std::vector<std::string> environment{};
  // With a hang-up watch (fd >= 0) the program runs in a process group of its own (the
  // foreground of our controlling terminal when it has that terminal and we are its foreground;
  // ours again after), and the group gets the hang-up's signal as soon as it comes.
  HangUpWatch hangUp{};
  // Descriptors above the standard three that the program gets; it gets no other.
  std::vector<int> inherit{};
};

// Where programs are looked for when the environment has no PATH: the door's transfer program,
// and lrzsz's senders that dsz runs.
inline constexpr const char* kDefaultProgramPath = "/usr/local/bin:/usr/bin:/bin";

// The program file for a program name. A name with "/" or "\" is a path (DOS paths resolved as
// for every file, with env's drives); otherwise each directory of pathList (":"-separated, empty =
// the current directory) is searched for an executable file of exactly that name, and when none has
// one, again case-blind (first match in byte order). "" when nothing is found.
std::string FindProgram(std::string_view name, std::string_view pathList, const Environment& env);

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // Starts the program named by argv[0] (found as FindProgram finds it) with argv as its
  // arguments, each word as given, on the given descriptors, and waits for it to end.
  virtual ChildEnd Run(const std::vector<std::string>& argv, const ChildIo& io) = 0;
  // Starts $SHELL (else /bin/sh) on the terminal terminalFd as its foreground job, waits for it
  // to end and takes the terminal's foreground back. The caller hands the terminal's modes
  // over before and takes them back after. Not started when terminalFd is not a terminal.
  virtual ChildEnd RunShell(int terminalFd) = 0;
};

// The real runner: fork and exec, with PATH, SHELL and the drives from the environment it is
// given (the programs themselves inherit the process's own).
class SystemProcessRunner : public ProcessRunner {
 public:
  explicit SystemProcessRunner(Environment env) : env_(std::move(env)) {}
  ChildEnd Run(const std::vector<std::string>& argv, const ChildIo& io) override;
  ChildEnd RunShell(int terminalFd) override;

 private:
  Environment env_;
};

}  // namespace platform
