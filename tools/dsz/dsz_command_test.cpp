/*
 * Runs the command parser and the sender's argument list on fixed words and compares what comes
 * back. Two tables feed ParseDszCommand, one with lines it must take and one with lines it must
 * refuse, and a test between them hands it words split from a whole command text. The last test
 * calls SenderArgv on its own, so its result does not depend on the parser. File names are plain
 * text here and need not exist on disk.
 */
#include "tools/dsz/dsz_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "testing/command_words.h"

namespace dsz {
namespace {

using Words = std::vector<std::string>;

// The request a line must give, with port 0 for a line that names none. The command as written is
// not compared through this table.
struct Accepted {
  const char* name;
  Words words;
  int port;
  Protocol protocol;
  Words files;
  Words ignored;
};

// The row "parameters and est" shows the walk: its options take 1, 3, 1 and 1 words, so the index
// goes 0, 1, 4, 5, 6 and "sz" at 6 ends them. Each ignored entry is one option joined to its
// arguments by single blanks, in line order.
TEST(ParseDszCommand, AcceptsTheDoorsAndDszsForms) {
  // clang-format off
  const Accepted cases[] = {
      {"door zmodem", {"2", "sz", "C:\\FILES\\REPORT.ZIP"}, 2, Protocol::kZmodem,
       {"C:\\FILES\\REPORT.ZIP"}, {}},
      {"door ymodem", {"1", "sb", "C:\\FILES\\A.ZIP"}, 1, Protocol::kYmodem, {"C:\\FILES\\A.ZIP"}, {}},
      {"door xmodem", {"15", "sx", "X.TXT"}, 15, Protocol::kXmodem, {"X.TXT"}, {}},
      {"port form", {"port", "2", "sz", "FILE"}, 2, Protocol::kZmodem, {"FILE"}, {}},
      {"commands case-blind", {"PORT", "3", "SZ", "f"}, 3, Protocol::kZmodem, {"f"}, {}},
      {"no port", {"sz", "f"}, 0, Protocol::kZmodem, {"f"}, {}},
      {"zmodem batch", {"sz", "a", "b"}, 0, Protocol::kZmodem, {"a", "b"}, {}},
      {"ymodem batch", {"sb", "a", "b"}, 0, Protocol::kYmodem, {"a", "b"}, {}},
      {"handshake and speed", {"port", "1", "handshake", "both", "speed", "38400", "sz", "f"}, 1,
       Protocol::kZmodem, {"f"}, {"handshake both", "speed 38400"}},
      {"short handshake", {"ha", "CTS", "sz", "f"}, 0, Protocol::kZmodem, {"f"}, {"ha CTS"}},
      {"parameters and est", {"pB4096", "est", "0", "19200", "d", "restrict", "sz", "f"}, 0,
       Protocol::kZmodem, {"f"}, {"pB4096", "est 0 19200", "d", "restrict"}},
      {"portx", {"portx", "2f8,3", "sz", "f"}, 0, Protocol::kZmodem, {"f"}, {"portx 2f8,3"}},
      // After the command every word is a file, so a name can never become an option.
      {"dash names are files", {"2", "sz", "-c", "--help"}, 2, Protocol::kZmodem, {"-c", "--help"}, {}},
      {"command word as file", {"sz", "sz"}, 0, Protocol::kZmodem, {"sz"}, {}},
      {"trailing blanks trimmed", {"2", "sz", "C:\\F\\R.ZIP   "}, 2, Protocol::kZmodem,
       {"C:\\F\\R.ZIP"}, {}},
      {"blank word dropped", {"sz", "f", "   "}, 0, Protocol::kZmodem, {"f"}, {}},
      {"a trailing tab is a part of the name", {"sz", "R.ZIP\t "}, 0, Protocol::kZmodem,
       {"R.ZIP\t"}, {}},
  };
  // clang-format on
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.name);
    ParseResult result = ParseDszCommand(c.words);
    // A refused line comes back with a default request, so comparing its fields would say nothing.
    // The assertion ends the whole test, and later rows are not run.
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.request.port, c.port);
    EXPECT_EQ(result.request.protocol, c.protocol);
    EXPECT_EQ(result.request.files, c.files);
    EXPECT_EQ(result.request.ignored, c.ignored);
  }
}

