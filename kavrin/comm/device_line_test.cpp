#include "kavrin/comm/device_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kavrin/comm/comm.h"
#include "kavrin/comm/line_test_support.h"
#include "platform/environment.h"
#include "platform/system_calls.h"
#include "testing/scratch_dir.h"

namespace kavrin::comm {
namespace {

using test::Clock;
using test::ExpectLooksWatchTheOtherDescriptor;
using test::kDeadline;
using test::MsLeft;
using test::ReadBytes;
using test::ReadThroughComm;
using test::WriteBytes;

// Compares field by field, since termios may hold padding or members that say nothing about the
// mode. The speeds are asked for through the library because where they are stored differs between
// systems.
bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A pseudo-terminal pair: the master is the caller's side (the BBS's modem), the slave the
// door's line.
class PtyLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    masterEnd_.Reset(master_);
    slaveEnd_.Reset(slave_);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void HangUp() {
    masterEnd_.Reset();
    master_ = -1;
  }
  void OpenFossil(Comm& comm, int16_t& status) {
    status = comm.CommOpen(1, {.fossil = true});
    comm.carrierEvent().On();
  }

  platform::UniqueFd masterEnd_;
  platform::UniqueFd slaveEnd_;
  int master_ = -1;  // the descriptors the ends own, as the tests hand them on
  int slave_ = -1;
  termios before_{};
};

TEST_F(PtyLine, FossilModeCarriesEveryByteBothWaysUntranslated) {
  // One descriptor serves both directions, as with a terminal on standard input and output; the
  // line then records and restores it once.
  SystemLineProvider lines(slave_, slave_);
  Comm comm(lines);
  int16_t status = 0;
  OpenFossil(comm, status);
  ASSERT_EQ(status, FossilSignature);

  // Control keys, CR, NUL and high bytes arrive as sent: no line editing, no signals.
  const std::string typed("AT\r\x03\x1A\x0F\x16\x7F\x00\xFF\xB0\n", 12);
  // The length 12 was given because the text holds a NUL at index 8, where a plain literal would
  // stop. The cut after 5 bytes falls behind Ctrl-C and Ctrl-Z, the keys a terminal with signals
  // on would act on.
  WriteBytes(master_, typed.substr(0, 5));
  WriteBytes(master_, typed.substr(5));
  EXPECT_EQ(ReadThroughComm(comm, typed.size()), typed);

  // Nothing echoed back, no NL to CR NL on the way out.
  const std::string screen("\x1B[6n\n\xDB\xFF\x00!", 9);
  comm.CommSendString(screen);
  // The first bytes back must be the screen text: an echo of what was typed would stand in front
  // of it, and output processing would put a CR before the NL.
  EXPECT_EQ(ReadBytes(master_, screen.size()), screen);
  EXPECT_FALSE(comm.carrierEvent().Raised());
}

