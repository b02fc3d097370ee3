#include "kavrin/core/door_input.h"

#include <gtest/gtest.h>

#include <csignal>

#include "kavrin/comm/hangup_signal.h"
#include "kavrin/core/check_time.h"
#include "kavrin/core/core_test_support.h"
#include "platform/key_decoder.h"

namespace kavrin {
namespace {

using core_test::CoreFixture;

struct InputCase {
  const char* name;
  std::string caller;      // bytes the caller has sent
  std::vector<int> local;  // keys the sysop has pressed
  int16_t maxLength;
  bool echo;
  std::string answer;
  std::string sentAfterPrompt;  // what the caller receives, plain terminal
};

TEST(DoorInputTest, KeystrokesAndAnswers) {
  // clang-format off
  const InputCase cases[] = {
      {"max length 1 ends at the first character", "ab", {}, 1, true, "a", "a\r\n"},
      {"enter alone", "\r", {}, 1, true, "", "\r\n"},
      {"a line", "Hello\r", {}, 0, true, "Hello", "Hello\r\n"},
      {"backspace on an empty line does nothing", "\bx\r", {}, 0, true, "x", "x\r\n"},
      {"backspace erases on the caller's screen", "ab\bc\r", {}, 0, true, "ac",
       "ab\b \bc\r\n"},
      {"DEL is text, 128 and above are ignored", "\x7f\x80\xff\r", {}, 0, true, "\x7f",
       "\x7f\r\n"},
      {"echo off shows nothing but still erases", "ab\b\r", {}, 0, false, "a", "\b \b\r\n"},
      {"a local key is taken", "", {'Z', 13}, 0, true, "Z", "Z\r\n"},
      {"both sources in one pass: both count, the caller's first", "c\r", {'s'}, 0, true, "cs",
       "cs\r\n"},
  };
  // clang-format on
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    f.kit.session.AnsiEnabled = 0;
    f.line.connection.Feed(c.caller);
    for (int key : c.local) f.keyboard.Press(key);
    DoorInput(f.kit, {.maxLength = c.maxLength, .echo = c.echo});
    EXPECT_EQ(f.kit.session.LastInput, c.answer);
    EXPECT_EQ(f.TakeSent(), c.sentAfterPrompt);
  }
}

// The prompt in its own colours at its own place with colour codes read; the echo in the echo
// colours just after it, as typed.
TEST(DoorInputTest, PromptAndEchoInTheirOwnColoursAndPlaces) {
  CoreFixture f;
  f.line.connection.Feed("a");
  DoorInput(f.kit, {.maxLength = 1,
                    .echoColour = platform::PcColour::kLightMagenta,
                    .echoBackground = platform::PcColour::kRed,
                    .prompt = "@Go@",
                    .promptColour = platform::PcColour::kBrightWhite,
                    .promptBackground = platform::PcColour::kBlue,
                    .promptRow = 20,
                    .promptColumn = 30});
  // The prompt starts at column 30 and its colour codes take no room, so "Go" fills columns 30 and
  // 31 and the echo is placed at column 32.
  const std::string reset = "\x1b[0m";
  EXPECT_EQ(f.TakeSent(), "\x1b[20;30f\x1b[1;37;44m" + reset + "\x1b[1;36;44mGo" + reset +
                              "\x1b[1;37;44m" + reset + "\x1b[20;32f\x1b[1;35;41ma" + reset +
                              "\r\n");
  EXPECT_EQ(f.kit.session.LastInput, "a");
}

TEST(DoorInputTest, UtfEightCallersLettersCountAsCharacters) {
  CoreFixture f;
  f.kit.session.AnsiEnabled = 0;
  f.kit.comm.SetCallerCharset(comm::CallerCharset::kUtf8);
  std::string typed = "€";  // code page 437 has no euro sign: dropped
  for (int i = 0; i < 20; ++i) typed += "é";
  f.line.connection.Feed(typed);
  DoorInput(f.kit, {.maxLength = 19});
  // Each é arrives as two UTF-8 bytes but is stored as the single byte 0x82, and the length check
  // counts stored bytes. The 19th é therefore fills the answer and the 20th is left out of it.
  EXPECT_EQ(f.kit.session.LastInput, std::string(19, '\x82'));  // a field of 19 holds 19
  std::string echoed;
  for (int i = 0; i < 19; ++i) echoed += "é";
  EXPECT_EQ(f.TakeSent(), echoed + "\r\n");
  EXPECT_EQ(f.LocalRow(1).substr(0, 20), std::string(19, '\x82') + " ");  // the sysop's copy
}

TEST(DoorInputTest, WordWrapAtColumnEightyKeepsTheWholeAnswer) {
  CoreFixture f;
  f.kit.session.AnsiEnabled = 0;
  f.kit.session.CursorRow = 5;
  f.kit.session.CursorCol = 1;
  std::string first(70, 'a');
  std::string typed = first + " bbbbbbbb" + "cc\r";  // the 79th character brings column 80
  f.line.connection.Feed(typed);
  DoorInput(f.kit);
  // The 70 letters, the blank and eight b's make 79 characters. WordWrap then stores the first 71,
  // blank included, and keeps the b's as the current line; FinishAnswer joins the two, so the wrap
  // leaves no trace in the answer.
  EXPECT_EQ(f.kit.session.LastInput, first + " bbbbbbbbcc");
  std::string sent = f.TakeSent();
  // The word is blanked at the end of the first line and typed again on the next.
  EXPECT_NE(sent.find("bbbbbbbb        \r\nbbbbbbbbcc"), std::string::npos) << sent;
  // Row 5 becomes 6 at the wrap and 7 at the line end after Enter.
  EXPECT_EQ(f.kit.session.CursorRow, 7);
}

TEST(DoorInputTest, BackspaceAcrossAWrapTakesTheLineBack) {
  CoreFixture f;
  f.kit.session.AnsiEnabled = 0;
  f.kit.session.CursorRow = 5;
  std::string first(75, 'a');
  // The third backspace empties the wrapped line, so Backspace reloads the stored first line with
  // its trailing blank in the same call. The fourth removes that blank, and the z lands right
  // after the 75 letters.
  f.line.connection.Feed(first + " bbb" + "\b\b\b\b" + "z\r");
  DoorInput(f.kit);
  EXPECT_EQ(f.kit.session.LastInput, first + "z");
}

TEST(DoorInputTest, LongLineWithoutBlanksRunsOnInColumnEighty) {
  CoreFixture f;
  f.kit.session.AnsiEnabled = 0;
  // WordWrap needs a blank to break at; without one it returns early and the text stays in one
  // piece in LastInput.
  f.line.connection.Feed(std::string(100, 'x') + "\r");
  DoorInput(f.kit);
  EXPECT_EQ(f.kit.session.LastInput, std::string(100, 'x'));
  EXPECT_EQ(f.kit.session.CursorCol, 1);
}

TEST(DoorInputTest, TwentyWrapsAreTheMostAndNothingBreaks) {
  CoreFixture f;
  f.kit.session.AnsiEnabled = 0;
  std::string text;
  // The 2000 characters would need about 26 lines of 76, more than the 20 the answer can store.
  // Once those are used WordWrap refuses to break, which keeps it inside the array, and the rest
  // collects in LastInput.
  for (int i = 0; i < 25 * 20; ++i) text += "abc ";
  f.line.connection.Feed(text + "\r");
  DoorInput(f.kit);
  EXPECT_EQ(f.kit.session.LastInput, text);
}

TEST(DoorInputTest, OwnTimeLimitCountsFromTheStartEvenWithKeys) {
  CoreFixture f;
  f.kit.session.LocalMode = 1;  // no line: the fake clock passes time while waiting
  // The second key comes 100 seconds in, so the inactivity count is behind the call's limit.
  f.keyboard.Press({'a', 'b'});
  bool first = true;
  f.kit.OnSysopKey = [&](int) {
    // The jump comes after 'a' has set LastKeyTime, so only 'b', read in the next pass, restarts
    // the inactivity count, at 100 seconds. At 301 seconds the caller has been idle for just 201,
    // and the call's own limit is what ends the wait.
    if (first) f.clock.Advance(std::chrono::seconds(100));
    first = false;
    // False lets DoorInput carry on; true would make it return at once.
    return false;
  };
  DoorInput(f.kit, {.timeLimit = 300});
  EXPECT_EQ(f.kit.session.LastInput, "-1");
  // The limit ends the call only when more than 300 seconds have passed, hence 10:05:01 and not
  // 10:05:00.
  EXPECT_EQ(f.clock.Now().minute, 5);
  EXPECT_EQ(f.clock.Now().second, 1);
}

TEST(DoorInputTest, NegativeLimitCountsAsItsAbsoluteValue) {
  CoreFixture f;
  f.kit.session.LocalMode = 1;
  DoorInput(f.kit, {.timeLimit = -10});
  EXPECT_EQ(f.kit.session.LastInput, "-1");
  EXPECT_EQ(f.clock.Now().second, 11);
}

TEST(DoorInputTest, LimitRunningAcrossMidnightExpiresOnTime) {
  CoreFixture f;
  f.kit.session.LocalMode = 1;
  f.kit.session.DoorStartMinute = 1439;
  // The session's time is set well above what the test uses, so that the call's own limit is what
  // runs out.
  f.kit.session.EntryTimeLeft = 500;
  f.kit.session.TimeLeft = 500;
  f.clock.Set(23, 59, 50);
  EXPECT_EQ(f.Ends([&] { DoorInput(f.kit, {.timeLimit = 20}); }), -1);
  EXPECT_EQ(f.kit.session.LastInput, "-1");
  EXPECT_EQ(f.clock.Now().hour, 0);
  EXPECT_EQ(f.clock.Now().second, 11);  // the 21st second after the call began
}

TEST(DoorInputTest, IdleCallerIsTimedOutAfterThreeHundredSeconds) {
  CoreFixture f;
  f.kit.session.LocalMode = 1;
  f.kit.session.BaudRate = "LOCAL";
  // No time limit is given, so the end comes from the session's inactivity check as ProgramEnd
  // with code 0, not as a return with "-1".
  EXPECT_EQ(f.Ends([&] { DoorInput(f.kit, {.maxLength = 1}); }), 0);
  // Timed out at 10:05:01, then the message stays 3 seconds.
  EXPECT_EQ(f.clock.Now().minute, 5);
  EXPECT_EQ(f.clock.Now().second, 3);
}

TEST(DoorInputTest, StatusLineAtEachThirtySecondMark) {
  CoreFixture f;
  f.kit.session.LocalMode = 1;
  f.kit.session.EntryTimeLeft = 60;
  // Starting one second past the mark keeps the first pass from drawing the status line, as
  // 10:00:00 is itself a half-minute mark.
  f.clock.Set(10, 0, 1);
  DoorInput(f.kit, {.timeLimit = 100});
  // 101 seconds passed: TimeLeft was recomputed at 10:00:30, 10:01:00 and 10:01:30.
  EXPECT_EQ(f.kit.session.TimeLeft, 59);
  EXPECT_EQ(f.LocalRow(24).substr(0, 2), "1 ");
}

TEST(DoorInputTest, LocalKeysGoToTheSysopAndCallerKeysDoNot) {
  CoreFixture f;
  std::vector<int> seen;
  f.kit.OnSysopKey = [&](int key) {
    seen.push_back(key);
    return key == 27;
  };
  f.line.connection.Feed("\x1b");
  f.keyboard.Press({platform::kKeyF10, 'q', 27});
  DoorInput(f.kit);
  // The caller's escape, also code 27, is missing here because only local keys are handed to
  // OnSysopKey. The 'q' is both typed into the answer and handed over.
  EXPECT_EQ(seen, (std::vector<int>{platform::kKeyF10, 'q', 27}));
  EXPECT_EQ(f.kit.session.LastInput, "q");
}

// A key that ends one input leaves the other side's key of the same pass for the next.
TEST(DoorInputTest, AKeyThatEndsTheInputLosesNoOtherKey) {
  struct Case {
    const char* name;
    std::string caller;
    std::vector<int> local;
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {"the caller's Enter and the sysop's key", "\r", {'c'}, {"", "c"}},
      {"the caller's key fills the answer", "d", {'r'}, {"d", "r"}},
      {"the sysop's Enter", "", {13, 'x'}, {"", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    f.kit.session.AnsiEnabled = 0;
    f.line.connection.Feed(c.caller);
    for (int key : c.local) f.keyboard.Press(key);
    for (const std::string& expected : c.answers) {
      DoorInput(f.kit, {.maxLength = 1});
      EXPECT_EQ(f.kit.session.LastInput, expected);
    }
  }
}

// After a failed transfer: what the receiver still sends is dropped until the line has been
// quiet for a second, ten seconds at most; a key that comes after is the caller's.
TEST(DropInputUntilQuietTest, QuietForASecondOrTenSecondsInAll) {
  struct Case {
    const char* name;
    std::vector<int> arrivalsMs;
    long endsAtMs;
  };
  std::vector<int> everyHalfSecond;
  for (int ms = 0; ms < 20000; ms += 500) everyHalfSecond.push_back(ms);
  const Case cases[] = {
      {"a quiet line", {}, 1000},
      {"the receiver's last bytes", {0, 300, 900, 1800}, 2800},
      {"a receiver that never stops", everyHalfSecond, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    for (int ms : c.arrivalsMs) {
      f.clock.Schedule(std::chrono::milliseconds(ms), [&f] { f.line.connection.Feed("\x18\x18"); });
    }
    DropInputUntilQuiet(f.kit, 1000, 10000);
    EXPECT_EQ(f.clock.Elapsed(), c.endsAtMs);
    EXPECT_EQ(f.kit.comm.CommCharReady(), 0);
  }
  CoreFixture f;
  f.line.connection.Feed("d");
  f.clock.Schedule(std::chrono::milliseconds(1500), [&f] { f.line.connection.Feed("c"); });
  DropInputUntilQuiet(f.kit, 1000, 10000);
  DoorInput(f.kit, {.maxLength = 1});
  EXPECT_EQ(f.kit.session.LastInput, "c");
}

TEST(DoorInputTest, CarrierLossEndsTheWait) {
  CoreFixture f;
  f.line.connection.DropCarrier();
  // 99 is the code thrown by the fixture's OnCarrierLost, which shows that the loss reached that
  // handler.
  EXPECT_EQ(f.Ends([&] { DoorInput(f.kit, {.maxLength = 1}); }), 99);
}

TEST(DoorInputTest, HangupSignalEndsASessionWithoutAPort) {
  CoreFixture f;
  f.kit.session.LocalMode = 1;
  // The watch must be in place before the signal is raised, because the default action of SIGTERM
  // would end the test process.
  comm::WatchHangupSignals();
  std::raise(SIGTERM);
  EXPECT_EQ(f.Ends([&] { DoorInput(f.kit, {.maxLength = 1}); }), 0);
  // HangupSignalled takes no kit, so the signal is remembered outside the fixture and would
  // otherwise end the next local session too.
  comm::ForgetHangupSignal();
  EXPECT_EQ(f.clock.sleeps.size(), 0u);  // at once, not after a wait
}

TEST(DoorInputTest, SkipInputNewLineEndsWithoutALineEndOnce) {
  CoreFixture f;
  f.kit.session.AnsiEnabled = 0;
  f.kit.session.SkipInputNewLine = 1;
  f.line.connection.Feed("y");
  DoorInput(f.kit, {.maxLength = 1});
  EXPECT_EQ(f.TakeSent(), "y");
  // FinishAnswer clears the flag as it uses it, so the next answer gets its line end again.
  EXPECT_EQ(f.kit.session.SkipInputNewLine, 0);
}

}  // namespace
}  // namespace kavrin
