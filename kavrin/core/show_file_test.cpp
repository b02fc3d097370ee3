#include "kavrin/core/show_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "kavrin/core/core_test_support.h"
#include "testing/non_regular_files.h"
#include "testing/scratch_dir.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using core_test::CoreFixture;

class ShowFileTest : public ::testing::Test {
 protected:
  std::string Make(size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>('A' + i % 26);
    std::ofstream(dir_ / "TITLE.ANS", std::ios::binary) << bytes;
    return bytes;
  }
  std::string Name() const { return "  " + (dir_ / "title.ans").string() + " "; }

  CoreFixture f_;
  testing_fakes::ScratchDir scratch_{"show_file_"};
  fs::path dir_ = scratch_.path();
};

TEST_F(ShowFileTest, WholeFilesReachTheCaller) {
  for (size_t size : {0u, 44u, 256u, 300u, 1000u}) {
    SCOPED_TRACE(size);
    std::string bytes = Make(size);
    std::string name = Name();
    EXPECT_TRUE(ShowFile(f_.kit, name));
    EXPECT_EQ(f_.TakeSent(), bytes);
    EXPECT_EQ(f_.screen.WindowBottom(), 23);
  }
}

TEST_F(ShowFileTest, CallerStopsBeforeTheNextBlock) {
  for (const char* key : {"x", "X", "q", " "}) {
    SCOPED_TRACE(key);
    std::string bytes = Make(600);
    f_.line.connection.Feed(std::string("a") + key);
    std::string name = Name();
    ShowFile(f_.kit, name);
    // "a" is read and thrown away before block 1, the stop key before block 2.
    EXPECT_EQ(f_.TakeSent(), bytes.substr(0, 256));
  }
}

TEST_F(ShowFileTest, KeyTypedDuringTheLastBlockIsLeftForTheDoor) {
  // The display ends with its last block: no abort test follows it, so a key that came
  // while the last block went out is not read and thrown away.
  for (size_t size : {256u, 512u}) {
    SCOPED_TRACE(size);
    std::string bytes = Make(size);
    size_t blocks = 0;
    f_.line.connection.onSend = [&](testing_fakes::FakeConnection& c, std::string_view) {
      if (++blocks == size / kShowFileBlock) {
        c.Feed("D");
        f_.keyboard.Press('k');
      }
    };
    std::string name = Name();
    ShowFile(f_.kit, name);
    f_.line.connection.onSend = nullptr;
    EXPECT_EQ(f_.TakeSent(), bytes);
    EXPECT_EQ(f_.kit.comm.CommReadChar(), 'D');
    EXPECT_EQ(f_.keyboard.keys.size(), 1u);
    f_.keyboard.keys.clear();
  }
}

TEST_F(ShowFileTest, CarrierLostDuringTheDisplayEndsTheSession) {
  Make(1000);
  f_.line.connection.dropAfter = 300;  // the caller hangs up inside the second block
  std::string name = Name();
  EXPECT_EQ(f_.Ends([&] { ShowFile(f_.kit, name); }), 99);
  EXPECT_EQ(f_.carrierLosses, 1);
  EXPECT_EQ(f_.line.connection.sent.size(), 300u);
}

TEST_F(ShowFileTest, LocalKeyStopsItAndLocalSessionSendsNothing) {
  Make(600);
  f_.kit.session.LocalMode = 1;
  f_.line.connection.Feed("x");
  f_.keyboard.Press('k');
  std::string name = Name();
  ShowFile(f_.kit, name);
  EXPECT_EQ(f_.TakeSent(), "");
  EXPECT_TRUE(f_.keyboard.keys.empty());
}

