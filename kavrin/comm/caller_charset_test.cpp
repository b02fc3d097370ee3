/*
 * Checks the character-set setting and the translation both ways, the latter driven through Comm
 * over a fake line rather than on CallerCharsetLine directly. CallerLine opens the port for a
 * chosen set; the tests then feed received bytes in pieces or compare what reached the connection.
 * The last two cover a flush in mid-character and a set changed while the port is open.
 */
#include "kavrin/comm/caller_charset.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kavrin/comm/comm.h"
#include "testing/fake_line.h"

namespace kavrin::comm {
namespace {

// A port opened the way DoorStart opens it, for a caller of the given set.
struct CallerLine {
  explicit CallerLine(CallerCharset charset) {
    comm.SetCallerCharset(charset);
    comm.CommOpen(1, {.fossil = true});
  }
  // Feeds the pieces one by one; what the kit reads after each.
  std::vector<std::string> ReadPieces(const std::vector<std::string>& pieces) {
    std::vector<std::string> read;
    for (const std::string& piece : pieces) {
      lines.connection.Feed(piece);
      std::string bytes;
      while (comm.CommCharReady() != 0) bytes += static_cast<char>(comm.CommReadChar());
      // An empty entry is kept too, so the result lines up with the pieces and shows which one
      // completed a character.
      read.push_back(bytes);
    }
    return read;
  }

  // Declared before comm, which is built on it: members are destroyed in reverse order, so comm
  // never outlives it.
  testing_fakes::FakeLineProvider lines;
  Comm comm{lines};
};

TEST(CallerCharsetTest, TheSettingsValues) {
  struct Case {
    const char* value;
    std::optional<CallerCharset> expected;
    bool warns;
  };
  // clang-format off
  const Case cases[] = {
      {nullptr, std::nullopt, false},       {"", std::nullopt, false},
      {"auto", std::nullopt, false},        {"cp437", CallerCharset::kCp437, false},
      {"utf-8", CallerCharset::kUtf8, false}, {"UTF-8", CallerCharset::kUtf8, false},
      {"CP437", CallerCharset::kCp437, false}, {"latin1", std::nullopt, true},
      {"utf-8 ", std::nullopt, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // Starts non-empty so that the cases expecting no warning also prove the parser clears an old
    // one.
    std::string warning = "left over";
    std::map<std::string, std::string> env;
    if (c.value != nullptr) env["KAVRIN_CALLER_CHARSET"] = c.value;
    EXPECT_EQ(ParseCallerCharset(platform::MapEnvironment(env), warning), c.expected);
    EXPECT_EQ(!warning.empty(), c.warns);
  }
  // The escape byte in the value comes out as a question mark, so the warning does not carry it
  // raw to whoever prints it.
  std::string warning;
  ParseCallerCharset(platform::MapEnvironment({{"KAVRIN_CALLER_CHARSET", "latin\x1b[2J"}}),
                     warning);
  EXPECT_EQ(warning,
            "KAVRIN_CALLER_CHARSET is \"latin?[2J\", not cp437, utf-8 or auto; the "
            "caller's terminal is asked (auto)");
}

TEST(CallerCharsetTest, TextSentThroughTheConsolesTable) {
  struct Case {
    CallerCharset charset;
    std::string text;
    std::string onTheLine;
  };
  // In code page 437 the bytes C9, CD and BB are the frame pieces ╔═╗ and FF is the no-break
  // space, U+00A0.
  const Case cases[] = {
      {CallerCharset::kUtf8, "\x1b[1;36;44m\xC9\xCD\xBB\x1b[0m\r\n", "\x1b[1;36;44m╔═╗\x1b[0m\r\n"},
      {CallerCharset::kUtf8, "Caf\x82 \xE1\xFF", "Café ß\u00A0"},
      {CallerCharset::kUtf8, "\x01\x07\x08\x7F", "\x01\x07\x08\x7F"},  // controls as they are
      {CallerCharset::kCp437, "\x1b[1m\xC9\xCD\xBB\x82\r\n", "\x1b[1m\xC9\xCD\xBB\x82\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CallerLine caller(c.charset);
    caller.comm.CommSendString(c.text);
    EXPECT_EQ(caller.lines.connection.sent, c.onTheLine);
  }
}

TEST(CallerCharsetTest, KeysDecodedToCodePage437) {
  using Pieces = std::vector<std::string>;
  struct Case {
    const char* name;
    CallerCharset charset;
    Pieces received;
    Pieces read;  // after each piece
  };
  // clang-format off
  const Case cases[] = {
      {"keys and sequences", CallerCharset::kUtf8, {"a\x1b[A\r\x08"}, {"a\x1b[A\r\x08"}},
      {"letters and a frame", CallerCharset::kUtf8, {"é╔ß"}, {"\x82\xC9\xE1"}},
      {"cut by a slow line", CallerCharset::kUtf8, {"x\xE2", "\x95", "\x90y"}, {"x", "", "\xCDy"}},
      {"not in code page 437", CallerCharset::kUtf8, {"€😀a"}, {"a"}},
      {"cut short by a key", CallerCharset::kUtf8, {"\xC3", "a"}, {"", "a"}},
      {"stray and never-used bytes", CallerCharset::kUtf8, {"\xA9\xFF\xC0\xAF" "a"}, {"a"}},
      {"overlong and surrogate", CallerCharset::kUtf8, {"\xE0\x80\xAF\xED\xA0\x80" "b"}, {"b"}},
      {"code page 437 caller", CallerCharset::kCp437, {"\xC3", "\xA9\xFF"}, {"\xC3", "\xA9\xFF"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallerLine caller(c.charset);
    // For the character cut by a slow line, E2 and 95 add nothing and 90 completes ═, read as CD
    // with the y after it.
    EXPECT_EQ(caller.ReadPieces(c.received), c.read);
  }
}

// C3 A9 would be é, byte 82, if the half survived the flush; with it dropped, A9 is a stray
// continuation byte and only z is read.
TEST(CallerCharsetTest, FlushDropsASequenceUnderWay) {
  CallerLine caller(CallerCharset::kUtf8);
  caller.ReadPieces({"\xC3"});
  caller.comm.CommFlushInput();
  EXPECT_EQ(caller.ReadPieces({"\xA9z"}), std::vector<std::string>{"z"});
}

TEST(CallerCharsetTest, APortOpenedAgainKeepsTheCallersSet) {
  CallerLine caller(CallerCharset::kCp437);
  caller.comm.SetCallerCharset(CallerCharset::kUtf8);  // found out after the port was opened
  caller.comm.CommSendString("\xCD");
  caller.comm.CommOpen(1, {.fossil = true});  // the idle re-initialisation
  caller.comm.CommSendString("\xCD");
  // Two bars: the first shows the change reaching a port already open, the second that reopening
  // keeps it.
  EXPECT_EQ(caller.lines.connection.sent, "══");
  // A transfer gets the line's own descriptors: nothing between it and the caller.
  EXPECT_EQ(caller.comm.HandOverLine().input, caller.lines.connection.descriptors.input);
}

}  // namespace
}  // namespace kavrin::comm
