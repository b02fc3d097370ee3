/*
 * Checks DORINFOx.DEF in both directions: numbered lines are parsed into a Session, and the result
 * is compared as fields and, after composing, as written lines. The path matters as much as the
 * text, since the node number comes from the file name. The write-back cases finish the session as
 * start-up does before they compose it.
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
using test::ExpectWrittenLines;
using test::Fields;
using test::LineCase;
using test::NumberedLines;

// In "C:\DORINFO.DEF" the 8th of the last 12 characters is the final O; the bare "DORINFO.DEF" has
// only 11 characters and its 8th is the dot. Both read as 0 and end as node 1.
TEST(DorinfoDefTest, NodeDigitOfTheName) {
  struct Case {
    const char* path;
    int16_t node;
  } cases[] = {
      {"C:\\BBS\\DORINFO3.DEF", 3}, {"C:\\BBS\\DORINFOA.DEF", 1}, {"C:\\BBS\\DORINFO0.DEF", 1},
      {"C:\\BBS\\DORINFO9.DEF", 9}, {"C:\\DORINFO.DEF", 1},       {"DORINFO.DEF", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto clock = test::FixtureClock();
    Session s;
    s.DropFilePath = c.path;
    ParseDorinfoDef(s, clock, NumberedLines(13, {{4, "COM1"}}));
    EXPECT_EQ(s.NodeNumber, c.node);
  }
}

TEST(DorinfoDefTest, EdgeLines) {
  const LineCase cases[] = {
      {"speed before the blank",
       {{4, "COM1"}, {5, "2400 BAUD,N,8,1"}},
       {{"BaudRate", "2400"}, {"PortSpeed", "2400"}},
       {{5, "2400 BAUD,N,8,1"}}},
      {"COM0 is local whatever line 5 says",
       {{4, "COM0"}, {5, "2400 BAUD"}},
       {{"BaudRate", "LOCAL"}, {"LocalMode", "1"}},
       {{4, "COM0"}}},
      {"line 5 without a blank", {{4, "COM1"}, {5, "2400"}}, {{"BaudRate", ""}}, {{5, "2400"}}},
      {"graphics 0", {{4, "COM1"}, {10, "0"}}, {{"ColorEnabled", "0"}}, {{10, "0"}}},
      {"graphics 2", {{4, "COM1"}, {10, "2"}}, {{"ColorEnabled", "-1"}}, {}},
      {"graphics empty", {{4, "COM1"}, {10, ""}}, {{"ColorEnabled", "-1"}}, {}},
      {"sign-padded numbers", {{4, "COM1"}, {11, "10"}, {12, "-5"}}, {}, {{11, " 10"}, {12, "-5"}}},
      {"line 13 empty is left out", {{4, "COM1"}, {13, ""}}, {}, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = test::FixtureClock();
    Session s;
    s.DropFilePath = "C:\\RA\\DORINFO1.DEF";
    ParseDorinfoDef(s, clock, NumberedLines(13, c.lines));
    CompleteAfterReader(s);
    ExpectFields(s, c.fields);
    s.TimeLeft = s.EntryTimeLeft;
    std::string written = ComposeDorinfoDef(s);
    ExpectWrittenLines(written, 13, c.written);
    EXPECT_EQ(CountDropLines(written), c.lines.count(13) ? 12 : 13);
  }
}

}  // namespace
}  // namespace kavrin::dropfiles
