/*
 * Checks how the CALLINFO.BBS text is read into a Session and composed again. Each case overrides
 * a few numbered lines of a generated file, parses it into a fresh Session and compares fields or
 * the rewritten lines. Reading and writing are not exact mirrors, so both directions are tested.
 */
#include <gtest/gtest.h>

#include <string>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/test_support.h"

namespace kavrin::dropfiles {
namespace {

using test::ExpectFields;
using test::Fields;
using test::NumberedLines;

// An unknown code such as 7 passes through unchanged both ways, but the plain speed 9600 is
// written back as its code, 3.
TEST(CallinfoBbsTest, SpeedCodesReadAndWrittenBack) {
  struct Case {
    const char* line2;
    const char* baudRate;
    const char* written;
  } cases[] = {
      {"0", "2400", "0"}, {"1", "300", "1"},   {"2", "1200", "2"},
      {"3", "9600", "3"}, {"4", "19200", "4"}, {"5", "LOCAL", "5"},
      {"7", "7", "7"},    {"", "", ""},        {"9600", "9600", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line2);
    Session s;
    ParseCallinfoBbs(s, NumberedLines(36, {{2, c.line2}, {29, "COM1"}}));
    EXPECT_EQ(s.BaudRate, c.baudRate);
    EXPECT_EQ(SplitDropLines(ComposeCallinfoBbs(s), 2, false)[2], c.written);
  }
}

TEST(CallinfoBbsTest, EdgeLines) {
  struct Case {
    const char* name;
    std::string contents;
    Fields fields;
  } cases[] = {
      {"COLOR", NumberedLines(36, {{6, "COLOR"}, {29, "COM1"}}), {{"ColorEnabled", "-1"}}},
      {"color in small letters",
       NumberedLines(36, {{6, "color"}, {29, "COM1"}}),
       {{"ColorEnabled", "0"}}},
      {"node 0 gives 1", NumberedLines(36, {{35, "0"}, {29, "COM1"}}), {{"NodeNumber", "1"}}},
      {"30 lines",
       NumberedLines(30, {{29, "COM1"}}),
       {{"NodeNumber", "1"}, {"PortSpeed", ""}, {"ErrorCorrected", "0"}}},
      {"line 28 local",
       NumberedLines(36, {{2, "3"}, {28, "local "}, {29, "COM1"}}),
       {{"BaudRate", "LOCAL"}}},
      {"line 29 bad port",
       NumberedLines(36, {{2, "3"}, {29, "COM0"}}),
       {{"BaudRate", "LOCAL"}, {"ComPort", "0"}}},
      {"date with slashes",
       NumberedLines(36, {{18, "04/15/93"}, {29, "COM1"}}),
       {{"LastCallDate", "04-15-93"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ParseCallinfoBbs(s, c.contents);
    ExpectFields(s, c.fields);
  }
  // The date is held with dashes but written with slashes, and the node, absent from a 30-line
  // file, is written as 1.
  Session s;
  ParseCallinfoBbs(s, NumberedLines(30, {{18, "04/15/93"}, {29, "COM1"}}));
  std::string written = ComposeCallinfoBbs(s);
  EXPECT_EQ(CountDropLines(written), 36);  // all 36 lines even when fewer were read
  EXPECT_EQ(SplitDropLines(written, 36, false)[18], "04/15/93");
  EXPECT_EQ(SplitDropLines(written, 36, false)[35], "1");
}

}  // namespace
}  // namespace kavrin::dropfiles
