/*
 * Checks in memory how TRIBBS.SYS lines become session fields and how they are written again. Each
 * case puts its own texts into a numbered 18-line file, parses it into a new session and compares
 * the fields, then composes the session and compares the lines it names. The cases centre on where
 * blanks and letter case matter and where they do not.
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

TEST(TribbsSysTest, LinesAreUsedAsRead) {
  // An empty last list checks no written line. The name without a blank expects an empty FirstName
  // because the session is new and the reader leaves that field alone.
  const LineCase cases[] = {
      {"trailing blanks kept",
       {{2, "JOHN DOE  "}, {9, "TOWN  "}},
       {{"UserName", "JOHN DOE  "}, {"FirstName", "JOHN"}, {"City", "TOWN  "}},
       {{2, "JOHN DOE  "}, {9, "TOWN  "}}},
      {"no blank in the name", {{2, "SYSOP"}}, {{"FirstName", ""}}, {}},
      {"y is not Y",
       {{6, "y"}, {16, "y"}},
       {{"AnsiEnabled", "0"}, {"ErrorCorrected", "0"}},
       {{6, "N"}, {16, "N"}}},
      {"Y with blanks",
       {{6, " Y "}, {16, "Y "}},
       {{"AnsiEnabled", "-1"}, {"ErrorCorrected", "-1"}},
       {{6, "Y"}, {16, "Y"}}},
      {"both speeds 0",
       {{13, "0"}, {14, "0"}},
       {{"BaudRate", "LOCAL"}, {"PortSpeed", "LOCAL"}},
       {{13, "0"}, {14, "0"}}},
      {"port speed 0 takes the speed",
       {{13, "2400"}, {14, "0"}},
       {{"PortSpeed", "2400"}},
       {{14, "2400"}}},
      {"speed with a blank is not 0", {{13, "0 "}}, {{"BaudRate", "0 "}}, {{13, "0 "}}},
      {"sysop name trimmed", {{18, "  JOE  "}}, {{"SysopName", "JOE"}}, {{18, "JOE"}}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = test::FixtureClock();
    Session s;
    ParseTribbsSys(s, clock, NumberedLines(18, c.lines));
    ExpectFields(s, c.fields);
    // Shows what is normalized on the way back: " Y " returns as "Y", and "y", read as no, returns
    // as "N".
    ExpectWrittenLines(ComposeTribbsSys(s), 18, c.written);
  }
}

}  // namespace
}  // namespace kavrin::dropfiles
