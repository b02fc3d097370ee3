/*
 * Runs the exit-code cell against a fake line and a fake process runner, so no real program is
 * started. A test scripts the runner's results first, then calls RunOnLine, armed or not, and
 * reads back either the recorded code and reason or what the runner was handed. The cell keeps its
 * code between runs, so the order of arming, running and reading is part of what is tested.
 */
#include "kavrin/comm/child_exit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "kavrin/comm/hangup_signal.h"
#include "testing/command_words.h"
#include "testing/fake_line.h"
#include "testing/fake_process_runner.h"

namespace kavrin::comm {
namespace {

using platform::ChildEnd;

ChildEnd Ended(ChildEnd::Kind kind, int status) {
  ChildEnd end;
  end.kind = kind;
  end.status = status;
  return end;
}

class ChildExitTest : public ::testing::Test {
 protected:
  void OpenLine() { comm_.CommOpen(2); }

  // Declared before comm_ and cell_ because those hold references to the provider and the runner;
  // members are destroyed in reverse order, so the referenced ones go last.
  testing_fakes::FakeLineProvider lines_;
  Comm comm_{lines_};
  testing_fakes::FakeProcessRunner runner_;
  ChildExit cell_{runner_};
};

TEST_F(ChildExitTest, RecordsTheTransferProgramsOwnCode) {
  struct Case {
    const char* name;
    ChildEnd end;
    int16_t code;
  } cases[] = {
      {"success", Ended(ChildEnd::Kind::kExited, 0), 0},
      {"failure stays 1", Ended(ChildEnd::Kind::kExited, 1), 1},
      {"other code", Ended(ChildEnd::Kind::kExited, 7), 7},
      {"killed by a signal", Ended(ChildEnd::Kind::kSignalled, 9), 1},
      {"could not be started", Ended(ChildEnd::Kind::kNotStarted, 2), 1},
  };
  OpenLine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner_.results.push_back(c.end);
    // A captured run uses up the trap, so it is armed afresh for each case. The last two cases
    // carry status 9 and 2, yet 1 is expected: the status counts as a code only when the program
    // exited by itself.
    cell_.TrapChildExit();
    cell_.RunOnLine(testing_fakes::SplitCommandWords("dSZ 2 sz C:\\FILES\\REPORT.ZIP"), comm_, 2);
    EXPECT_EQ(cell_.ChildExitCode(), c.code);
  }
}

TEST_F(ChildExitTest, ZeroUntilCapturedAndOnlyTheFirstProgramAfterTheTrapCounts) {
  OpenLine();
  EXPECT_EQ(cell_.ChildExitCode(), 0);
  runner_.ExitWith(4);
  cell_.RunOnLine(testing_fakes::SplitCommandWords("dsz"), comm_, 2);
  EXPECT_EQ(cell_.ChildExitCode(), 0) << "not armed";

  // Arming twice still captures one run only. The results 1 and 0 are queued, and the cell must
  // keep the 1 and not replace it with the second program's 0.
  cell_.TrapChildExit();
  cell_.TrapChildExit();
  runner_.ExitWith(1);
  runner_.ExitWith(0);
  cell_.RunOnLine(testing_fakes::SplitCommandWords("dsz"), comm_, 2);
  cell_.RunOnLine(testing_fakes::SplitCommandWords("dsz"), comm_, 2);
  EXPECT_EQ(cell_.ChildExitCode(), 1) << "the watch removed itself after the first";
}

TEST_F(ChildExitTest, TheProgramGetsTheLineAndTheConsole) {
  OpenLine();
  lines_.connection.descriptors = {5, 6};
  cell_.RunOnLine(testing_fakes::SplitCommandWords("dSZ 2 sz X"), comm_, 9);
  ASSERT_EQ(runner_.calls.size(), 1u);
  EXPECT_EQ(runner_.calls[0].command, "dSZ 2 sz X");
  EXPECT_EQ(runner_.calls[0].io.input, 5);
  EXPECT_EQ(runner_.calls[0].io.output, 6);
  EXPECT_EQ(runner_.calls[0].io.error, 9);
  EXPECT_EQ(runner_.calls[0].io.environment.at(0), "KAVRIN_SOCKET=raw")
      << "a line that does not speak telnet is plain bytes for the transfer too";
  EXPECT_EQ(lines_.connection.handOvers, 1);
  EXPECT_EQ(lines_.connection.takeBacks, 1);
  EXPECT_EQ(runner_.calls[0].io.hangUp.fd, HangupDescriptor()) << "a hang-up goes on to it";
  EXPECT_GE(HangupDescriptor(), 0);

  lines_.connection.descriptors = {5, 5, true};
  cell_.RunOnLine(testing_fakes::SplitCommandWords("dSZ 2 sz X"), comm_, 9);
  EXPECT_EQ(runner_.calls[1].io.environment.at(0), "KAVRIN_SOCKET=telnet");

  comm_.CommClose();
  cell_.RunOnLine(testing_fakes::SplitCommandWords("dsz"), comm_, 2);
  EXPECT_EQ(runner_.calls[2].io.input, 0) << "no line: the door's own";
  EXPECT_EQ(runner_.calls[2].io.output, 1);
}

// The descriptor the program got for its reason, from its environment; -1 when none.
int ReasonDescriptor(const platform::ChildIo& io) {
  // The equals sign is part of the prefix, so a setting whose name merely starts the same way does
  // not match.
  const std::string prefix = std::string(kReasonDescriptorSetting) + "=";
  for (const std::string& entry : io.environment) {
    if (entry.starts_with(prefix)) return std::stoi(entry.substr(prefix.size()));
  }
  return -1;
}

TEST_F(ChildExitTest, TheProgramsLastReasonLineIsKeptUntilTheNextRun) {
  OpenLine();
  // Called while the fake program counts as running, when the pipe is still open for writing. Two
  // lines are written, and only the last is expected back, without its CR LF.
  runner_.whileRunning = [](const platform::ChildIo& io) {
    int fd = ReasonDescriptor(io);
    ASSERT_GT(fd, 2);
    const std::string said = "first words\nfile not found: C:\\FILES\\REPORT.ZIP\r\n";
    ASSERT_EQ(::write(fd, said.data(), said.size()), static_cast<ssize_t>(said.size()));
  };
  runner_.ExitWith(1);
  cell_.RunOnLine(testing_fakes::SplitCommandWords("dsz"), comm_, 2);
  EXPECT_EQ(cell_.FailureReason(), "file not found: C:\\FILES\\REPORT.ZIP");

  // The number is noted during the run and tried after it: F_GETFD gives -1 on a descriptor that
  // has been closed.
  int given = -1;
  runner_.whileRunning = [&](const platform::ChildIo& io) { given = ReasonDescriptor(io); };
  cell_.RunOnLine(testing_fakes::SplitCommandWords("dsz"), comm_, 2);
  EXPECT_EQ(cell_.FailureReason(), "") << "a program that says nothing leaves no old reason";
  EXPECT_EQ(::fcntl(given, F_GETFD), -1) << "the door keeps no end of the pipe afterwards";
}

}  // namespace
}  // namespace kavrin::comm