// Before each block the local keys are asked through the line's look, which also watched their
// descriptor; a line that cannot watch it leaves them to be asked on their own.
TEST_F(ShowFileTest, LocalKeysAreTestedInTheLinesLook) {
  struct Case {
    const char* name;
    std::optional<bool> readable;  // what the line's look found on the keys' descriptor
    size_t sent;                   // of 600 bytes
    int polled, asked;             // KeyReadyPolled, KeyReady (ReadLocalKey asks it once)
  };
  const Case cases[] = {{"found nothing", false, 600, 3, 0},
                        {"found the key", true, 0, 1, 1},
                        {"not watched", std::nullopt, 0, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(600);
    f_.keyboard.descriptor = 50;
    f_.keyboard.keys = {'k'};
    f_.keyboard.polledChecks = f_.keyboard.readyChecks = 0;
    f_.line.connection.alsoReadable = c.readable;
    std::string name = Name();
    ShowFile(f_.kit, name);
    EXPECT_EQ(f_.TakeSent().size(), c.sent);
    EXPECT_EQ(f_.keyboard.polledChecks, c.polled);
    EXPECT_EQ(f_.keyboard.readyChecks, c.asked);
    EXPECT_EQ(f_.keyboard.keys.empty(), c.sent == 0);  // the key that stopped it is read
  }
}

TEST_F(ShowFileTest, LocalCopyGoesThroughTheConsole) {
  std::ofstream(dir_ / "TITLE.ANS", std::ios::binary) << "\x1b[2;5H\x1b[1;33mHi";
  std::string name = Name();
  ShowFile(f_.kit, name);
  EXPECT_EQ(f_.screen.At(2, 5).ch, 'H');
  EXPECT_EQ(f_.screen.At(2, 5).attr, 0x0E);
}

TEST_F(ShowFileTest, MissingFileIsReportedAndWaitedOn) {
  f_.kit.session.AnsiEnabled = 0;
  std::string name = (dir_ / "NONE.ANS").string();
  EXPECT_FALSE(ShowFile(f_.kit, name));
  EXPECT_EQ(f_.TakeSent(), "\r\n" + std::string(32, ' ').substr(0, 0) + "File not found!\x07\r\n");
  EXPECT_EQ(f_.clock.Now().second, 1);  // 2 x 18 ticks is 1.98 seconds
}

// A screen that is a FIFO was waited on for ever, /dev/zero sent for ever: what is no regular
// file is shown as a missing one, at once.
TEST_F(ShowFileTest, WhatIsNoFileIsAMissingOne) {
  f_.kit.session.AnsiEnabled = 0;
  for (const testing_fakes::NonRegularFile& thing :
       testing_fakes::MakeNonRegularFiles(dir_, "TITLE.ANS")) {
    SCOPED_TRACE(thing.what);
    std::string name = thing.path;
    testing_fakes::OneSecondAtMost deadline;
    EXPECT_FALSE(ShowFile(f_.kit, name));
    EXPECT_EQ(f_.TakeSent(), "\r\nFile not found!\x07\r\n");
  }
}

// A paused show: each case's keys answer the pauses in turn; the caller gets the pages, each
// pause's question and its wipe, and nothing after a stop.
TEST_F(ShowFileTest, PausesAfterEachPage) {
  const std::string ansiWipe = "\r\x1b[K";
  const std::string plainWipe = "\r" + std::string(kMorePrompt.size(), ' ') + "\r";
  auto lines = [](int from, int to) {
    std::string text;
    for (int n = from; n <= to; ++n) text += "line " + std::to_string(n) + "\r\n";
    return text;
  };
  const std::string asked = std::string(kMorePrompt) + ansiWipe;
  struct Case {
    int lines;
    std::string answers;
    bool ansi;
    std::string shown;
  } cases[] = {
      {50, "\r ", true, lines(1, 22) + asked + lines(23, 44) + asked + lines(45, 50)},
      {50, "yY", false,
       lines(1, 22) + std::string(kMorePrompt) + plainWipe + lines(23, 44) +
           std::string(kMorePrompt) + plainWipe + lines(45, 50)},
      {50, "N", true, lines(1, 22) + asked},
      {50, "x", true, lines(1, 22) + asked},
      {70, "=", true, lines(1, 22) + asked + lines(23, 70)},
      {22, "", true, lines(1, 22)},  // the last page asks nothing
      {23, "\r", true, lines(1, 22) + asked + lines(23, 23)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers + " of " + std::to_string(c.lines));
    std::ofstream(dir_ / "TITLE.ANS", std::ios::binary) << lines(1, c.lines);
    f_.kit.session.AnsiEnabled = c.ansi ? -1 : 0;
    size_t answered = 0;
    f_.line.connection.onSend = [&](testing_fakes::FakeConnection& line, std::string_view now) {
      if (now == kMorePrompt && answered < c.answers.size())
        line.Feed(c.answers.substr(answered++, 1));
    };
    std::string name = Name();
    EXPECT_TRUE(ShowFile(f_.kit, name, {.pageLines = kPageLines}));
    f_.line.connection.onSend = nullptr;
    EXPECT_EQ(f_.TakeSent(), c.shown);
    EXPECT_EQ(answered, c.answers.size());
  }
}

TEST(PressEnterTest, AnsiPromptOnRowTwentyThreeIsRemovedAgain) {
  CoreFixture f;
  f.kit.session.CursorRow = 23;
  f.kit.session.CursorCol = 7;
  f.line.connection.Feed("\r");
  PressEnter(f.kit);
  std::string sent = f.TakeSent();
  EXPECT_EQ(sent.substr(0, 2), "\r\n");  // row 23 scrolls one line first
  EXPECT_NE(sent.find("\x1b[23;26f"), std::string::npos);
  EXPECT_NE(sent.find("ENTER"), std::string::npos);
  EXPECT_EQ(f.kit.session.CursorRow, 23);
  EXPECT_EQ(f.kit.session.CursorCol, 1);
  EXPECT_EQ(f.kit.session.LastInput, "");
  EXPECT_EQ(f.kit.session.SkipInputNewLine, 0);
}

TEST(PressEnterTest, PlainCallerGetsTheIndentedPrompt) {
  CoreFixture f;
  f.kit.session.AnsiEnabled = 0;
  f.kit.session.CursorRow = 5;
  f.line.connection.Feed("z");
  PressEnter(f.kit);
  // ClrEol left the cursor on row 23, so the prompt's new line ends it twice.
  EXPECT_EQ(f.TakeSent(), std::string(27, ' ') + " Press (ENTER) to Continue \r\n\r\n");
  EXPECT_EQ(f.kit.session.LastInput, "z");
}

}  // namespace
}  // namespace kavrin
