#include "kavrin/spy/sysop_side.h"

#include <gtest/gtest.h>
#include <poll.h>

#include "kavrin/spy/spy_test_support.h"
#include "platform/key_decoder.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_terminal.h"

namespace kavrin::spy {
namespace {

using test::TestSpy;

// Asks without waiting. poll reports a hang-up even when only POLLIN is requested, so a closed
// pipe counts as readable too.
bool Readable(int fd) {
  pollfd watch{fd, POLLIN, 0};
  return ::poll(&watch, 1, 0) > 0;
}

class SysopSideTest : public test::ScratchDirectory {
 public:
  void SetUp() override {
    ScratchDirectory::SetUp();
    ASSERT_EQ(
        server_
            .Listen(
                Path("node1.sock"), [] { return SpyInfo{1, "Door", "Caller", 9, 0, 0}; }, nullptr)
            .outcome,
        ListenOutcome::kListening);
  }

  // The server gets one turn after the connection and another after the attach frame. Take then
  // drains what the attach brought, so a test's next Take starts from its own actions.
  std::unique_ptr<TestSpy> AttachSpy() {
    auto spy = std::make_unique<TestSpy>(Path("node1.sock"));
    side_.KeyReady();
    spy->Attach();
    side_.KeyReady();
    spy->Take();
    return spy;
  }

  platform::Screen screen_;
  testing_fakes::FakeTerminal console_;
  test::PipeKeyboard consoleKeys_;
  SpyServer server_;
  // Comes last because it keeps references to the members above, and so is destroyed before them.
  SysopSide side_{console_, consoleKeys_, server_, &screen_};
};

TEST_F(SysopSideTest, KeysComeFromTheConsoleAndTheSpiesAndSayWhere) {
  std::unique_ptr<TestSpy> spy = AttachSpy();
  consoleKeys_.keys = {'c'};
  spy->Send(kKeysFrame, "\x1b[15~");
  // Both sources hold a key now. The console's is read first, and the spy's five bytes then come
  // out as one F5.
  ASSERT_TRUE(side_.KeyReady());
  EXPECT_EQ(side_.ReadKey(), 'c');
  EXPECT_FALSE(side_.LastKeyFromSpy());
  ASSERT_TRUE(side_.KeyReady());
  EXPECT_EQ(side_.ReadKey(), platform::kKeyF5);
  EXPECT_TRUE(side_.LastKeyFromSpy());
  side_.TellLastSpy("only on the console");
  std::vector<Frame> frames = spy->Take();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), (Frame{kNoteFrame, "only on the console"}));
  EXPECT_FALSE(side_.KeyReady());
}

// Told that a poll of its descriptor found nothing, the sysop's side looks at no socket: a
// spy's key waits for the next look that finds it; keys the console holds still count.
TEST_F(SysopSideTest, APollThatFoundNothingReadsNoSpy) {
  std::unique_ptr<TestSpy> spy = AttachSpy();
  ASSERT_FALSE(Readable(side_.PollDescriptor()));
  spy->Send(kKeysFrame, "s");
  ASSERT_TRUE(Readable(side_.PollDescriptor()));
  EXPECT_FALSE(side_.KeyReadyPolled(false));
  EXPECT_TRUE(side_.KeyReadyPolled(true));
  EXPECT_EQ(side_.ReadKey(), 's');
  consoleKeys_.keys = {'c'};
  EXPECT_TRUE(side_.KeyReadyPolled(false));
}

TEST_F(SysopSideTest, BellsRingOnTheConsoleAndOnEverySpy) {
  std::unique_ptr<TestSpy> spy = AttachSpy();
  screen_.Beep();
  screen_.Beep();
  side_.Draw(screen_);
  EXPECT_EQ(console_.beeps, 2);
  ScreenCells shown;
  int bells = 0;
  for (const Frame& frame : spy->Take()) ASSERT_TRUE(ApplyScreenFrame(frame, shown, bells));
  EXPECT_EQ(bells, 2);
}

TEST_F(SysopSideTest, TheLastSysopGoingIsAnEscOnlyWhileAskedFor) {
  struct Case {
    const char* name;
    bool console;  // a console is there
    bool asked;    // EndWhenAlone is on
    bool esc;
  } cases[] = {
      {"headless, asked", false, true, true},
      {"headless, not asked", false, false, false},
      {"with a console", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.present = c.console;
    std::unique_ptr<TestSpy> spy = AttachSpy();
    side_.EndWhenAlone(c.asked);
    EXPECT_FALSE(side_.KeyReady());
    spy->Close();
    // KeyReady services the spies before it tests for the Esc, so the close is noticed within this
    // one call.
    EXPECT_EQ(side_.KeyReady(), c.esc);
    if (c.esc) {
      EXPECT_EQ(side_.ReadKey(), platform::kKeyEsc);
    }
    // Reading the Esc does not use it up: it stays due while nobody is left, until this switch
    // goes off.
    side_.EndWhenAlone(false);  // the chat is over
    EXPECT_FALSE(side_.KeyReady());
  }
}

TEST_F(SysopSideTest, AConsoleThatHungUpCountsAsGoneAndIsNotWaitedOn) {
  std::unique_ptr<TestSpy> spy = AttachSpy();
  side_.EndWhenAlone(true);
  consoleKeys_.HangUp();
  // The descriptor polled is the spies' one, which passes on the console's hang-up.
  EXPECT_TRUE(Readable(side_.PollDescriptor()));
  EXPECT_FALSE(side_.KeyReady());                  // a spy is still there
  EXPECT_FALSE(Readable(side_.PollDescriptor()));  // no wake-up for ever from the dead console
  spy->Close();
  ASSERT_TRUE(side_.KeyReady());
  EXPECT_EQ(side_.ReadKey(), platform::kKeyEsc);
}

// With no socket listening, polling falls back to the console's own descriptor. KeyReady still
// draws the screen first, which is why draws is above zero.
TEST(SysopSideWithoutSpies, IsTheConsoleAlone) {
  platform::Screen screen;
  testing_fakes::FakeTerminal console;
  test::PipeKeyboard keys;
  SpyServer server;  // not listening
  SysopSide side(console, keys, server, &screen);
  EXPECT_EQ(side.PollDescriptor(), keys.PollDescriptor());
  keys.keys = {platform::kKeyF10};
  ASSERT_TRUE(side.KeyReady());
  EXPECT_EQ(side.ReadKey(), platform::kKeyF10);
  EXPECT_FALSE(side.LastKeyFromSpy());
  EXPECT_GT(console.draws, 0);
}

}  // namespace
}  // namespace kavrin::spy
