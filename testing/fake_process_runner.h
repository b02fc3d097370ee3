// A process runner for unit tests: it records every command with the descriptors it was given
// and ends each with the next prepared result, starting nothing.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace testing_fakes {

class FakeProcessRunner : public platform::ProcessRunner {
 public:
  struct Call {
    std::string command;            // the words joined by blanks; "" for the shell
    std::vector<std::string> argv;  // the words as given
    platform::ChildIo io;
    int terminalFd = -1;
  };

  std::vector<Call> calls;
  std::deque<platform::ChildEnd> results;  // the ends to give, in order; exit 0 when empty
  // What the program does while it "runs" (writes to a descriptor it was given, say).
  std::function<void(const platform::ChildIo&)> whileRunning;

  // Prepares the next run to end with exit status code.
  void ExitWith(int code) {
    platform::ChildEnd end;
    end.kind = platform::ChildEnd::Kind::kExited;
    end.status = code;
    results.push_back(end);
  }

  platform::ChildEnd Run(const std::vector<std::string>& argv,
                         const platform::ChildIo& io) override {
    std::string command;
    for (const std::string& word : argv) command += (command.empty() ? "" : " ") + word;
    calls.push_back({command, argv, io, -1});
    if (whileRunning) whileRunning(io);
    return Next();
  }
  platform::ChildEnd RunShell(int terminalFd) override {
    calls.push_back({"", {}, {}, terminalFd});
    return Next();
  }

 private:
  platform::ChildEnd Next() {
    if (results.empty()) {
      platform::ChildEnd end;
      end.kind = platform::ChildEnd::Kind::kExited;
      return end;
    }
    platform::ChildEnd end = results.front();
    results.pop_front();
    return end;
  }
};

}  // namespace testing_fakes
