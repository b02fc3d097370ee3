/*
 * Checks the GTUSER.BBS reader at two levels. Most cases hand a line straight to ParseGtuserBbs
 * with a clock set by the test, because the time left depends on the current minute as well as on
 * the line. The configuration cases go through ReadDropFile with a file on a scratch drive, since
 * the port and node are set there and not by the parser. Each case starts from a new Session, so
 * nothing carries over from the one before.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/get_sys.h"
#include "kavrin/dropfiles/test_support.h"

namespace kavrin::dropfiles {
namespace {

using test::ExpectFields;
using test::Fields;
using test::ScratchDrive;

// Takes both ends of each character range, plus two characters outside them; the rest of the line
// is valid, so only the level can differ.
TEST(GtuserBbsTest, LevelCharacters) {
  struct Case {
    char first;
    int32_t level;
  } cases[] = {
      {'0', 62}, {'9', 53}, {'A', 52}, {'Z', 27}, {'a', 26}, {'z', 1}, {'#', 63}, {'\xff', 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    auto clock = test::FixtureClock();
    Session s;
    ASSERT_TRUE(
        ParseGtuserBbs(s, clock, std::string(1, c.first) + " J D X 2400 ANSI 12-20-93 60 45 10:47")
            .ok());
    EXPECT_EQ(s.SecurityLevel, c.level);
  }
}

TEST(GtuserBbsTest, Fields) {
  struct Case {
    const char* name;
    const char* line;
    // Time given to the clock before parsing. At 10:57 a 10:47 logon is 10 minutes old, so limits
    // of 60 and 45 leave 45 - 10 = 35.
    int hour, minute;
    Fields fields;
  } cases[] = {
      {"speed pair",
       "A JOHN DOE X 19200,2400 ANSI 12-20-93 60 45 10:47",
       10,
       57,
       {{"PortSpeed", "19200"}, {"BaudRate", "2400"}, {"EntryTimeLeft", "35"}}},
      {"speed alone",
       "A JOHN DOE X 9600 NONE 12-20-93 60 45 10:47",
       10,
       57,
       {{"PortSpeed", ""}, {"BaudRate", "9600"}, {"ColorEnabled", "0"}}},
      {"LOCAL", "A JOHN DOE X LOCAL ANSI 12-20-93 60 45 10:47", 10, 57, {{"BaudRate", "LOCAL"}}},
      {"semicolon last name",
       "A JOHN ; X 2400 ANSI 12-20-93 60 45 10:47",
       10,
       57,
       {{"LastName", " "}, {"UserName", "JOHN  "}}},
      {"logon before midnight",
       "A JOHN DOE X 2400 ANSI 12-20-93 60 45 23:55",
       0,
       5,
       {{"EntryTimeLeft", "35"}, {"LogonMinute", "1435"}}},
      {"the smaller limit",
       "A JOHN DOE X 2400 ANSI 12-20-93 20 90 10:47",
       10,
       57,
       {{"EntryTimeLeft", "10"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = test::FixtureClock();
    clock.Set(c.hour, c.minute, 0);
    Session s;
    ASSERT_TRUE(ParseGtuserBbs(s, clock, c.line).ok());
    ExpectFields(s, c.fields);
  }
}

// The empty line stops at the check for an empty line. The fourth line has eight blanks, so only
// the ninth is missing, which pins the exact number needed.
TEST(GtuserBbsTest, ALineWithoutEnoughBlanksIsAnIllegalFunctionCall) {
  for (const char* line : {"", "   ", "A JOHN DOE", "A JOHN DOE X 2400 ANSI 12-20-93 60 45",
                           "A JOHN DOE X 2400 ANSI 1 6045"}) {
    SCOPED_TRACE(line);
    auto clock = test::FixtureClock();
    Session s;
    ReadResult<> read = ParseGtuserBbs(s, clock, line);
    ASSERT_FALSE(read.ok()) << "read a short GTUSER.BBS line";
    EXPECT_EQ(read.error().failure, ReadFailure::kBadFile);
    EXPECT_EQ(read.error().number, 5);
    EXPECT_EQ(read.error().location, 45);
  }
}

// Text that is not a number, such as "x", ends up as 1 just like "0" and "-4", while an absent
// line leaves the session's initial 0.
TEST(GtuserBbsTest, ConfigurationLinesGiveThePortAndNode) {
  struct Case {
    std::optional<std::string> line5, line6;
    int16_t port, node;
  } cases[] = {
      {std::string("3"), std::string("2"), 3, 2},
      {std::string("0"), std::string("-4"), 1, 1},
      {std::string("x"), std::nullopt, 1, 0},
      {std::nullopt, std::nullopt, 0, 0},
  };
  ScratchDrive drive;
  drive.Copy("gtuser_bbs/GTUSER.BBS", "GTUSER.BBS");
  for (const Case& c : cases) {
    auto clock = test::FixtureClock();
    Session s;
    s.DropFilePath = "C:\\GTUSER.BBS";
    ASSERT_TRUE(
        ReadDropFile(kGtuserBbs, s, clock, drive.env(), ReadOptions{c.line5, c.line6}).ok());
    EXPECT_EQ(s.ComPort, c.port);
    EXPECT_EQ(s.NodeNumber, c.node);
  }
}

}  // namespace
}  // namespace kavrin::dropfiles
