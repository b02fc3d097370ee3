// The exit-code cell of the transfer program: TrapChildExit arms the capture, the next
// program run through RunOnLine has its own exit code recorded, ChildExitCode reads it.
// Starting and waiting is the process runner's; building the command is the door's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kavrin/comm/comm.h"
#include "platform/process.h"

namespace kavrin::comm {

class ChildExit {
 public:
  explicit ChildExit(platform::ProcessRunner& runner) : runner_(runner) {}

  // Arms the capture of the next program's exit code (again armed: no further effect).
  void TrapChildExit() { armed_ = true; }
  // The captured exit code 0..255; 0 until a program has been captured.
  int16_t ChildExitCode() const { return code_; }

  // Runs the program with its arguments (argv[0] its name) on the caller's line (standard input and
  // output; the door's own when no line is open) with consoleFd as standard error, and records its
  // exit code when armed. A program that cannot be started or is killed by a signal is recorded as
  // 1, the failure code, never as a success. A hang-up (hangup_signal.h), come before or while
  // it runs, is passed on to it at once, and it is killed if it has not ended a few seconds later.
  platform::ChildEnd RunOnLine(const std::vector<std::string>& argv, Comm& comm, int consoleFd);

  // What the last program run on the line said of its failure: the transfer program (dsz)
  // writes its reason, one line, to the descriptor that KAVRIN_DSZ_REASON_FD names in its
  // environment. "" when it said none.
  const std::string& FailureReason() const { return reason_; }

  // The runner behind the cell, for programs whose exit code is not captured (the shell).
  platform::ProcessRunner& runner() { return runner_; }

 private:
  platform::ProcessRunner& runner_;
  bool armed_ = false;
  int16_t code_ = 0;
  std::string reason_;
};

// The setting that names the descriptor a transfer program writes its failure's reason to.
inline constexpr std::string_view kReasonDescriptorSetting = "KAVRIN_DSZ_REASON_FD";

}  // namespace kavrin::comm
