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

TEST(SfdoorsDatTest, SpeedsTrueWordsAndTheLogonTime) {
  const LineCase cases[] = {
      {"speed 0", {{5, "0"}}, {{"BaudRate", "LOCAL"}}, {{5, "0"}}},
      {"speed Local", {{5, "Local"}}, {{"BaudRate", "LOCAL"}}, {{5, "0"}}},
      {"speed empty", {{5, ""}}, {{"BaudRate", "LOCAL"}}, {{5, "0"}}},
      {"speed 2400", {{5, "2400"}}, {{"BaudRate", "2400"}}, {{5, "2400"}}},
      {"true in small letters",
       {{10, "true"}, {21, "true"}},
       {{"AnsiEnabled", "-1"}, {"ColorEnabled", "-1"}, {"ErrorCorrected", "1"}},
       {{10, "true"}, {21, "TRUE"}}},
      {"false",
       {{10, "FALSE"}, {21, "no"}},
       {{"AnsiEnabled", "0"}, {"ErrorCorrected", "0"}},
       {{10, "FALSE"}, {21, "FALSE"}}},
      {"fourteen hours and a minute",
       {{15, "50460"}},
       {{"LogonTime", "14:1"}, {"LogonMinute", "657"}},
       {{15, "50460"}}},
      {"line 33 empty is left out", {{33, ""}}, {}, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = test::FixtureClock();
    Session s;
    ParseSfdoorsDat(s, clock, NumberedLines(33, c.lines));
    ExpectFields(s, c.fields);
    std::string written = ComposeSfdoorsDat(s);
    ExpectWrittenLines(written, 33, c.written);
    EXPECT_EQ(CountDropLines(written), c.lines.count(33) ? 32 : 33);
  }
}

TEST(SfdoorsDatTest, LineSixteenKeepsItsWholeMinutes) {
  struct Case {
    const char* line16;
    int16_t extraMinutes;
    const char* written;
  } cases[] = {
      {"3600", 0, "3600"},
      {"3630", 0, "3600"},
      {"59", 0, "0"},
      {"", 0, "0"},
      {"3600", 5, "3300"},
      {"-90", 0, "-60"},
      {"99999999999", 0, "2147483640"},
  };
  // The largest input is limited to 2147483647 when read, held as 35791394 minutes and written as
  // 35791394 * 60 = 2147483640.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line16);
    auto clock = test::FixtureClock();
    Session s;
    ParseSfdoorsDat(s, clock, NumberedLines(33, {{16, c.line16}}));
    s.ExtraMinutes = c.extraMinutes;
    EXPECT_EQ(SplitDropLines(ComposeSfdoorsDat(s), 33, false)[16], c.written);
  }
}

}  // namespace
}  // namespace kavrin::dropfiles
