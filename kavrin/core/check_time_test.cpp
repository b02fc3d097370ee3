#include "kavrin/core/check_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "kavrin/core/core_test_support.h"
#include "kavrin/core/session_end.h"
#include "kavrin/display/caller_output.h"
#include "platform/file.h"
#include "testing/scratch_dir.h"

namespace kavrin {
namespace {

using core_test::CoreFixture;

TEST(CheckTimeTest, KeyboardTimeoutAfterMoreThan300Seconds) {
  struct Case {
    int idle;
    bool ends;
  };
  for (Case c :
       {Case{0, false}, Case{299, false}, Case{300, false}, Case{301, true}, Case{4000, true}}) {
    SCOPED_TRACE(c.idle);
    CoreFixture f;
    f.clock.Set(10, 10, 0);
    int32_t lastKey = 36600 - c.idle;
    EXPECT_EQ(f.Ends([&] { CheckTime(f.kit, lastKey); }), c.ends ? 0 : -1);
    EXPECT_EQ(f.Sent("Keyboard timeout after 5.0 minutes . . ."), c.ends);
    if (c.ends) {
      EXPECT_TRUE(f.Sent("\x07"));  // the caller's bell
      EXPECT_TRUE(f.Sent("Thank you for using"));
    }
  }
}

TEST(CheckTimeTest, TimeExpiresBelowTwoMinutes) {
  for (int left : {60, 2, 1, 0}) {
    SCOPED_TRACE(left);
    CoreFixture f;
    f.kit.session.TimeLeft = static_cast<int16_t>(left);
    int32_t lastKey = SecondsOfDay(f.kit);
    bool ends = left < 2;
    EXPECT_EQ(f.Ends([&] { CheckTime(f.kit, lastKey); }), ends ? 0 : -1);
    EXPECT_EQ(f.Sent("Sorry, but your time has expired!"), ends);
    EXPECT_EQ(f.Sent("Please wait while "), ends);
  }
}

TEST(CheckTimeTest, IdlePortIsReopenedInItsWindowsWithoutDroppingTheCaller) {
  struct Case {
    int idle;
    bool reopens;
  };
  for (Case c : {Case{49, false}, Case{50, true}, Case{55, true}, Case{56, false}, Case{109, false},
                 Case{110, true}, Case{115, true}, Case{116, false}}) {
    SCOPED_TRACE(c.idle);
    CoreFixture f;
    f.clock.Set(10, 10, 0);
    int32_t lastKey = 36600 - c.idle;
    size_t opensBefore = f.line.opens.size();
    EXPECT_EQ(f.Ends([&] { CheckTime(f.kit, lastKey); }), -1);
    EXPECT_EQ(f.line.opens.size() - opensBefore, c.reopens ? 1u : 0u);
    EXPECT_EQ(f.line.connection.closes, c.reopens ? 1 : 0);
    EXPECT_TRUE(f.kit.comm.IsOpen());
    EXPECT_TRUE(f.kit.comm.carrierEvent().IsOn());
    EXPECT_EQ(f.kit.session.LocalMode, 0);
    EXPECT_EQ(f.line.connection.sent, "");  // the caller sees nothing of it
  }
}

TEST(CheckTimeTest, HandedOverConnectionIsKeptOpenThroughTheWindow) {
  // Standard input and output (/FD), and the descriptor DOOR32.SYS named: the BBS's own.
  for (bool door32 : {false, true}) {
    SCOPED_TRACE(door32 ? "DOOR32.SYS descriptor" : "/FD");
    CoreFixture f;
    if (door32) {
      f.kit.session.DropFileType = kDoor32Sys;
    } else {
      f.kit.session.UseFossil = 1;
    }
    f.clock.Set(10, 10, 0);
    int32_t lastKey = 36600 - 52;
    EXPECT_EQ(f.Ends([&] { CheckTime(f.kit, lastKey); }), -1);
    EXPECT_EQ(f.line.connection.closes, 0);
    EXPECT_EQ(f.line.opens.size(), 1u);
    EXPECT_TRUE(f.kit.comm.carrierEvent().IsOn());
    EXPECT_EQ(f.clock.Now().second, 1);  // the two seconds' wait still happens

    f.line.connection.DropCarrier();
    f.kit.OnCarrierLost = nullptr;
    lastKey = platform::SecondsOfDay(f.clock.Now()) - 110;
    EXPECT_EQ(f.Ends([&] { CheckTime(f.kit, lastKey); }), 0);  // a lost caller is still noticed
  }
}

TEST(CheckTimeTest, ReopenedPortWithoutCarrierEndsTheSession) {
  CoreFixture f;
  f.kit.OnCarrierLost = nullptr;
  f.kit.session.LocalDisplay = -1;
  f.clock.Set(10, 10, 0);
  f.line.connection.DropCarrier();
  int32_t lastKey = 36600 - 52;
  EXPECT_EQ(f.Ends([&] { CheckTime(f.kit, lastKey); }), 0);
  EXPECT_EQ(f.LocalRow(10).substr(19, 35), "Carrier lost ... Loading Test BBS  ");
}

// Midnight is an ordinary second: the caller's idle time runs on across it.
TEST(CheckTimeTest, IdleTimeRunsOnAcrossMidnight) {
  struct Case {
    const char* name;
    int32_t lastKey;
    int ends;
  } cases[] = {
      {"idle 410 s since 23:53:20: timed out", 86000, 0},
      {"idle 20 s since 23:59:50: goes on", 86390, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    f.clock.Set(0, 0, 10);
    int32_t lastKey = c.lastKey;
    EXPECT_EQ(f.Ends([&] { CheckTime(f.kit, lastKey); }), c.ends);
  }
}

TEST(CheckTimeTest, LocalSessionNeverReopensAPort) {
  CoreFixture f;
  f.kit.session.LocalMode = 1;
  f.kit.session.BaudRate = "LOCAL";
  f.clock.Set(10, 10, 0);
  int32_t lastKey = 36600 - 50;
  EXPECT_EQ(f.Ends([&] { CheckTime(f.kit, lastKey); }), -1);
  EXPECT_EQ(f.line.opens.size(), 1u);
}

// A caller whose program stops reading while the door sends: the time limit and the keyboard
// timeout still end the session during the wait, the ending's texts are given up once the
// line has taken no byte for the stall time, and a line that takes nothing that long is a lost
// carrier. Every way the drop file goes back, and the sysop sees why the session ended.
TEST(CheckTimeTest, LimitsEndTheSessionWhileASendWaitsForACallerWhoStopsReading) {
  // clang-format off
  struct Case {
    const char* name;
    int entryTimeLeft;    // minutes, at 10:00:30 (the door started at 10:00)
    int idle;             // seconds since the last key when the send begins
    int readsAgainAfter;  // seconds; -1: never
    const char* localText;
    long endsAfterMs;
    bool farewellSent;
  } cases[] = {
      {"the time limit at 10:01, the caller never reads again", 2, 0, -1,
       "Sorry, but your time has expired!", 60000, false},
      {"the time limit at 10:01, the caller reads again at 45 s", 2, 0, 45,
       "Sorry, but your time has expired!", 45000, true},
      {"the keyboard timeout after 300 idle seconds", 60, 290, -1,
       "Keyboard timeout after 5.0 minutes . . .", 60000, false},
      {"time enough and no key missed: the stall is a lost carrier", 60, 0, -1,
       "Carrier lost ...", 60000, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    testing_fakes::ScratchDir dir("send_watch_");
    const std::string dropFile = (dir.path() / "DOOR.SYS").string();
    std::ofstream(dropFile) << "COM1:\r\n";
    Session& s = f.kit.session;
    s.DropFileType = kDoorSys;
    s.DropFilePath = dropFile;
    s.UserName = "John Doe";
    s.EntryTimeLeft = static_cast<int16_t>(c.entryTimeLeft);
    s.TimeLeft = s.EntryTimeLeft;
    f.clock.Set(10, 0, 30);
    s.LastKeyTime = SecondsOfDay(f.kit) - c.idle;
    ConnectCarrierLost(f.kit);
    ConnectSendWatch(f.kit);
    f.line.connection.room = 0;
    if (c.readsAgainAfter >= 0) {
      f.clock.Schedule(std::chrono::seconds(c.readsAgainAfter),
                       [&f] { f.line.connection.room = -1; });
    }

    EXPECT_EQ(f.Ends([&] { PrintAt(f.kit, "The title, which the caller never sees"); }), 0);
    EXPECT_EQ(f.clock.Elapsed(), c.endsAfterMs);
    EXPECT_TRUE(f.LocalScreenHas(c.localText));
    EXPECT_EQ(f.Sent("Thank you for using"), c.farewellSent);
    EXPECT_EQ(f.Sent("The title"), c.farewellSent) << "sent in order, or not at all";
    EXPECT_NE(platform::ReadWholeFile(dropFile).find("John Doe\r\n"), std::string::npos);
  }
}

TEST(CheckTimeTest, UnsetLastKeyTimeStartsNow) {
  CoreFixture f;
  int32_t lastKey = 0;
  CheckTime(f.kit, lastKey);
  EXPECT_EQ(lastKey, 36000);
}

}  // namespace
}  // namespace kavrin
