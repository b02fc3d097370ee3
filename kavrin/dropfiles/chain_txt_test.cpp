/*
 * Parses made-up contents and compares the named session fields as text, from seconds cut to whole
 * minutes to speeds, colour and port numbers.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/test_support.h"

namespace kavrin::dropfiles {
namespace {

using test::ExpectFields;
using test::Fields;
using test::NumberedLines;

TEST(ChainTxtTest, SecondsAndSpeeds) {
  struct Case {
    const char* name;
    // Maps a line number to its text; NumberedLines builds a file of count lines from it.
    std::map<int, std::string> lines;
    int count;
    Fields fields;
  } cases[] = {
      {"an hour less a second", {{16, "3599"}}, 29, {{"EntryTimeLeft", "59"}}},
      {"KB is local", {{20, "KB"}}, 29, {{"BaudRate", "LOCAL"}}},
      {"LOCAL KB is local", {{20, "LOCAL KB"}}, 29, {{"BaudRate", "LOCAL"}}},
      {"colour by a 1 anywhere", {{14, "x1x"}}, 29, {{"ColorEnabled", "-1"}}},
      {"no colour", {{14, "0"}}, 29, {{"ColorEnabled", "0"}}},
      {"port without range test", {{21, "20"}}, 29, {{"ComPort", "20"}}},
      {"37 lines", {{29, "12"}, {30, "99"}}, 37, {{"Downloads", "12"}}},
      {"huge seconds", {{16, "99999999999"}}, 29, {{"EntryTimeLeft", "32767"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ParseChainTxt(s, NumberedLines(c.count, c.lines));
    ExpectFields(s, c.fields);
  }
}

}  // namespace
}  // namespace kavrin::dropfiles
