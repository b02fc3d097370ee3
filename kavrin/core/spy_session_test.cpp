#include "kavrin/core/spy_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kavrin/core/core_test_support.h"
#include "kavrin/core/sysop_keys.h"
#include "kavrin/spy/spy_place.h"
#include "kavrin/spy/spy_test_support.h"
#include "kavrin/spy/sysop_side.h"
#include "platform/environment.h"
#include "platform/key_decoder.h"

namespace kavrin {
namespace {

using spy::Frame;
using spy::test::TestSpy;

// The core fixture's kit once more, with the console and a spy socket as its sysop's side.
class SpySessionTest : public spy::test::ScratchDirectory {
 public:
  // The session is copied from the fixture, so later changes to core_.kit.session don't reach
  // kit_. Both spies and the environment must be set before OpenSpySocket, which returns at once
  // without the former and finds its directory through the latter.
  void SetUp() override {
    ScratchDirectory::SetUp();
    core_.kit.spies = nullptr;
    kit_.session = core_.kit.session;
    kit_.session.UserName = "John Doe";
    kit_.session.DoorVersion = "1.1";
    kit_.session.EntryTimeLeft = 60;
    kit_.OnCarrierLost = core_.kit.OnCarrierLost;
    kit_.spies = &side_;
    ConnectSysopKeys(kit_);
    kit_.environment = platform::MapEnvironment({{spy::kSpyDirVariable, dir_.string()}});
    OpenSpySocket(kit_);
    ASSERT_TRUE(server_.Listening());
  }

  // The first KeyReady takes up the connection, the second the attach request. The closing Take
  // empties what attaching brought, so a later Take shows only what the test caused.
  std::unique_ptr<TestSpy> AttachSpy() {
    auto spy = std::make_unique<TestSpy>(spy::SocketPath(dir_.string(), 1));
    side_.KeyReady();
    spy->Attach();
    side_.KeyReady();
    spy->Take();
    return spy;
  }

  // The next key the kit reads, handled as DoorInput hands it over.
  void HandleNextKey() {
    ASSERT_TRUE(side_.KeyReady());
    SysopKey(kit_, side_.ReadKey());
  }

  core_test::CoreFixture core_;
  spy::SpyServer server_;
  spy::SysopSide side_{core_.terminal, core_.keyboard, server_, &core_.screen};
  Kit kit_{{.clock = core_.clock,
            .screen = core_.screen,
            .console = core_.console,
            .terminal = side_,
            .keyboard = side_,
            .comm = core_.comm,
            .child = core_.child}};
};

TEST_F(SpySessionTest, AListingShowsTheSessionAsItStandsNow) {
  core_.clock.Set(10, 7, 30);  // seven minutes into the door
  TestSpy listing(spy::SocketPath(dir_.string(), 1));
  side_.KeyReady();
  std::vector<Frame> frames = listing.Take();
  ASSERT_EQ(frames.size(), 1u);
  std::optional<spy::SpyInfo> info = spy::DecodeInfo(frames[0].payload);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->node, 1);
  EXPECT_EQ(info->program, "Nestora 1.1");
  EXPECT_EQ(info->caller, "John Doe");
  // 60 minutes at entry less 7 whole minutes leaves 53; the odd 30 seconds are not charged.
  EXPECT_EQ(info->minutesLeft, 53);
  EXPECT_EQ(kit_.session.TimeLeft, 60);  // looking changes nothing in the session
}

TEST_F(SpySessionTest, F5NeedsTheConsole) {
  struct Case {
    const char* name;
    bool fromSpy;
    size_t shells;
  } cases[] = {
      {"from a spy: a note on its screen, nothing for the caller", true, 0},
      {"from the console: the shell", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestSpy> spy = AttachSpy();
    core_.runner.calls.clear();
    core_.TakeSent();
    if (c.fromSpy) {
      spy->Send(spy::kKeysFrame, "\x1b[15~");
    } else {
      core_.keyboard.Press(platform::kKeyF5);
      // Fed before the key is handled, since HandleNextKey returns only after the caller's Enter
      // has been read.
      core_.line.connection.Feed("\r");  // the caller's Enter after the shell
    }
    HandleNextKey();
    EXPECT_EQ(core_.runner.calls.size(), c.shells);
    std::vector<Frame> frames = spy->Take(c.fromSpy);
    bool noted = !frames.empty() &&
                 frames.back() == Frame{spy::kNoteFrame, std::string(kShellNotOverSpy)};
    EXPECT_EQ(noted, c.fromSpy);
    EXPECT_EQ(core_.TakeSent().empty(), c.fromSpy);
  }
}

TEST_F(SpySessionTest, AChatEndsWhenTheLastSysopGoesAndTheSessionGoesOn) {
  core_.terminal.present = false;  // headless: the spy is the only sysop
  std::unique_ptr<TestSpy> spy = AttachSpy();
  spy->Send(spy::kKeysFrame, "\x1b[21~");
  ASSERT_TRUE(side_.KeyReady());
  int key = side_.ReadKey();
  ASSERT_EQ(key, platform::kKeyF10);
  // The F10 has already been read but not yet handled, so the chat starts with neither console nor
  // spy left, and only the guard's Esc can end it.
  spy->Close();  // detached while the chat runs
  // The caller presses Enter when asked to after the chat.
  core_.line.connection.onSend = [](testing_fakes::FakeConnection& line, std::string_view sent) {
    // The Enter waits for the prompt; fed earlier, it could be taken as chat input.
    if (sent.find("to Continue") != std::string_view::npos) line.Feed("\r");
  };
  EXPECT_EQ(core_.Ends([&] { SysopKey(kit_, key); }), -1);
  EXPECT_TRUE(core_.Sent("Sysop CHAT active at "));
  EXPECT_TRUE(core_.Sent("Sysop CHAT ended at "));
  EXPECT_EQ(kit_.session.InChat, 0);
}

}  // namespace
}  // namespace kavrin