TEST(ParseDszCommand, TakesTheDoorsCommandTextSplitAtBlanks) {
  // The text exactly as the door builds it, split as its process runner splits it.
  Words words = testing_fakes::SplitCommandWords("dSZ 2 sz C:\\FILES\\REPORT.ZIP   ");
  // The parser expects the words after the program name: with "dSZ" left in front it would refuse
  // the line as an unknown option.
  ParseResult result = ParseDszCommand(Words(words.begin() + 1, words.end()));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.request.port, 2);
  EXPECT_EQ(result.request.command, "sz");
  EXPECT_EQ(result.request.files, Words{"C:\\FILES\\REPORT.ZIP"});
}

// errorPart is a fragment the message must hold, so the words around it may change without
// breaking a row.
struct Refused {
  const char* name;
  Words words;
  const char* errorPart;
};

// A word ReadOption does not know is passed on to TakeCommand, which refuses "-x" and "zs". In
// "port sz f" the port takes "sz" as its argument and fails before a command is looked for.
TEST(ParseDszCommand, RefusesWhatItCannotDo) {
  const Refused cases[] = {
      {"nothing", {}, "no transfer command"},
      {"port only", {"port", "2"}, "no transfer command"},
      {"port without number", {"port", "sz", "f"}, "port number"},
      {"port at end", {"port"}, "port number"},
      {"speed without number", {"speed", "fast", "sz", "f"}, "speed"},
      {"unknown handshake", {"handshake", "maybe", "sz", "f"}, "both, cts"},
      {"handshake at end", {"ha"}, "both, cts"},
      {"est with one number", {"est", "0", "sz", "f"}, "two numbers"},
      {"receive zmodem", {"port", "1", "rz"}, "receiving"},
      {"receive ymodem", {"rb", "f"}, "receiving"},
      {"receive xmodem", {"RX", "f"}, "receiving"},
      {"unknown option", {"-x", "sz", "f"}, "unknown option \"-x\""},
      {"unknown word", {"2", "zs", "f"}, "unknown option \"zs\""},
      {"no file", {"2", "sz"}, "needs a file"},
      {"only blanks", {"2", "sb", "  "}, "needs a file"},
      {"xmodem batch", {"sx", "a", "b"}, "one file"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    ParseResult result = ParseDszCommand(c.words);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << result.error;
  }
}

// The file is named like the switch, so only its place relative to "--" tells them apart: the
// escaped Zmodem row has an "-e" on each side, the other rows only the one after it.
TEST(SenderArgvTest, EscapeGoesToAZmodemSenderOnlyAndBeforeTheFiles) {
  struct Case {
    Protocol protocol;
    bool escape;
    std::vector<std::string> argv;
  } cases[] = {
      {Protocol::kZmodem, false, {"sz", "--zmodem", "-b", "-v", "--", "-e"}},
      {Protocol::kZmodem, true, {"sz", "--zmodem", "-b", "-v", "-e", "--", "-e"}},
      {Protocol::kYmodem, true, {"sz", "--ymodem", "-b", "-v", "--", "-e"}},
      {Protocol::kXmodem, true, {"sz", "--xmodem", "-b", "-v", "--", "-e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ProtocolName(c.protocol)) + (c.escape ? " escaped" : ""));
    // A file named "-e" stays a file after "--".
    EXPECT_EQ(SenderArgv("/usr/bin/sz", c.protocol, {"-e"}, c.escape), c.argv);
  }
}

}  // namespace
}  // namespace dsz
