#include "tools/dsz/console_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system_calls.h"

namespace dsz {
namespace {

// What can be read on fd: at least `wanted` bytes when they come within a few seconds (a pty
// passes its bytes on a moment after the write), then whatever else is there already.
std::string ReadWhatIsThere(int fd, size_t wanted = 0) {
  std::string text;
  char chunk[4096];
  for (;;) {
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, text.size() < wanted ? 5000 : 0) <= 0 || !(watch.revents & POLLIN)) {
      return text;
    }
    ssize_t got = platform::ReadSome(fd, chunk, sizeof chunk);
    if (got <= 0) return text;
    text.append(chunk, static_cast<size_t>(got));
  }
}

struct Console {
  platform::UniqueFd reader;  // the sysop's side
  platform::UniqueFd writer;  // dsz's standard error
};

// A terminal in raw mode, as the sysop's console is while the door runs.
Console Terminal() {
  int master = -1, slave = -1;
  EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios modes{};
  ::tcgetattr(slave, &modes);
  ::cfmakeraw(&modes);
  ::tcsetattr(slave, TCSANOW, &modes);
  return {platform::UniqueFd(master), platform::UniqueFd(slave)};
}

Console Pipe() {
  std::optional<platform::PipePair> pipe = platform::MakePipe();
  EXPECT_TRUE(pipe);
  return {std::move(pipe->read), std::move(pipe->write)};
}

TEST(ConsoleWriter, FiguresStayOnOneLineOfATerminalAndAreLinesElsewhere) {
  struct Op {
    char kind;  // 'L' Line, 'T' the sender's Text, 'P' Progress
    std::string text;
  };
  struct Case {
    const char* name;
    bool terminal;
    std::vector<Op> ops;
    std::string shown;
  };
  const Case cases[] = {
      {"a transfer on a terminal",
       true,
       {{'L', "Zmodem send of X"},
        {'T', "Sending: x\n"},
        {'P', "10 of 90 bytes"},
        {'P', "20 of 90 bytes"},
        {'P', "9 of 90 bytes"},
        {'T', "\r\r\nTransfer complete\n"},
        {'L', "transfer complete"}},
       "dsz: Zmodem send of X\r\nSending: x\r\n"
       "\rdsz: 10 of 90 bytes\rdsz: 20 of 90 bytes\rdsz: 9 of 90 bytes "
       "\r\r\nTransfer complete\r\ndsz: transfer complete\r\n"},
      {"what comes after a figure goes below it",
       true,
       {{'P', "1 of 2 bytes"}, {'T', "sz: skipped: x\n"}, {'P', "2 of 2 bytes"}, {'L', "failed"}},
       "\rdsz: 1 of 2 bytes\r\nsz: skipped: x\r\n\rdsz: 2 of 2 bytes\r\ndsz: failed\r\n"},
      {"a figure after text that is not a whole line",
       true,
       {{'T', "Sending: x"}, {'P', "1 of 2 bytes"}},
       "Sending: x\r\n\rdsz: 1 of 2 bytes"},
      {"not a terminal",
       false,
       {{'L', "a"}, {'P', "1 of 2 bytes"}, {'T', "x\n"}, {'T', "partial"}, {'P', "2 of 2 bytes"}},
       "dsz: a\ndsz: 1 of 2 bytes\nx\npartial\ndsz: 2 of 2 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console = c.terminal ? Terminal() : Pipe();
    ConsoleWriter writer(console.writer.fd(), "dsz: ");
    EXPECT_EQ(writer.Terminal(), c.terminal);
    for (const Op& op : c.ops) {
      if (op.kind == 'L') writer.Line(op.text);
      if (op.kind == 'T') writer.Text(op.text);
      if (op.kind == 'P') writer.Progress(op.text);
    }
    EXPECT_EQ(ReadWhatIsThere(console.reader.fd(), c.shown.size()), c.shown);
  }
}

// A console that reads nothing: every call returns at once, the descriptor the door shares
// keeps blocking, a bounded backlog of whole lines waits, and figures are left out meanwhile.
TEST(ConsoleWriter, NeverWaitsForAConsoleThatIsBehind) {
  Console console = Pipe();
  ASSERT_GT(::fcntl(console.writer.fd(), F_SETPIPE_SZ, 4096), 0);
  ConsoleWriter writer(console.writer.fd(), "dsz: ");
  const std::string line(45, 'x');  // 51 bytes with "dsz: " and "\n"
  constexpr int kLines = 2000;      // about 100 KB: more than the backlog
  for (int i = 0; i < kLines; ++i) writer.Line(line);
  EXPECT_GE(writer.Watch().fd, 0) << "nothing waits for the console";
  EXPECT_EQ(::fcntl(console.writer.fd(), F_GETFL) & O_NONBLOCK, 0)
      << "the door's descriptor was made non-blocking";
  writer.Progress("1 of 2 bytes");  // behind: left out

  // The console reads again: what waited comes, in whole lines, and no figure among them.
  std::string shown;
  for (int round = 0; round < 1000 && writer.Watch().fd >= 0; ++round) {
    shown += ReadWhatIsThere(console.reader.fd());
    writer.Flush();
  }
  shown += ReadWhatIsThere(console.reader.fd());
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.size() % (line.size() + 6), 0u) << "a line was cut";
  EXPECT_LT(shown.size(), kLines * (line.size() + 6)) << "the backlog has no bound";
  EXPECT_EQ(shown.find("of 2 bytes"), std::string::npos);
  writer.Progress("2 of 2 bytes");  // caught up: shown
  EXPECT_EQ(ReadWhatIsThere(console.reader.fd()), "dsz: 2 of 2 bytes\n");

  // At the end, what a stuck console has not taken by the deadline is dropped.
  for (int i = 0; i < kLines; ++i) writer.Line(line);
  writer.Finish(std::chrono::steady_clock::now());
  EXPECT_LT(writer.Watch().fd, 0);
}

}  // namespace
}  // namespace dsz
