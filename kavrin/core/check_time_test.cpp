#include "kavrin/core/check_time.h"

#include <gtest/gtest.h>

#include "kavrin/core/core_test_support.h"
#include "kavrin/core/session_end.h"

namespace kavrin {
namespace {

using core_test::CoreFixture;

TEST(CheckTimeTest, KeyboardTimeoutAfterMoreThan300Seconds) {
  struct Case {
    int idle;
    bool ends;
  };
  for (Case c : {Case{0, false}, Case{299, false}, Case{300, false}, Case{301, true},
                 Case{4000, true}}) {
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
  for (Case c : {Case{49, false}, Case{50, true}, Case{55, true}, Case{56, false},
                 Case{109, false}, Case{110, true}, Case{115, true}, Case{116, false}}) {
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

TEST(CheckTimeTest, UnsetLastKeyTimeStartsNow) {
  CoreFixture f;
  int32_t lastKey = 0;
  CheckTime(f.kit, lastKey);
  EXPECT_EQ(lastKey, 36000);
}

}  // namespace
}  // namespace kavrin
