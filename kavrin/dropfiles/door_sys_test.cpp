/*
 * Checks that DOOR.SYS text survives the trip through a Session. A text, made up line by line or
 * read from a fixture, goes into a fresh Session by way of ParseDoorSys, and the tests compare the
 * fields; where the write-back matters, ComposeDoorSys turns the same Session into text again,
 * which is cut into lines and compared by line number. No state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/test_support.h"

namespace kavrin::dropfiles {
namespace {

using test::ExpectFields;
using test::Fields;
using test::Fixture;
using test::NumberedLines;
using test::Slurp;

// The fixture clock makes the logon time predictable when the text has no line for it; each call
// starts from a new Session, so no carried line leaks from one case into the next.
Session DoorSys(const std::string& contents) {
  auto clock = test::FixtureClock();
  Session s;
  ParseDoorSys(s, clock, contents);
  return s;
}

TEST(DoorSysTest, ShortFilesReadTheMissingLinesEmptyAndWriteBackThirtyTwo) {
  std::string door31 = Slurp(Fixture("door_sys/DOOR31.SYS"));  // LF ends, no last, Ctrl-Z
  Session s = DoorSys(door31);
  EXPECT_EQ(s.UserName, "JOHN Q PUBLIC");
  EXPECT_EQ(s.Downloads, 12);
  EXPECT_EQ(s.Alias, "");
  EXPECT_EQ(s.ErrorCorrected, 0);
  EXPECT_EQ(s.LogonTime, "10:57");  // no line 44: the clock's time
  // 10 x 60 + 57 = 657.
  EXPECT_EQ(s.LogonMinute, 657);
  std::string written = ComposeDoorSys(s);
  EXPECT_EQ(CountDropLines(written), 32);
  EXPECT_EQ(written.substr(written.size() - 4), "\r\n\r\n");  // line 32 empty

  Session s16 = DoorSys(NumberedLines(16, {{1, "COM1"}, {2, "2400"}, {16, "16"}}));
  EXPECT_EQ(s16.ComPort, 1);
  EXPECT_EQ(s16.TimesOn, 16);
  EXPECT_EQ(s16.EntryTimeLeft, 0);
}

TEST(DoorSysTest, WritesBackAsManyLinesAsWereRead) {
  struct Case {
    const char* name;
    int read;
    std::string line33, line34;
    int written;
  } cases[] = {
      {"52 lines, 33 and 34 empty", 52, "", "", 52},
      {"52 lines, 33 empty", 52, "", "L34", 52},
      {"52 lines, all there", 52, "L33", "L34", 52},
      {"40 lines", 40, "L33", "L34", 40},
      {"33 lines", 33, "", "", 33},
      {"20 lines: the format's 32 at least", 20, "", "", 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = DoorSys(NumberedLines(c.read, {{1, "COM1"}, {33, c.line33}, {34, c.line34}}));
    std::string written = ComposeDoorSys(s);
    EXPECT_EQ(CountDropLines(written), c.written);
    // Index and line number agree here, and the list has 53 entries however few lines were
    // written.
    std::vector<std::string> lines = SplitDropLines(written, 52, false);
    if (c.read >= 36) {
      EXPECT_EQ(lines[36], "L36");  // the alias
    }
    if (c.read == 52) {
      EXPECT_EQ(lines[50], "L50");
    }
  }
}

TEST(DoorSysTest, LastCallDateGoesBackAsTheBbsWroteIt) {
  struct Case {
    const char* line17;
    const char* kit;
  } cases[] = {
      {"03/12/25", "03-12-25"},
      {"03/12/2025", "03-12-25"},
      {"03-12-25", "03-12-25"},
      {"3/1/25", "3/1/25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line17);
    Session s = DoorSys(NumberedLines(52, {{1, "COM1"}, {17, c.line17}}));
    EXPECT_EQ(s.LastCallDate, c.kit);
    EXPECT_EQ(SplitDropLines(ComposeDoorSys(s), 52, false)[17], c.line17);
  }
}

TEST(DoorSysTest, EdgeLines) {
  struct Case {
    const char* name;
    std::map<int, std::string> lines;
    Fields fields;
  } cases[] = {
      {"port 0 is local, speed kept for the write-back",
       {{1, "COM0:"}, {2, "2400"}},
       {{"ComPort", "0"}, {"BaudRate", "LOCAL"}}},
      {"port 16 is local", {{1, "COM16"}, {2, "2400"}}, {{"ComPort", "0"}, {"BaudRate", "LOCAL"}}},
      {"LOCAL port", {{1, "LOCAL"}, {2, "0"}}, {{"ComPort", "0"}, {"BaudRate", "LOCAL"}}},
      {"port 15", {{1, "COM15"}, {2, "2400"}}, {{"ComPort", "15"}, {"BaudRate", "2400"}}},
      {"GR in small letters is no colour", {{1, "COM1"}, {20, "gr"}}, {{"ColorEnabled", "0"}}},
      {"GR", {{1, "COM1"}, {20, "GR"}}, {{"ColorEnabled", "-1"}}},
      {"node 0 stays 0", {{1, "COM1"}, {4, "0"}}, {{"NodeNumber", "0"}}},
      {"local display off", {{1, "COM1"}, {6, "N"}}, {{"LocalDisplay", "0"}}},
      {"y is not Y",
       {{1, "COM1"}, {6, "y"}, {38, "y"}},
       {{"LocalDisplay", "0"}, {"ErrorCorrected", "0"}}},
      {"huge numbers clamp",
       {{1, "COM1"}, {15, "99999999999"}, {16, "99999"}, {28, "-99999999999"}},
       {{"SecurityLevel", "2147483647"}, {"TimesOn", "32767"}, {"Uploads", "-2147483648"}}},
      {"blanks trimmed",
       {{1, "  COM3  "}, {10, "  JOHN  "}},
       {{"ComPort", "3"}, {"UserName", "JOHN"}}},
      {"four-digit year", {{1, "COM1"}, {17, "12/31/1993"}}, {{"LastCallDate", "12-31-93"}}},
      {"short date kept", {{1, "COM1"}, {17, "1/2/93"}}, {{"LastCallDate", "1/2/93"}}},
      {"no date", {{1, "COM1"}, {17, ""}}, {{"LastCallDate", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFields(DoorSys(NumberedLines(52, c.lines)), c.fields);
  }
  std::vector<std::string> written = SplitDropLines(
      ComposeDoorSys(DoorSys(NumberedLines(52, {{1, "COM0:"}, {2, "2400"}}))), 52, false);
  EXPECT_EQ(written[1], "COM0:");
  EXPECT_EQ(written[2], "2400");
}

TEST(DoorSysTest, BinaryGarbageReadsWithoutHarm) {
  std::string garbage;
  // 37 is odd, so 256 steps in a row give each byte value once and 4096 give it 16 times; NUL, CR,
  // LF, Ctrl-Z and the bytes above 127 are all among them.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 37 + 11) % 256);
  Session s = DoorSys(garbage);
  EXPECT_EQ(s.DropFileType, kDoorSys);
  EXPECT_FALSE(ComposeDoorSys(s).empty());
}

}  // namespace
}  // namespace kavrin::dropfiles
