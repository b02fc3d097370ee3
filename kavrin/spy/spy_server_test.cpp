#include "kavrin/spy/spy_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kavrin/spy/spy_test_support.h"
#include "platform/key_decoder.h"

namespace kavrin::spy {
namespace {

using namespace std::chrono_literals;
using test::TestSpy;

// The two zeros are the running time and the process id, which the server fills in itself as it
// accepts a connection.
SpyInfo Node3() { return {3, "Nestora 1.1", "John Doe", 55, 0, 0}; }

// A socket file with nobody listening on it: what a killed door leaves behind.
void LeaveStaleSocket(const std::string& path) {
  // The descriptor closes on return, but closing a listening Unix socket leaves its file in place.
  // A later connect is then refused, which is what makes Listen unlink the file and bind again.
  platform::UniqueFd fd = platform::ListenUnixSocket(path);
  ASSERT_TRUE(fd);
}

// The members are public because plain functions in a case table reach them through a
// SpyServerTest reference, which protected access would not allow.
class SpyServerTest : public test::ScratchDirectory {
 public:
  void SetUp() override {
    ScratchDirectory::SetUp();
    path_ = Path("node3.sock");
  }

  ListenResult Listen(SpyServer& server) {
    return server.Listen(path_, Node3, [this](const std::string& line) { log_.push_back(line); });
  }

  // A spy connected and attached, its info and first screen taken.
  std::unique_ptr<TestSpy> Attached(SpyServer& server, std::string_view keys = kUtf8Keys) {
    auto spy = std::make_unique<TestSpy>(path_);
    EXPECT_TRUE(spy->Connected());
    // The connection is made as soon as it is queued, before the server accepts it. This first
    // Service accepts it and sends the info; the second takes the attach frame, without which Draw
    // would skip the spy.
    server.Service();
    spy->Attach(keys);
    server.Service();
    server.Draw(screen_, 0);
    std::vector<Frame> frames = spy->Take();
    EXPECT_EQ(frames.size(), 2u);
    return spy;
  }

  std::string path_;
  platform::Screen screen_;
  std::vector<std::string> log_;
  std::chrono::steady_clock::time_point now_{};
};

TEST_F(SpyServerTest, ASpyIsToldWhoIsOnThenShownTheScreenAndItsChanges) {
  SpyServer server(::geteuid(), [this] { return now_; });
  ASSERT_EQ(Listen(server).outcome, ListenOutcome::kListening);
  struct stat st {};
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TestSpy spy(path_);
  ASSERT_TRUE(spy.Connected());
  server.Service();
  std::vector<Frame> frames = spy.Take();
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].type, kInfoFrame);
  std::optional<SpyInfo> info = DecodeInfo(frames[0].payload);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->node, 3);
  EXPECT_EQ(info->caller, "John Doe");
  EXPECT_EQ(info->minutesLeft, 55);
  EXPECT_EQ(info->pid, ::getpid());

  // Before it attaches it is a listing: no screen, and it is no sysop.
  server.Draw(screen_, 0);
  EXPECT_TRUE(spy.Take(false).empty());
  EXPECT_EQ(server.Attached(), 0);

  spy.Attach();
  server.Service();
  EXPECT_EQ(server.Attached(), 1);
  screen_.Put(1, 1, 'H', 0x0F);
  screen_.SetCursor(5, 9);
  server.Draw(screen_, 0);
  ScreenCells shown;
  int bells = 0;
  frames = spy.Take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].type, kScreenFrame);
  ASSERT_TRUE(ApplyScreenFrame(frames[0], shown, bells));
  EXPECT_EQ(shown, Snapshot(screen_));

  // A change soon after a frame waits for the spy's frame interval, its bell with it.
  screen_.Put(23, 80, 0xDB, 0x4E);
  now_ += kSpyFrameInterval / 4;
  server.Draw(screen_, 1);
  EXPECT_TRUE(spy.Take(false).empty());
  EXPECT_EQ(server.MsUntilSettled(), (kSpyFrameInterval * 3 / 4).count());
  now_ += kSpyFrameInterval * 3 / 4;
  server.Draw(screen_, 0);
  frames = spy.Take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].type, kUpdateFrame);
  ASSERT_TRUE(ApplyScreenFrame(frames[0], shown, bells));
  EXPECT_EQ(shown, Snapshot(screen_));
  EXPECT_EQ(bells, 1);

  EXPECT_EQ(server.MsUntilSettled(), -1);

  now_ += kSpyFrameInterval;
  server.Draw(screen_, 0);  // nothing new: nothing sent
  EXPECT_TRUE(spy.Take(false).empty());
}

