#include "platform/console_terminal.h"

#include <gtest/gtest.h>

#include <chrono>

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
  EXPECT_EQ(terminal.drawn[0], 0x0C46);  // the text was on the terminal during the wait
  EXPECT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(drawing.Now().millisecond, 989);
}

TEST(ConsoleTerminal, HeadlessDrawsNothingAndHasNoKeys) {
  ConsoleTerminal headless(std::string("no terminal"));
  Screen screen;
  EXPECT_FALSE(headless.Present());
  EXPECT_EQ(headless.Descriptor(), -1);
  EXPECT_EQ(headless.InputDescriptor(), -1);
  EXPECT_EQ(headless.HeadlessReason(), "no terminal");
  headless.Draw(screen);
  headless.HandOver();
  headless.TakeBack(screen);
  headless.Restore();
  TerminalKeyboard keyboard(headless, &screen);
  EXPECT_FALSE(keyboard.KeyReady());
  EXPECT_EQ(keyboard.ReadKey(), 0);
  EXPECT_EQ(keyboard.PollDescriptor(), -1);
  EXPECT_EQ(keyboard.PollTimeoutMs(), -1);
}

}  // namespace
}  // namespace platform
