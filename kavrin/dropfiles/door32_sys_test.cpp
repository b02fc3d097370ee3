/*
 * Feeds DOOR32.SYS texts straight to the parser, with no file on disk, and compares chosen session
 * fields as text. Each case starts with its own clock and a default Session, so nothing read in
 * one case can show up in the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "kavrin/comm/door32_line.h"
#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/test_support.h"

namespace kavrin::dropfiles {
namespace {

using test::CrLf;
using test::ExpectFields;
using test::Fields;

// The numbers pass through trimming and clamping: " 12 sock" is trimmed and reads as 12,
// 99999999999 stops at 2147483647 and 99999 at 32767.
TEST(Door32SysTest, Lines) {
  // clang-format off
  struct Case {
    const char* name;
    std::string contents;
    Fields fields;
  } cases[] = {
      {"LF ends, no line end after the last line",
       "2\n5\n115200\nBBS\n1\nJane Roe\nJR\n20\n30\n1\n4",
       {{"CommType", "2"}, {"CommHandle", "5"}, {"UserName", "Jane Roe"}, {"NodeNumber", "4"}}},
      {"lines past the end are empty",
       "1\r\n-1\r\n",
       {{"CommType", "1"}, {"CommHandle", "-1"}, {"BaudRate", ""}, {"UserName", ""},
        {"EntryTimeLeft", "0"}, {"ColorEnabled", "0"}, {"NodeNumber", "0"}}},
      {"a handle line without a number names no descriptor", "2\r\nsocket\r\n",
       {{"CommHandle", std::to_string(comm::kNoHandle)}}},
      {"nor does a missing one", "2\r\n", {{"CommHandle", std::to_string(comm::kNoHandle)}}},
      {"bad numbers read as numbers are read",
       "telnet\r\n 12 sock\r\n\r\n\r\nx\r\n\r\n\r\n99999999999\r\n99999\r\n",
       {{"CommType", "0"}, {"CommHandle", "12"}, {"UserRecord", "0"},
        {"SecurityLevel", "2147483647"}, {"EntryTimeLeft", "32767"}}},
      {"a twelfth line is not read", CrLf({"2", "6", "", "", "", "A", "", "", "", "", "7", "8"}),
       {{"NodeNumber", "7"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = test::FixtureClock();
    Session s;
    ParseDoor32Sys(s, clock, c.contents);
    ExpectFields(s, c.fields);
  }
}

// "4" is out of range, and "1x" reads as number 1 but has a character that is no digit, so neither
// gives colour. "avatar" matches once upper-cased, yet GraphicsText keeps its spelling.
TEST(Door32SysTest, EmulationAsANumberOrAWord) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"},     {"1", "-1"},    {"2", "-1"},      {"3", "-1"},   {"4", "0"},
      {"ASCII", "0"}, {"ANSI", "-1"}, {"avatar", "-1"}, {"RIP", "-1"}, {"1x", "0"},
  };
  for (const auto& [emulation, colour] : cases) {
    SCOPED_TRACE(emulation);
    auto clock = test::FixtureClock();
    Session s;
    ParseDoor32Sys(s, clock, CrLf({"2", "6", "", "", "", "", "", "", "", emulation}));
    ExpectFields(s, {{"ColorEnabled", colour}, {"GraphicsText", emulation}});
  }
}

}  // namespace
}  // namespace kavrin::dropfiles