TEST_F(PtyLine, FossilModeIsRawForTheSessionAndGivenBackExactlyAfter) {
  // O_NONBLOCK belongs to the open file, which every copy of the descriptor shares, so one left
  // set would change the line for the BBS too.
  int flagsBefore = fcntl(slave_, F_GETFL);
  {
    // The inner block lets the second session end by destruction, without a call to CommClose.
    SystemLineProvider lines(slave_, slave_);
    Comm comm(lines);
    int16_t status = 0;
    OpenFossil(comm, status);
    termios during{};
    ASSERT_EQ(tcgetattr(slave_, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | ISTRIP | INLCR | IGNCR), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    // Expects CS8 with parity and HUPCL clear: a handed-over connection is made eight bits clean
    // when the settings name no word length or parity.
    EXPECT_EQ(during.c_cflag & (CSIZE | PARENB | HUPCL), static_cast<tcflag_t>(CS8));
    // Comm asks for flow control 3, which includes XON/XOFF; the handed-over line turns that half
    // off again.
    EXPECT_EQ(during.c_iflag & (IXON | IXOFF), 0u) << "a caller's Ctrl-S is a key";

    comm.CommClose();
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_TRUE(SameMode(after, before_));
    EXPECT_EQ(fcntl(slave_, F_GETFL), flagsBefore) << "no O_NONBLOCK left on the BBS's line";

    // Reopened and left to the destructor: given back all the same.
    OpenFossil(comm, status);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_TRUE(SameMode(after, before_));

  // The caller is still connected: both directions work on the BBS's descriptors.
  WriteBytes(slave_, "back");
  EXPECT_EQ(ReadBytes(master_, 4), "back");
}

TEST_F(PtyLine, AFatalSignalStillGivesTheModesBack) {
  // The session runs in a child, which the signal can end without ending the test. Both processes
  // have the same terminal, so the parent can read the modes the child left behind.
  pid_t door = fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    SystemLineProvider lines(slave_, slave_);
    Comm comm(lines);
    int16_t status = 0;
    OpenFossil(comm, status);
    // No destructor runs after this, so the modes can only come back through the state the line
    // registered for restoring when it started.
    raise(SIGABRT);  // nobody takes it: the program ends
    // Reached only if the signal did not end the child. It leaves without unwinding, so the child
    // never goes on running the parent's tests; the parent then fails on WIFSIGNALED.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(door, &status, 0), door);
  ASSERT_TRUE(WIFSIGNALED(status));
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_TRUE(SameMode(after, before_));
}

TEST_F(PtyLine, FlushDiscardsWhatArrivedBeforeIt) {
  SystemLineProvider lines(slave_, slave_);
  Comm comm(lines);
  int16_t status = 0;
  OpenFossil(comm, status);
  WriteBytes(master_, "noise");
  EXPECT_EQ(ReadThroughComm(comm, 1), "n");  // it has arrived; the rest waits in the buffer
  // The line discards the device's input queue, polls once more for what is left, and then clears
  // its own buffer, so it does not matter how far the bytes had come.
  comm.CommFlushInput();
  EXPECT_EQ(comm.CommCharReady(), 0);
  WriteBytes(master_, "Y");
  EXPECT_EQ(ReadThroughComm(comm, 1), "Y");
}

// True once fd has something to read (the pty's bytes reach the slave a moment after they were
// written), under the deadline.
bool Readable(int fd) {
  pollfd watch{fd, POLLIN, 0};
  return poll(&watch, 1, MsLeft(Clock::now() + kDeadline)) == 1;
}

// The line's look also watches another descriptor (the sysop's keys) in its one poll(), with
// input and output on descriptors of their own as under /FD: what each side had is told apart,
// the line's byte is read, the other's left for its reader, and a look that found the line quiet
// stands for the next carrier check.
TEST_F(PtyLine, ALookAtTheLineAlsoTellsOfAnotherDescriptor) {
  platform::UniqueFd output(dup(slave_));
  SystemLineProvider lines(slave_, output.fd());
  Comm comm(lines);
  int16_t status = 0;
  OpenFossil(comm, status);
  std::optional<platform::PipePair> keys = platform::MakePipe();
  ASSERT_TRUE(keys);
  ExpectLooksWatchTheOtherDescriptor(
      comm, *keys, {{"", false, 0}, {"", true, 0}, {"q", false, 'q'}, {"x", true, 'x'}},
      [&](const std::string& line) {
        WriteBytes(master_, line);
        ASSERT_TRUE(Readable(slave_));
      });
  // A caller gone shows in the same look, and the other descriptor is still watched.
  HangUp();
  ASSERT_TRUE(Readable(slave_));
  AlsoWatched also{.fd = keys->read.fd()};
  EXPECT_EQ(comm.CommReadChar(also), 0);
  EXPECT_TRUE(also.seen);
  EXPECT_FALSE(also.readable);
  EXPECT_NE(comm.CommCarrierLost(), 0);
  also = {.fd = keys->read.fd()};
  WriteBytes(keys->write.fd(), "k");
  EXPECT_EQ(comm.CommReadChar(also), 0);
  EXPECT_TRUE(also.seen && also.readable);
}

TEST_F(PtyLine, HangUpWhileReadingRaisesTheEvent) {
  SystemLineProvider lines(slave_, slave_);
  Comm comm(lines);
  int16_t status = 0;
  OpenFossil(comm, status);
  EXPECT_EQ(comm.CommCarrierLost(), 0);
  HangUp();
  // The wait watches no keyboard here. A hang-up counts as the line being ready, otherwise the
  // door would sleep through the loss; the check for bytes that follows raises the event.
  InputReady ready = comm.WaitForInput(-1, MsLeft(Clock::now() + kDeadline));
  EXPECT_TRUE(ready.line);
  EXPECT_EQ(comm.CommCharReady(), 0);
  EXPECT_TRUE(comm.carrierEvent().Take());
  EXPECT_NE(comm.CommCarrierLost(), 0);
  comm.CommClose();  // on a hung-up line too
}

TEST_F(PtyLine, HangUpWhileASendWaitsForRoomStopsItAndRaisesTheEvent) {
  SystemLineProvider lines(slave_, slave_);
  Comm comm(lines);
  int16_t status = 0;
  OpenFossil(comm, status);
  // Far more than the pseudo-terminal holds: the send must wait for room. The caller takes
  // the first bytes (so the send is under way) and then hangs up.
  std::string picture(1 << 20, '\xB1');
  std::string received;
  // The caller needs a thread of its own because the send below blocks this one. The string
  // received and the master descriptor belong to that thread until the join.
  std::thread caller([&] {
    received = ReadBytes(master_, 1);
    HangUp();
  });
  // Returns only because the hang-up makes the line fail; the 1048576 bytes would never fit and
  // nobody reads on.
  comm.CommSendString(picture);
  caller.join();
  EXPECT_EQ(received, "\xB1");
  EXPECT_TRUE(comm.carrierEvent().Take());
  EXPECT_NE(comm.CommCarrierLost(), 0);
}

TEST_F(PtyLine, DirectModeOpensTheDeviceNamedForThePort) {
  std::string device = ttyname(slave_);
  // No standard input or output needed.
  SystemLineProvider lines(-1, -1, platform::MapEnvironment({{"KAVRIN_COM1", device}}));
  Comm comm(lines);
  comm.CommOpen(1);
  comm.carrierEvent().On();
  EXPECT_EQ(comm.OpenError(), "");
  EXPECT_EQ(comm.CommCarrierLost(), 0);

  termios during{};
  ASSERT_EQ(tcgetattr(slave_, &during), 0);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(during.c_cflag & HUPCL, 0u);
  EXPECT_EQ(cfgetospeed(&during), cfgetospeed(&before_)) << "speed 0 leaves the speed";
  EXPECT_EQ(during.c_cflag & (CSIZE | PARENB), before_.c_cflag & (CSIZE | PARENB));
  EXPECT_EQ(during.c_iflag & (IXON | IXOFF), 0u) << "no XON/XOFF on a pseudo-terminal";

  WriteBytes(master_, "\x1B[A12;40");
  EXPECT_EQ(ReadThroughComm(comm, 8), "\x1B[A12;40");
  comm.CommSendString("Hi\r\n");
  EXPECT_EQ(ReadBytes(master_, 4), "Hi\r\n");

  // Closing leaves the caller connected for the BBS, which holds the line too and takes it
  // over in a raw mode of its own.
  comm.CommClose();
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_cflag & HUPCL, 0u) << "our close must never drop DTR";
  EXPECT_TRUE(after.c_lflag & ICANON) << "the rest is given back";
  cfmakeraw(&after);
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &after), 0);
  WriteBytes(master_, "still");
  EXPECT_EQ(ReadBytes(slave_, 5), "still");
  WriteBytes(slave_, "here");
  EXPECT_EQ(ReadBytes(master_, 4), "here");
}

