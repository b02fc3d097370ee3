#include "tools/dsz/transfer.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/system_calls.h"
#include "testing/read_to_end.h"
#include "testing/scratch_dir.h"

namespace dsz {
namespace {

namespace fs = std::filesystem;
using Kind = TransferOutcome::Kind;

// What waits to be read on the descriptor now.
std::string ReadWaiting(int fd) {
  std::string got;
  char buffer[4096];
  pollfd watch{fd, POLLIN, 0};
  while (::poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN) != 0) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// A stand-in sender: a shell script on a pseudo-terminal line, its console a pipe.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    master_.Reset(master);
    line_.Reset(slave);
  }

  std::string Sender(const std::string& body) {
    fs::path path = dir_ / "sz";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  // Runs the transfer; console receives what the sender said on its standard error.
  TransferOutcome Run(const std::string& program, std::string& console) {
    std::optional<platform::PipePair> consolePipe = platform::MakePipe();
    EXPECT_TRUE(consolePipe);
    TransferSettings settings;
    settings.program = program;
    settings.argv = {"sz", "--zmodem"};
    settings.environment = {"LC_ALL=de_DE.UTF-8", "NESTORA_SEEN=yes"};
    settings.lineInput = settings.lineOutput = line_.fd();
    std::optional<ConsoleWriter> writer(std::in_place, consolePipe->write.fd(), "dsz: ");
    TransferOutcome outcome = RunTransfer(settings, *writer);
    writer.reset();
    consolePipe->write.Reset();
    console = testing_fakes::ReadToEnd(consolePipe->read.fd());
    return outcome;
  }

  testing_fakes::ScratchDir scratch_{"nestora-transfer-"};
  fs::path dir_ = scratch_.path();
  platform::UniqueFd master_;
  platform::UniqueFd line_;
};

TEST_F(TransferTest, SendersEndMapsToTheOutcomeAndTheLineIsGivenBack) {
  // clang-format off
  struct Case {
    const char* name;
    std::string body;  // "" = no program at all
    Kind kind;
    int status;
    std::string console;
  } cases[] = {
      {"sent, in English, with the environment given",
       "echo \"$LC_ALL $NESTORA_SEEN\" >&2; exit 0", Kind::kSent, 0, "C yes\n"},
      {"failed", "exit 3", Kind::kFailed, 3, ""},
      {"incomplete", "echo 'Transfer incomplete' >&2", Kind::kIncomplete, 0,
       "Transfer incomplete\n"},
      {"killed", "kill -KILL $$", Kind::kSignalled, SIGKILL, ""},
      {"not started", "", Kind::kNotStarted, ENOENT, ""},
  };
  // clang-format on
  termios before{};
  ASSERT_EQ(::tcgetattr(line_.fd(), &before), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string program = c.body.empty() ? (dir_ / "missing").string() : Sender(c.body);
    std::string console;
    TransferOutcome outcome = Run(program, console);
    EXPECT_EQ(outcome.kind, c.kind) << outcome.message;
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(console, c.console);
    termios after{};
    ASSERT_EQ(::tcgetattr(line_.fd(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);  // raw for the transfer, given back after
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
  }
}

// On a terminal the sender runs behind the relay: no terminal call of its own reaches the
// line (lrzsz's drain and flush at its end dropped its last bytes on a pseudo-terminal), what
// it wrote just before it ended reaches the caller, and the line is raw meanwhile.
TEST_F(TransferTest, OnATerminalTheSendersLastBytesReachTheCaller) {
  std::string console;
  TransferOutcome outcome = Run(Sender("[ -t 0 ] || [ -t 1 ] || echo 'no terminal' >&2\n"
                                       "printf 'data\\nOO'"),
                                console);
  EXPECT_EQ(outcome.kind, Kind::kSent) << outcome.message;
  EXPECT_EQ(console, "no terminal\n");
  // Raw for the transfer: the line feed reached the caller as it was, with no carriage return.
  EXPECT_EQ(ReadWaiting(master_.fd()), "data\nOO");
}

// Nobody reads the console while the sender writes a megabyte of messages: the transfer is not
// held up, and the console gets what fits.
TEST_F(TransferTest, AConsoleThatIsNotReadDoesNotHoldTheTransferUp) {
  std::string console;
  TransferOutcome outcome = Run(Sender("head -c 1000000 /dev/zero | tr '\\0' x >&2"), console);
  EXPECT_EQ(outcome.kind, Kind::kSent) << outcome.message;
  EXPECT_GT(console.size(), 0u);
  EXPECT_LT(console.size(), 1000000u);
}

}  // namespace
}  // namespace dsz