// One spy more than the node takes is told so, not shut out as a stranger would be.
TEST_F(SpyServerTest, ASpyBeyondTheMostIsToldTheNodesSpiesAreFull) {
  SpyServer server;
  ASSERT_EQ(Listen(server).outcome, ListenOutcome::kListening);
  std::vector<std::unique_ptr<TestSpy>> spies;
  spies.reserve(kMaxSpies);
  for (int i = 0; i < kMaxSpies; ++i) spies.push_back(Attached(server));
  TestSpy late(path_);
  ASSERT_TRUE(late.Connected());
  server.Service();
  std::vector<Frame> frames = late.Take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].type, kEndFrame);
  EXPECT_EQ(frames[0].payload, kSpiesFullText);
  EXPECT_EQ(server.Attached(), kMaxSpies);
}

TEST_F(SpyServerTest, KeysFromASpyAreDecodedAsConsoleKeys) {
  struct Case {
    const char* name;
    std::string_view charset;
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"F10", kUtf8Keys, "\x1b[21~", {platform::kKeyF10}},
      {"arrows and text",
       kUtf8Keys,
       "\x1b[A\x1bOBok",
       {platform::kKeyUp, platform::kKeyDown, 'o', 'k'}},
      {"UTF-8 letters as code page 437", kUtf8Keys, "\xc3\xa9\xc3\xbc", {0x82, 0x81}},
      {"code page 437 as it is", kCp437Keys, "\x82", {0x82}},
      {"Alt-X", kUtf8Keys, "\x1bx", {platform::kKeyAltX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, as a spy's decoder is chosen by its first attach. The path can
    // be used again because the last server removed its file.
    SpyServer server;
    ASSERT_EQ(Listen(server).outcome, ListenOutcome::kListening);
    std::unique_ptr<TestSpy> spy = Attached(server, c.charset);
    spy->Send(kKeysFrame, c.bytes);
    server.Service();
    std::vector<int> read;
    while (server.KeyReady()) {
      SpyKey key = server.ReadKey();
      EXPECT_GT(key.spy, 0);
      read.push_back(key.code);
    }
    EXPECT_EQ(read, c.keys);
  }
}

TEST_F(SpyServerTest, ALoneEscIsAKeyOnceItsTimeHasPassed) {
  SpyServer server(::geteuid(), [this] { return now_; });
  ASSERT_EQ(Listen(server).outcome, ListenOutcome::kListening);
  std::unique_ptr<TestSpy> spy = Attached(server);
  spy->Send(kKeysFrame, "\x1b");
  server.Service();
  // No time has passed on the test's clock, so the Esc could still begin a longer sequence.
  EXPECT_FALSE(server.KeyReady());
  EXPECT_EQ(server.MsUntilSettled(), platform::kKeyTimeoutMs);
  // KeyReady measures the time since the last byte and hands it to the decoder; moving the clock
  // alone would settle nothing.
  now_ += std::chrono::milliseconds(platform::kKeyTimeoutMs);
  ASSERT_TRUE(server.KeyReady());
  EXPECT_EQ(server.ReadKey().code, platform::kKeyEsc);
  EXPECT_EQ(server.MsUntilSettled(), -1);
}

TEST_F(SpyServerTest, KeysBeforeAttachingAndFramesOfNoSpyAreNotTaken) {
  SpyServer server;
  ASSERT_EQ(Listen(server).outcome, ListenOutcome::kListening);
  TestSpy listing(path_);
  server.Service();
  listing.Send(kKeysFrame, "\x1b[21~");
  server.Service();
  EXPECT_FALSE(server.KeyReady());

  TestSpy stranger(path_);
  server.Service();
  stranger.Send('Z', "what is this");
  server.Service();
  // The info frame sent on accepting is still queued ahead of the close, so it has to be read
  // before the end of the stream can show.
  stranger.Take();
  stranger.Take();
  EXPECT_TRUE(stranger.Closed());
}

TEST_F(SpyServerTest, ASpyThatStopsReadingNeverHoldsTheDoorUpAndGetsTheWholeScreenAfter) {
  SpyServer server(::geteuid(), [this] { return now_; });
  ASSERT_EQ(Listen(server).outcome, ListenOutcome::kListening);
  std::unique_ptr<TestSpy> spy = Attached(server);
  // A hundred whole screens changed while the spy reads nothing: far more than the socket
  // holds. Each Draw returns at once (a blocking one would hang this test).
  for (int change = 0; change < 100; ++change) {
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      for (int col = 1; col <= platform::kScreenCols; ++col) {
        screen_.Put(row, col, static_cast<uint8_t>('A' + (change + row + col) % 26), 0x07);
      }
    }
    now_ += kSpyFrameInterval;
    server.Draw(screen_, 0);
  }
  screen_.SetCursor(20, 30);

  // It reads again: what it got holds whole frames, and once it has caught up the next
  // drawing brings it the whole current screen.
  ScreenCells shown;
  int bells = 0;
  std::vector<Frame> frames;
  for (;;) {
    std::vector<Frame> more = spy->Take(false);
    if (more.empty()) {
      now_ += kSpyFrameInterval;
      server.Draw(screen_, 0);  // the door goes on drawing as it waits
      more = spy->Take(false);
      if (more.empty()) break;
    }
    frames.insert(frames.end(), more.begin(), more.end());
  }
  ASSERT_FALSE(frames.empty());
  EXPECT_LT(frames.size(), 100u);  // updates were left out, not queued without end
  for (const Frame& frame : frames) ASSERT_TRUE(ApplyScreenFrame(frame, shown, bells));
  EXPECT_EQ(frames.back().type, kScreenFrame);
  EXPECT_EQ(shown, Snapshot(screen_));
}