TEST(MakeRawMode, SettingsOtherThanZeroAreAppliedAndZeroLeavesTheBbssOwn) {
  // The starting mode has the flags set that a raw session must clear, and leaves VMIN at 0, so
  // each change shows in the result.
  termios bbs{};
  bbs.c_iflag = ICRNL | IXON | ISTRIP;
  bbs.c_oflag = OPOST | ONLCR;
  bbs.c_cflag = CS7 | PARENB | CREAD | HUPCL | CLOCAL;
  bbs.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
  cfsetospeed(&bbs, B9600);
  cfsetispeed(&bbs, B9600);
  // clang-format off
  struct Case {
    const char* name;
    // In the order port, word length, parity, speed, flow control: {1, 7, 'e', 2400, 2} is 7 bits,
    // even parity, 2400 bps, RTS/CTS only.
    LineSettings settings;
    RawModeOptions options;
    speed_t speed;
    tcflag_t cflagBits;  // under CSIZE | PARENB | PARODD | CRTSCTS
    // Any flow control but 0 replaces both kinds. In the 2400 case the value 2 clears the IXON
    // found and sets CRTSCTS; with 0 the IXON found stays, unless softwareFlow is off.
    tcflag_t iflagBits;  // under IXON | IXOFF
  } cases[] = {
      {"all left as set", {1, 0, 0, 0, 0}, {}, B9600, CS7 | PARENB, IXON},
      {"door's direct open of a serial device", {1, 0, 0, 0, 3}, {}, B9600,
       CS7 | PARENB | CRTSCTS, IXON | IXOFF},
      {"door's FOSSIL open", {1, 0, 0, 0, 3}, {.eightBitClean = true, .softwareFlow = false},
       B9600, CS8 | CRTSCTS, 0},
      {"door's direct open of a pseudo-terminal", {1, 0, 0, 0, 3}, {.softwareFlow = false},
       B9600, CS7 | PARENB | CRTSCTS, 0},
      {"a pseudo-terminal's XON/XOFF left by the BBS", {1, 0, 0, 0, 0}, {.softwareFlow = false},
       B9600, CS7 | PARENB, 0},
      {"8N1 at 19200", {1, 8, 'N', 19200, 1}, {}, B19200, CS8, IXON | IXOFF},
      {"7E1 at 2400", {1, 7, 'e', 2400, 2}, {}, B2400, CS7 | PARENB | CRTSCTS, 0},
      {"odd parity at 115200", {1, 8, 'O', 115200, 3}, {.eightBitClean = true}, B115200,
       CS8 | PARENB | PARODD | CRTSCTS, IXON | IXOFF},
      {"unknown speed is left", {1, 0, 0, 1234, 0}, {}, B9600, CS7 | PARENB, IXON},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy, so no case inherits the changes of the one before.
    termios mode = bbs;
    MakeRawMode(mode, c.settings, c.options);
    EXPECT_EQ(cfgetospeed(&mode), c.speed);
    EXPECT_EQ(cfgetispeed(&mode), c.speed);
    EXPECT_EQ(mode.c_cflag & (CSIZE | PARENB | PARODD | CRTSCTS), c.cflagBits);
    EXPECT_EQ(mode.c_iflag & (IXON | IXOFF), c.iflagBits);
    EXPECT_EQ(mode.c_iflag & (ICRNL | ISTRIP), 0u);
    EXPECT_EQ(mode.c_oflag & OPOST, 0u);
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    // HUPCL is cleared and CREAD set in every case, while CLOCAL stays as found.
    EXPECT_EQ(mode.c_cflag & (HUPCL | CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(mode.c_cc[VMIN], 1);
    EXPECT_EQ(mode.c_cc[VTIME], 0);
  }
}

TEST(DirectDevicePath, NamesTheDeviceOfEachPort) {
  const platform::Environment env =
      platform::MapEnvironment({{"KAVRIN_COM3", "/dev/pts/9"}, {"KAVRIN_COM4", ""}});
  // clang-format off
  struct Case {
    // COM base addresses are turned into port numbers before the lookup: 0x3E8 becomes 3 and so
    // finds KAVRIN_COM3. 0x300 is no such base, stays 768 and is out of the range 1 to 15.
    int port;
    const char* path;
  } cases[] = {
      {1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {15, "/dev/ttyS14"}, {0x2F8, "/dev/ttyS1"},
      {3, "/dev/pts/9"}, {0x3E8, "/dev/pts/9"},  // named in the environment
      {4, "/dev/ttyS3"},                         // named empty: the default
      {0, ""}, {16, ""}, {-1, ""}, {0x300, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(DirectDevicePath(c.port, env), c.path);
  }
}

TEST(DirectMode, DeviceThatCannotBeOpenedIsNamedInTheError) {
  // The two cases fail at different steps: the first path cannot be opened, while /dev/null opens
  // but has no terminal modes to read.
  struct Case {
    const char* device;
    const char* inError;
  } cases[] = {
      {"/nonexistent/ttyS3", "/nonexistent/ttyS3"},
      {"/dev/null", "not a serial device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    std::string error;
    EXPECT_EQ(OpenDirectLine({4, 0, 0, 0, 3}, platform::MapEnvironment({{"KAVRIN_COM4", c.device}}),
                             error),
              nullptr);
    EXPECT_NE(error.find(c.inError), std::string::npos) << error;
  }
}

TEST(FossilMode, RefusesStandardInputAndOutputThatAreNotUsable) {
  std::optional<platform::PipePair> pipe = platform::MakePipe();
  ASSERT_TRUE(pipe);
  const int readEnd = pipe->read.fd();
  const int writeEnd = pipe->write.fd();
  int closedFd = -1;  // a number that was open a moment ago
  {
    platform::UniqueFd copy = platform::DuplicateFd(readEnd);
    closedFd = copy.fd();
  }
  platform::UniqueFd null = platform::OpenFd("/dev/null", O_RDWR);
  testing_fakes::ScratchDir scratch("nestora-fossil-");
  platform::UniqueFd file = platform::OpenFd((scratch / "regular").string(), O_RDWR | O_CREAT,
                                             0600);
  ASSERT_TRUE(null && file);
  struct Case {
    const char* name;
    int input;
    int output;
  } cases[] = {
      {"input closed", closedFd, writeEnd},
      {"output closed", readEnd, closedFd},
      {"input a regular file", file.fd(), writeEnd},
      {"a device that is no terminal", null.fd(), null.fd()},
      {"input open for writing only", writeEnd, writeEnd},
      {"output open for reading only", readEnd, readEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemLineProvider lines(c.input, c.output);
    Comm comm(lines);
    int16_t status = 0;
    status = comm.CommOpen(1, {.fossil = true});
    EXPECT_NE(status, FossilSignature);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_NE(comm.OpenError(), "");
  }
}

// The output is looked at for a hang-up of its own only where it is another connection than the
// input: a pipe's other end going is seen by the next look, without a send.
TEST(FossilMode, AnOutputOfItsOwnIsWatchedForItsHangUp) {
  std::optional<platform::PipePair> in = platform::MakePipe();
  std::optional<platform::PipePair> out = platform::MakePipe();
  ASSERT_TRUE(in && out);
  auto sockets = platform::MakeSocketPair();
  ASSERT_TRUE(sockets);
  platform::UniqueFd sameSocket = platform::DuplicateFd(sockets->first.fd());
  EXPECT_FALSE(OneConnection(in->read.fd(), in->write.fd()));  // one inode, two ends
  EXPECT_FALSE(OneConnection(in->read.fd(), out->write.fd()));
  EXPECT_TRUE(OneConnection(sockets->first.fd(), sameSocket.fd()));
  EXPECT_FALSE(OneConnection(sockets->first.fd(), sockets->second.fd()));

  SystemLineProvider lines(in->read.fd(), out->write.fd());
  Comm comm(lines);
  ASSERT_EQ(comm.CommOpen(1, {.fossil = true}), FossilSignature);
  EXPECT_EQ(comm.CommReadChar(), 0);
  EXPECT_EQ(comm.CommCarrierLost(), 0);
  out->read.Reset();
  EXPECT_EQ(comm.CommReadChar(), 0);  // the look that sees it
  EXPECT_NE(comm.CommCarrierLost(), 0);
}

TEST(FossilMode, PipesAndSocketsAreUsableAndTheirHangUpIsLossOfCarrier) {
  // The caller writes the input pipe and reads the output pipe.
  std::optional<platform::PipePair> in = platform::MakePipe();
  std::optional<platform::PipePair> out = platform::MakePipe();
  ASSERT_TRUE(in && out);
  {
    SystemLineProvider lines(in->read.fd(), out->write.fd());
    Comm comm(lines);
    int16_t status = 0;
    status = comm.CommOpen(1, {.fossil = true});
    comm.carrierEvent().On();
    ASSERT_EQ(status, FossilSignature);
    WriteBytes(in->write.fd(), "Y\r");
    EXPECT_EQ(ReadThroughComm(comm, 2), "Y\r");
    comm.CommSendString("ok\n");
    EXPECT_EQ(ReadBytes(out->read.fd(), 3), "ok\n");

    // The reader of the output goes away: no SIGPIPE death, the send stops.
    out->read.Reset();
    comm.CommSendString("lost");
    EXPECT_TRUE(comm.carrierEvent().Take());
  }
  {
    // End of file on the input is a hang-up too.
    auto sockets = platform::MakeSocketPair();
    ASSERT_TRUE(sockets);
    platform::UniqueFd& door = sockets->first;
    platform::UniqueFd& caller = sockets->second;
    SystemLineProvider lines(door.fd(), door.fd());
    Comm comm(lines);
    int16_t status = 0;
    status = comm.CommOpen(1, {.fossil = true});
    comm.carrierEvent().On();
    ASSERT_EQ(status, FossilSignature);
    comm.CommSendString("hello");
    EXPECT_EQ(ReadBytes(caller.fd(), 5), "hello");
    caller.Reset();
    EXPECT_TRUE(comm.WaitForInput(-1, MsLeft(Clock::now() + kDeadline)).line);
    EXPECT_EQ(comm.CommCharReady(), 0);
    EXPECT_TRUE(comm.carrierEvent().Take());
    comm.CommClose();
  }
}

// Without a line there is no look to watch in: the other descriptor is left to its reader.
TEST(CommReadChar, WithoutALineNothingIsWatched) {
  std::optional<platform::PipePair> keys = platform::MakePipe();
  ASSERT_TRUE(keys);
  SystemLineProvider lines(-1, -1);
  Comm comm(lines);
  AlsoWatched also{.fd = keys->read.fd(), .seen = true};
  EXPECT_EQ(comm.CommReadChar(also), 0);
  EXPECT_FALSE(also.seen);
}

TEST(WaitForInput, WakesForTheKeyboardAndTimesOut) {
  std::optional<platform::PipePair> keys = platform::MakePipe();
  ASSERT_TRUE(keys);
  SystemLineProvider lines(-1, -1);
  Comm comm(lines);  // a local session: no line
  // A timeout of 0 only looks and returns at once, with neither side ready.
  InputReady none = comm.WaitForInput(keys->read.fd(), 0);
  EXPECT_FALSE(none.line || none.keyboard);
  WriteBytes(keys->write.fd(), "\x1B");
  // The key is already in the pipe, so the deadline matters only if the wait fails to notice it.
  InputReady key = comm.WaitForInput(keys->read.fd(), MsLeft(Clock::now() + kDeadline));
  EXPECT_TRUE(key.keyboard);
  EXPECT_FALSE(key.line);
}

}  // namespace
}  // namespace kavrin::comm
