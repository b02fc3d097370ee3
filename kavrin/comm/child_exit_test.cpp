/*
 * Checks how a program run on the caller's line is started and how its exit code is kept. A fake
 * runner replays prepared endings and records each call, so no real program starts; a fake line
 * counts how often it was lent and taken back. The tests cover the mapping of endings to codes,
 * the one-shot capture, and the descriptors and environment passed on.
 */
#include "kavrin/comm/child_exit.h"

#include <gtest/gtest.h>

#include "kavrin/comm/hangup_signal.h"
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
  void OpenLine() {
    // A direct open leaves the status word untouched; the variable is there because CommOpen takes
    // a reference.
    int16_t irq = 0;
    comm_.CommOpen(2, irq);
  }

  // The order matters: comm_ keeps a reference to lines_, and cell_ one to runner_.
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
    // Each run disarms the capture, so it is armed again for every case; otherwise the first
    // case's code would stay.
    cell_.TrapChildExit();
    cell_.RunOnLine(platform::SplitCommandWords("dSZ 2 sz C:\\FILES\\REPORT.ZIP"), comm_, 2);
    EXPECT_EQ(cell_.ChildExitCode(), c.code);
  }
}

TEST_F(ChildExitTest, ZeroUntilCapturedAndOnlyTheFirstProgramAfterTheTrapCounts) {
  OpenLine();
  EXPECT_EQ(cell_.ChildExitCode(), 0);
  runner_.ExitWith(4);
  cell_.RunOnLine(platform::SplitCommandWords("dsz"), comm_, 2);
  EXPECT_EQ(cell_.ChildExitCode(), 0) << "not armed";

  cell_.TrapChildExit();
  // Arming sets a flag and does not count: after two calls only the next run is recorded, so the
  // later 0 does not replace the 1.
  cell_.TrapChildExit();
  runner_.ExitWith(1);
  runner_.ExitWith(0);
  cell_.RunOnLine(platform::SplitCommandWords("dsz"), comm_, 2);
  cell_.RunOnLine(platform::SplitCommandWords("dsz"), comm_, 2);
  EXPECT_EQ(cell_.ChildExitCode(), 1) << "the watch removed itself after the first";
}

TEST_F(ChildExitTest, TheProgramGetsTheLineAndTheConsole) {
  OpenLine();
  lines_.connection.descriptors = {5, 6};
  cell_.RunOnLine(platform::SplitCommandWords("dSZ 2 sz X"), comm_, 9);
  ASSERT_EQ(runner_.calls.size(), 1u);
  EXPECT_EQ(runner_.calls[0].command, "dSZ 2 sz X");
  EXPECT_EQ(runner_.calls[0].io.input, 5);
  EXPECT_EQ(runner_.calls[0].io.output, 6);
  EXPECT_EQ(runner_.calls[0].io.error, 9);
  EXPECT_EQ(runner_.calls[0].io.environment, std::vector<std::string>{"KAVRIN_SOCKET=raw"})
      << "a line that does not speak telnet is plain bytes for the transfer too";
  EXPECT_EQ(lines_.connection.handOvers, 1);
  EXPECT_EQ(lines_.connection.takeBacks, 1);
  EXPECT_EQ(runner_.calls[0].io.hangUp.fd, HangupDescriptor()) << "a hang-up goes on to it";
  // Shows that the descriptor compared above is a real one and not two equal -1 values.
  EXPECT_GE(HangupDescriptor(), 0);

  lines_.connection.descriptors = {5, 5, true};
  cell_.RunOnLine(platform::SplitCommandWords("dSZ 2 sz X"), comm_, 9);
  EXPECT_EQ(runner_.calls[1].io.environment, std::vector<std::string>{"KAVRIN_SOCKET=telnet"});

  // With the port closed the hand-over gives -1 for both ends, and RunOnLine then keeps the
  // defaults of ChildIo.
  comm_.CommClose();
  cell_.RunOnLine(platform::SplitCommandWords("dsz"), comm_, 2);
  EXPECT_EQ(runner_.calls[2].io.input, 0) << "no line: the door's own";
  EXPECT_EQ(runner_.calls[2].io.output, 1);
}

}  // namespace
}  // namespace kavrin::comm