TEST_F(SpyServerTest, NotesGoToTheOneSpyAndTheEndToAll) {
  auto server = std::make_unique<SpyServer>();
  ASSERT_EQ(Listen(*server).outcome, ListenOutcome::kListening);
  std::unique_ptr<TestSpy> first = Attached(*server);
  std::unique_ptr<TestSpy> second = Attached(*server);
  EXPECT_EQ(server->Attached(), 2);
  second->Send(kKeysFrame, "x");
  server->Service();
  // The key carries the id of the spy that typed it, which is how the test learns whom to tell.
  SpyKey key = server->ReadKey();
  server->Tell(key.spy, "not here");
  EXPECT_TRUE(first->Take(false).empty());
  EXPECT_EQ(second->Take(), (std::vector<Frame>{{kNoteFrame, "not here"}}));

  first->Close();
  server->Service();
  EXPECT_EQ(server->Attached(), 1);

  server.reset();  // the door ends
  EXPECT_EQ(second->Take(), (std::vector<Frame>{{kEndFrame, std::string(kSessionEnded)}}));
  second->Take();
  EXPECT_TRUE(second->Closed());
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(SpyServerTest, AFileAlreadyThereIsReplacedOnlyWhenItIsADeadDoorsSocket) {
  SpyServer live;
  struct Case {
    const char* name;
    void (*plant)(const std::string& path, SpyServer& other, SpyServerTest& test);
    ListenOutcome outcome;
  } cases[] = {
      {"a socket nobody answers on",
       [](const std::string& path, SpyServer&, SpyServerTest&) { LeaveStaleSocket(path); },
       ListenOutcome::kListening},
      {"a plain file",
       [](const std::string& path, SpyServer&, SpyServerTest&) {
         std::ofstream(path) << "keep me";
       },
       ListenOutcome::kFailed},
      {"a directory",
       [](const std::string& path, SpyServer&, SpyServerTest&) {
         std::filesystem::create_directory(path);
       },
       ListenOutcome::kFailed},
      {"another door's socket",
       [](const std::string&, SpyServer& other, SpyServerTest& test) {
         ASSERT_EQ(test.Listen(other).outcome, ListenOutcome::kListening);
       },
       ListenOutcome::kNodeTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all, since an earlier case may have left a directory here.
    std::filesystem::remove_all(path_);
    c.plant(path_, live, *this);
    struct stat before {};
    ::lstat(path_.c_str(), &before);
    {
      // Destroyed before the checks on the other door below. A server that never got to listen has
      // no listener to close, so its end leaves the other's file alone.
      SpyServer server;
      ListenResult result = Listen(server);
      EXPECT_EQ(result.outcome, c.outcome) << result.message;
      EXPECT_EQ(result.message.empty(), c.outcome == ListenOutcome::kListening);
      if (c.outcome != ListenOutcome::kListening) {
        struct stat after {};
        ASSERT_EQ(::lstat(path_.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);  // left as it was
      }
    }
    if (c.outcome == ListenOutcome::kNodeTaken) {
      TestSpy spy(path_);  // the other door still answers
      EXPECT_TRUE(spy.Connected());
      // The connection Listen made to probe the socket is queued ahead of this spy. Service
      // accepts until the queue is empty, so one call reaches both.
      live.Service();
      EXPECT_EQ(spy.Take().size(), 1u);
    }
    live.Close("");
  }
}

TEST_F(SpyServerTest, TheSocketFileGoesWithTheDoorUnlessAnotherDoorsHasReplacedIt) {
  {
    SpyServer server;
    ASSERT_EQ(Listen(server).outcome, ListenOutcome::kListening);
  }
  EXPECT_FALSE(std::filesystem::exists(path_));

  SpyServer server;
  ASSERT_EQ(Listen(server).outcome, ListenOutcome::kListening);
  std::filesystem::remove(path_);
  // Close compares device and inode with those noted in Listen, not the name alone. The old socket
  // is still open and keeps its inode in use, so the new file has to have another.
  LeaveStaleSocket(path_);  // a later door's, in its place
  server.Close("");
  EXPECT_TRUE(std::filesystem::exists(path_));
}

}  // namespace
}  // namespace kavrin::spy
