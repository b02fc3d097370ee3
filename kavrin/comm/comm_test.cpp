/*
 * Drives Comm over a fake line and, where time matters, a fake clock, so waits of minutes pass at
 * once and can be checked to the millisecond. A test opens the port, changes the fake connection
 * (its room, its carrier, the bytes fed) and looks at what was sent, returned or raised. A loss
 * shows in two ways that are checked apart: the carrier test's return value, and the event, which
 * must be switched on to be raised and is used up by Take. The signal test also works on hang-up
 * state kept outside the Comm, and clears it after each round.
 */
#include "kavrin/comm/comm.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kavrin/comm/hangup_signal.h"
#include "testing/fake_clock.h"
#include "testing/fake_line.h"

namespace kavrin::comm {
namespace {

// A remote session as DoorStart leaves it: port open with the door's arguments, event on.
class CommTest : public ::testing::Test {
 protected:
  void OpenRemote(bool fossil = false) {
    // A value CommOpen does not return, so a later check of status_ shows the open's own answer.
    status_ = 5;  // ComIrq in direct mode
    status_ = comm_.CommOpen(2, {.fossil = fossil});
    comm_.carrierEvent().On();
  }

  testing_fakes::FakeLineProvider lines_;
  // The one connection behind each open of this provider, so its counts and sent text run on
  // across a close and a reopen.
  testing_fakes::FakeConnection& caller_ = lines_.connection;
  Comm comm_{lines_};
  int16_t status_ = 0;
};

TEST_F(CommTest, OpenPassesTheDoorsSettingsAndReportsTheFossilAnswer) {
  OpenRemote(false);
  ASSERT_EQ(lines_.opens.size(), 1u);
  EXPECT_FALSE(lines_.opens[0].fossil);
  EXPECT_EQ(lines_.opens[0].settings.port, 2);
  EXPECT_EQ(lines_.opens[0].settings.flowControl, 3);
  EXPECT_EQ(lines_.opens[0].settings.speed, 0);
  EXPECT_EQ(status_, 0) << "direct mode answers 0: the word says nothing there";
  EXPECT_TRUE(comm_.IsOpen());

  OpenRemote(true);
  EXPECT_EQ(caller_.closes, 1) << "an open port is closed before it is opened again";
  EXPECT_TRUE(lines_.opens[1].fossil);
  EXPECT_EQ(status_, FossilSignature);

  // A failed FOSSIL open has closed the earlier port and leaves none open, where a failed direct
  // open would count as open without carrier.
  lines_.fossilUsable = false;
  OpenRemote(true);
  EXPECT_NE(status_, FossilSignature);
  EXPECT_FALSE(comm_.IsOpen());
  EXPECT_EQ(comm_.OpenError(), "standard input is not open");
}

TEST_F(CommTest, ReceivedBytesAreBufferedAndReadOneByOne) {
  OpenRemote();
  EXPECT_EQ(comm_.CommCharReady(), 0);
  EXPECT_EQ(comm_.CommReadChar(), 0) << "nothing waits: 0 at once";
  // The high byte must come back as 255 and not as a negative number, which would be taken for no
  // byte. The b is fed separately because it is a hex digit and would be read as part of the
  // escape.
  caller_.Feed("a\xFF");
  caller_.Feed("b");
  EXPECT_EQ(comm_.CommCharReady(), 1);
  EXPECT_EQ(comm_.CommReadChar(), 'a');
  EXPECT_EQ(comm_.CommReadChar(), 255);
  EXPECT_EQ(comm_.CommReadChar(), 'b');
  EXPECT_EQ(comm_.CommCharReady(), 0);

  // The look takes the first text into the line's buffer while the second still waits on the
  // connection, so the flush has to clear both places.
  caller_.Feed("junk");
  comm_.CommCharReady();  // into the buffer
  caller_.Feed("more");
  comm_.CommFlushInput();
  EXPECT_EQ(comm_.CommCharReady(), 0);
  EXPECT_FALSE(comm_.carrierEvent().Raised());
}

TEST_F(CommTest, CarrierLossWhileCheckingForBytesRaisesTheEvent) {
  OpenRemote();
  // A byte is waiting when the carrier goes, yet 0 is expected: the carrier is tested before the
  // input.
  caller_.Feed("x");
  caller_.DropCarrier();
  EXPECT_EQ(comm_.CommCharReady(), 0);
  EXPECT_TRUE(comm_.carrierEvent().Take());
  EXPECT_FALSE(comm_.carrierEvent().Take()) << "one raise, one answer";
  EXPECT_NE(comm_.CommCarrierLost(), 0);
  EXPECT_FALSE(comm_.carrierEvent().Raised()) << "the carrier test itself raises nothing";
}

TEST_F(CommTest, CarrierLossWhileSendingStopsTheTextAndRaisesTheEvent) {
  OpenRemote();
  comm_.CommSendString("Hello");
  EXPECT_EQ(caller_.sent, "Hello");
  // Three more bytes get through, the blank, t and h, and then the send fails. The next send finds
  // the carrier gone beforehand, so it adds nothing but raises the event anew.
  caller_.dropAfter = 3;
  comm_.CommSendString(" there");
  EXPECT_EQ(caller_.sent, "Hello th");
  EXPECT_TRUE(comm_.carrierEvent().Take());
  comm_.CommSendString("again");
  EXPECT_EQ(caller_.sent, "Hello th");
  EXPECT_TRUE(comm_.carrierEvent().Take());
}

// A caller whose program stops reading: what is sent waits on the line, measured on the
// watching clock, with the watch running once a second meanwhile. A line that takes no byte
// for the stall time is a lost carrier from then on; any byte taken starts the time anew.
TEST_F(CommTest, SendsWaitForACallerWhoStopsReadingUpToTheStallTime) {
  struct Grant {
    int second;  // seconds after the send began
    long bytes;  // the caller takes this many more (-1: reads on as before)
  };
  struct Case {
    const char* name;
    std::vector<Grant> grants;
    // Clock time at which the send returns. Grants at 59, 118 and 177 seconds are each 59 apart,
    // so the limit is not reached. Two bytes taken at 50 seconds move the limit from 60 to 50 + 60
    // = 110 seconds, which is 110000 ms.
    long endsAtMs;
    std::string sent;
    bool lost;
  };
  // clang-format off
  const Case cases[] = {
      {"reads again within the stall time", {{30, -1}}, 30000, "Hello", false},
      {"a byte every 59 seconds keeps the line", {{59, 1}, {118, 1}, {177, -1}}, 177000, "Hello",
       false},
      {"no byte for 60 seconds", {}, 60000, "", true},
      {"the time counts from the last byte taken", {{50, 2}}, 110000, "He", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_fakes::FakeLineProvider lines;
    Comm comm(lines);
    testing_fakes::FakeClock clock;
    int watched = 0;
    comm.WatchSends(clock, [&] { ++watched; });
    comm.CommOpen(1);
    comm.carrierEvent().On();
    // The line takes nothing from here on but what the grants allow; they come due as the send
    // sleeps on this clock.
    lines.connection.room = 0;
    for (const Grant& g : c.grants) {
      clock.Schedule(std::chrono::seconds(g.second),
                     [&lines, g] { lines.connection.room = g.bytes; });
    }
    comm.CommSendString("Hello");
    EXPECT_EQ(clock.Elapsed(), c.endsAtMs);
    EXPECT_EQ(lines.connection.sent, c.sent);
    // The watch first runs at second 0 and then as each new second begins, but not in the second
    // where the send ends, because the sending or the stall check comes before it. An end at 30000
    // ms therefore gives seconds 0 to 29, which is 30 runs.
    EXPECT_EQ(watched, static_cast<int>(c.endsAtMs / 1000)) << "once in each second waited";
    EXPECT_EQ(comm.carrierEvent().Take(), c.lost);
    EXPECT_EQ(comm.CommCarrierLost() != 0, c.lost);
    if (c.lost) {
      // The line would now take everything, so only the remembered stall can hold the text back.
      lines.connection.room = -1;
      comm.CommSendString("later");
      EXPECT_EQ(lines.connection.sent, c.sent) << "a caller given up gets nothing more";
      EXPECT_EQ(clock.Elapsed(), c.endsAtMs) << "and is not waited for again";
      EXPECT_TRUE(comm.carrierEvent().Take());
    }
  }
}

// Bytes that wait with no send waiting for them (telnet's answers to a caller's requests, text
// queued): the same stall rule holds, checked whenever the kit looks at the line.
TEST_F(CommTest, BytesLeftWaitingCountTowardsTheStallTimeToo) {
  struct Case {
    const char* name;
    int takesAtSecond;  // the caller takes one byte then (-1: never)
    int looksAtSecond;
    bool lost;
    int idleBefore = 0;  // seconds the line stood idle after a text it took whole
  };
  const Case cases[] = {
      {"59 seconds without a byte", -1, 59, false},
      {"60 seconds without a byte", -1, 60, true},
      {"a byte taken starts the time anew", 30, 89, false},
      {"and counts from there", 30, 90, true},
      {"an idle line before the bytes wait does not count", -1, 59, false, 600},
      {"the time counts from when they began to wait", -1, 60, true, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_fakes::FakeLineProvider lines;
    Comm comm(lines);
    testing_fakes::FakeClock clock;
    comm.WatchSends(clock, nullptr);
    comm.CommOpen(1);
    comm.carrierEvent().On();
    // Text taken whole leaves no timing running. The 600 idle seconds must therefore not be added
    // to the wait: a look 59 seconds after the queueing still finds the carrier.
    if (c.idleBefore > 0) {
      comm.CommSendString("taken");
      clock.Advance(std::chrono::seconds(c.idleBefore));
    }
    lines.connection.room = 0;
    // Queueing returns at once with all five bytes unsent, and the stall time begins here,
    // although no send is waiting for them.
    comm.CommQueueString("Hello");
    EXPECT_EQ(comm.CommCarrierLost(), 0);
    if (c.takesAtSecond >= 0) {
      clock.Advance(std::chrono::seconds(c.takesAtSecond));
      lines.connection.room = 1;
      // Asking for input also pushes out waiting bytes, so this call is what sends the H. It
      // restarts the stall time at second 30: a look at 89 is 59 seconds later and finds the
      // carrier, one at 90 is 60 later and does not.
      EXPECT_EQ(comm.CommCharReady(), 0);
      EXPECT_EQ(lines.connection.sent, "H");
    }
    // The look is given in seconds since the queueing, so time already passed is taken off: 90 -
    // 30 leaves 60 to advance. The -1 of a caller who never takes a byte counts as 0.
    clock.Advance(std::chrono::seconds(c.looksAtSecond - std::max(c.takesAtSecond, 0)));
    EXPECT_EQ(comm.CommCarrierLost() != 0, c.lost);
  }
}

TEST_F(CommTest, QueuedTextWaitsUntilTheSendIsFinished) {
  OpenRemote();
  testing_fakes::FakeClock clock;
  comm_.WatchSends(clock, nullptr);
  // Room for three bytes leaves two of the first text waiting. The second text queues behind them,
  // so eight bytes remain for CommFinishSending, and their order must hold.
  caller_.room = 3;
  comm_.CommQueueString("Hello");
  comm_.CommQueueString(" there");
  EXPECT_EQ(caller_.sent, "Hel") << "what the line takes goes at once";
  EXPECT_EQ(clock.Elapsed(), 0) << "nothing waits";
  // No grant comes before this one, so the finishing send must sleep through five seconds of the
  // fake clock and end exactly then.
  clock.Schedule(std::chrono::seconds(5), [this] { caller_.room = -1; });
  comm_.CommFinishSending();
  EXPECT_EQ(caller_.sent, "Hello there");
  EXPECT_EQ(clock.Elapsed(), 5000);
  EXPECT_FALSE(comm_.carrierEvent().Raised());
}

TEST_F(CommTest, EventSwitchedOffRaisesNothingButTheCarrierTestStillSeesTheLoss) {
  OpenRemote();
  comm_.carrierEvent().Off();
  caller_.DropCarrier();
  EXPECT_EQ(comm_.CommCharReady(), 0);
  comm_.CommSendString("x");
  EXPECT_FALSE(comm_.carrierEvent().Raised());
  EXPECT_NE(comm_.CommCarrierLost(), 0);
  comm_.carrierEvent().On();
  EXPECT_FALSE(comm_.carrierEvent().Take()) << "a raise while off is not kept";
  // The raise was lost but the loss was not: the carrier is looked at afresh on each call, so the
  // first one after On raises the event.
  comm_.CommCharReady();
  EXPECT_TRUE(comm_.carrierEvent().Take());
}

TEST_F(CommTest, ReopenOfAnIdleCallersPortKeepsTheCallerConnected) {
  // CheckTime: event off, close, open as DoorStart did, carrier test, event on.
  OpenRemote();
  comm_.carrierEvent().Off();
  // Closing releases the port without hanging up, so the second open meets the same caller, still
  // connected. The one close counted at the end is this one.
  comm_.CommClose();
  EXPECT_EQ(comm_.CommCarrierLost(), 0) << "no port open";
  comm_.CommOpen(2);
  EXPECT_EQ(comm_.CommCarrierLost(), 0);
  comm_.carrierEvent().On();
  caller_.Feed("k");
  EXPECT_EQ(comm_.CommReadChar(), 'k');
  comm_.CommSendString("ok");
  EXPECT_EQ(caller_.sent, "ok");
  EXPECT_EQ(caller_.closes, 1);
  EXPECT_EQ(lines_.opens.size(), 2u);
}

TEST_F(CommTest, WithoutAnOpenPortEveryOperationIsQuiet) {
  // The event is switched on although no port was opened, so that a wrongly raised one would show.
  comm_.carrierEvent().On();
  comm_.CommClose();
  comm_.CommFlushInput();
  caller_.Feed("x");
  EXPECT_EQ(comm_.CommCharReady(), 0);
  EXPECT_EQ(comm_.CommReadChar(), 0);
  EXPECT_EQ(comm_.CommCarrierLost(), 0);
  comm_.CommSendString("hidden");
  EXPECT_EQ(caller_.sent, "");
  EXPECT_FALSE(comm_.carrierEvent().Raised());
  EXPECT_EQ(caller_.closes, 0);
}

TEST_F(CommTest, DeviceThatCannotBeOpenedIsAPortWithoutCarrier) {
  // The open leaves a port with no line behind it. Each call below must find the loss before it
  // would use the line.
  lines_.directUsable = false;
  OpenRemote();
  EXPECT_TRUE(comm_.IsOpen());
  EXPECT_NE(comm_.CommCarrierLost(), 0);
  EXPECT_EQ(comm_.CommCharReady(), 0);
  EXPECT_TRUE(comm_.carrierEvent().Take());
  EXPECT_NE(comm_.OpenError().find("/dev/ttyS0"), std::string::npos);
  comm_.CommSendString("x");
  EXPECT_TRUE(comm_.carrierEvent().Take());
}

TEST_F(CommTest, HangupTerminationInterruptAndQuitCountAsLossOfCarrier) {
  for (int signo : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(signo);
    OpenRemote();
    // Shows that the round starts with a carrier, so the loss seen after the signal comes from the
    // signal.
    EXPECT_EQ(comm_.CommCarrierLost(), 0);
    raise(signo);  // taken: the test goes on
    EXPECT_NE(comm_.CommCarrierLost(), 0);
    EXPECT_EQ(comm_.CommCharReady(), 0);
    EXPECT_TRUE(comm_.carrierEvent().Take());
    comm_.CommSendString("bye");
    EXPECT_TRUE(comm_.carrierEvent().Take());
    EXPECT_EQ(caller_.sent, "");
    // With no keyboard and no time limit this would sleep on if the loss were not noticed before
    // the poll.
    EXPECT_TRUE(comm_.WaitForInput(-1, -1).line) << "a wait ends at once";
    // The transfer program's wait watches the descriptor and passes the signal on.
    EXPECT_EQ(HangupSignalNumber(), signo);
    // A time limit of 0 makes poll a mere look, so the result tells whether the descriptor is
    // readable at this moment.
    pollfd hangUp{HangupDescriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&hangUp, 1, 0), 1);
    EXPECT_EQ(poll(&hangUp, 1, 0), 1) << "it stays readable";
    // Clears the signal so that the next round's open is not taken for a lost carrier from the
    // start.
    ForgetHangupSignal();
    EXPECT_EQ(HangupSignalNumber(), 0);
    EXPECT_EQ(poll(&hangUp, 1, 0), 0);
  }
}

TEST_F(CommTest, AWriteToALineWhoseReaderIsGoneFailsInsteadOfEndingTheProgram) {
  OpenRemote();  // from here on SIGPIPE is ignored
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // With the only reading end closed, a write raises SIGPIPE, whose default action ends the
  // process. With the signal ignored, the write returns -1 and sets EPIPE, which the line can
  // treat as an ordinary failure.
  close(pipeEnds[0]);
  EXPECT_EQ(write(pipeEnds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(pipeEnds[1]);
}

}  // namespace
}  // namespace kavrin::comm
