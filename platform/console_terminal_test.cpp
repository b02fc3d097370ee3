/*
 * Checks the drawing clock, the console terminal and its keyboard with fakes, a headless console
 * and pseudo-terminals. In the pty tests the slave end plays the sysop's terminal: its device name
 * reaches Open through KAVRIN_CONSOLE, so the console has a descriptor of its own beside the
 * test's. The master end is held open for the whole test, and bytes written to it arrive as typed
 * keys. Settings come from MapEnvironment rather than from the process that runs the tests.
 */
#include "platform/console_terminal.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "platform/system_calls.h"

#include "testing/fake_clock.h"
#include "testing/fake_terminal.h"

namespace platform {
namespace {

TEST(DrawingClock, DrawsTheScreenBeforeEveryWait) {
  testing_fakes::FakeClock clock;
  testing_fakes::FakeTerminal terminal;
  Screen screen;
  DrawingClock drawing(clock, terminal, screen);
  screen.Put(1, 1, 'F', 0x0C);
  drawing.Sleep(std::chrono::milliseconds(989));
  EXPECT_EQ(terminal.draws, 1);
  // A drawn cell has the colour attribute in its high byte and the character in its low byte: 0x0C
  // and 'F' (0x46) make 0x0C46.
  EXPECT_EQ(terminal.drawn[0], 0x0C46);  // the text was on the terminal during the wait
  EXPECT_EQ(clock.sleeps.size(), 1u);
  // The fake time has moved on by the 989 ms slept, so both Sleep and Now reach the wrapped clock.
  EXPECT_EQ(drawing.Now().millisecond, 989);
}

TEST(ConsoleTerminal, HeadlessDrawsNothingAndHasNoKeys) {
  ConsoleTerminal headless(std::string("no terminal"));
  Screen screen;
  EXPECT_FALSE(headless.Present());
  EXPECT_EQ(headless.Descriptor(), -1);
  EXPECT_EQ(headless.InputDescriptor(), -1);
  EXPECT_EQ(headless.HeadlessReason(), "no terminal");
  // These four calls must be harmless without a descriptor, so that callers need not ask Present()
  // before each one.
  headless.Draw(screen);
  headless.HandOver();
  headless.TakeBack(screen);
  headless.Restore();
  TerminalKeyboard keyboard(headless, &screen);
  EXPECT_FALSE(keyboard.KeyReady());
  EXPECT_EQ(keyboard.ReadKey(), 0);
  EXPECT_EQ(keyboard.PollDescriptor(), -1);
  // No Esc is waiting to be settled, so there is no deadline; poll takes -1 as a wait without
  // limit.
  EXPECT_EQ(keyboard.PollTimeoutMs(), -1);
}

TEST(ConsoleTerminal, OpensTheTerminalTheEnvironmentNamesUnlessItIsTheCallersLine) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  UniqueFd sysop(master);
  UniqueFd line(slave);
  // ttyname may reuse its buffer on the next call, so the name is copied before the table is built
  // from it.
  const std::string pty = ::ttyname(slave);
  // clang-format off
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    int callerLine;
    std::string headless;  // the reason, "" when the terminal is used
    // Compared only when the terminal is used; in the headless rows its value has no effect.
    bool utf8;
  } cases[] = {
      {"a pty, UTF-8 locale", {{"KAVRIN_CONSOLE", pty}, {"LANG", "en_GB.UTF-8"}}, -1, "", true},
      {"LC_ALL before LANG", {{"KAVRIN_CONSOLE", pty}, {"LC_ALL", "de_DE.ISO-8859-1"},
                              {"LANG", "de_DE.utf8"}}, -1, "", false},
      {"no locale at all", {{"KAVRIN_CONSOLE", pty}}, -1, "", true},
      {"code page 437 asked for", {{"KAVRIN_CONSOLE", pty}, {"KAVRIN_CONSOLE_CHARSET", "cp437"}},
       -1, "", false},
      {"the caller's line", {{"KAVRIN_CONSOLE", pty}}, slave, pty + ": the caller's line", false},
      {"no terminal", {{"KAVRIN_CONSOLE", "/dev/null"}}, -1, "/dev/null: not a terminal", false},
      {"missing", {{"KAVRIN_CONSOLE", "/nonexistent/tty"}}, -1,
       "/nonexistent/tty: No such file or directory", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ConsoleTerminal> terminal = ConsoleTerminal::Open(c.callerLine,
                                                                      MapEnvironment(c.env));
    EXPECT_EQ(terminal->HeadlessReason(), c.headless);
    EXPECT_EQ(terminal->Present(), c.headless.empty());
    if (terminal->Present()) {
      EXPECT_EQ(terminal->Utf8(), c.utf8);
    }
  }
}

// Told that a poll of its descriptor found nothing, the keyboard reads nothing: a key typed
// meanwhile waits for the next look.
TEST(TerminalKeyboard, ReadsOnlyWhenThePollFoundSomething) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  UniqueFd sysop(master);
  UniqueFd line(slave);
  std::unique_ptr<ConsoleTerminal> terminal = ConsoleTerminal::Open(
      -1, MapEnvironment({{"KAVRIN_CONSOLE", ::ttyname(slave)}}));
  ASSERT_TRUE(terminal->Present());
  TerminalKeyboard keyboard(*terminal);
  // A single byte without a line end becomes readable only because the console has left the
  // terminal in raw mode; with line editing on, the poll below would time out.
  ASSERT_EQ(::write(master, "a", 1), 1);
  pollfd watch{keyboard.PollDescriptor(), POLLIN, 0};
  // The byte has to be there before the next check: otherwise KeyReadyPolled(false) could return
  // false merely because no key had arrived yet.
  ASSERT_EQ(::poll(&watch, 1, 10'000), 1);
  EXPECT_FALSE(keyboard.KeyReadyPolled(false));
  EXPECT_TRUE(keyboard.KeyReadyPolled(true));
  EXPECT_EQ(keyboard.ReadKey(), 'a');
  terminal->Restore();
}

// A drop file may name the sysop's terminal as the caller's line after the console is open: it
// is given back as found, and no key is read from it any more.
TEST(ConsoleTerminal, GivesUpATerminalThatTurnsOutToBeTheCallersLine) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  UniqueFd far(master);
  UniqueFd line(slave);
  termios before{};
  // Taken before Open, which changes the modes; this is the state that must be back at the end.
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  std::unique_ptr<ConsoleTerminal> terminal = ConsoleTerminal::Open(
      -1, MapEnvironment({{"KAVRIN_CONSOLE", ::ttyname(slave)}}));
  ASSERT_TRUE(terminal->Present());

  // A pipe end is a valid descriptor but not this terminal, so the console must stay in use.
  int other[2];
  ASSERT_EQ(::pipe(other), 0);
  EXPECT_FALSE(terminal->LeaveIfCallersLine(other[0])) << "another descriptor keeps it";
  EXPECT_TRUE(terminal->Present());
  ::close(other[0]);
  ::close(other[1]);

  // The console opened the device by name, so its descriptor number differs from slave; the match
  // has to be made on the terminal itself, not on the number.
  EXPECT_TRUE(terminal->LeaveIfCallersLine(slave));
  EXPECT_FALSE(terminal->Present());
  EXPECT_EQ(terminal->InputDescriptor(), -1);
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  // Line editing and echo are in c_lflag, the translation of CR and flow control in c_iflag; raw
  // mode switches such flags off.
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the modes are back for the caller's line";
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

}  // namespace
}  // namespace platform
