#include "kavrin/comm/socket_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kavrin/comm/comm.h"
#include "kavrin/comm/device_line.h"
#include "kavrin/comm/line_test_support.h"
#include "platform/system_calls.h"

namespace kavrin::comm {
namespace {

using namespace std::string_literals;
using test::Clock;
using test::ExpectLooksWatchTheOtherDescriptor;
using test::kDeadline;
using test::MsLeft;
using test::ReadBytes;
using test::ReadThroughComm;
using test::WriteBytes;

// Twelve bytes, two of them NUL. The s suffix keeps them all, where a plain literal would end at
// the first NUL, after eight.
const std::string kOffer = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00"s;

// The value stays -1 when getsockopt fails, so a check for 0 also fails on a closed descriptor.
int NoDelay(int fd) {
  int value = -1;
  socklen_t size = sizeof value;
  getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size);
  return value;
}

// A loopback TCP connection: bbs is the BBS's copy of the caller's socket, the one the door
// inherits; caller is the caller's program at the far end.
struct TcpConnection {
  // Binds to port 0 so that the kernel picks a free port. The listener closes when the constructor
  // returns, which leaves the accepted connection standing.
  TcpConnection() {
    platform::UniqueFd listener = platform::MakeSocket(AF_INET, SOCK_STREAM);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener.fd(), 1), 0);
    // Reads back the port the kernel chose, which connect needs below.
    EXPECT_EQ(getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    callerEnd = platform::MakeSocket(AF_INET, SOCK_STREAM);
    // One thread is enough: the kernel completes the handshake into the listen queue, so connect
    // returns before anyone accepts.
    EXPECT_EQ(connect(callerEnd.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    bbsEnd = platform::AcceptConnection(listener.fd());
    EXPECT_TRUE(bbsEnd.IsOpen());
    caller = callerEnd.fd();
    bbs = bbsEnd.fd();
  }
  // The caller's program goes away: an orderly close, or a reset.
  void CallerLeaves(bool reset) {
    if (reset) {
      // Lingering on with a time of zero makes the close send a reset instead of a FIN.
      linger abort{1, 0};
      setsockopt(caller, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    callerEnd.Reset();
    caller = -1;
  }

  platform::UniqueFd bbsEnd;
  platform::UniqueFd callerEnd;
  int bbs = -1;  // the descriptors the ends own, as the tests hand them on
  int caller = -1;
};

// Members are destroyed in reverse order, so the Comm goes first, while its provider and the
// socket it borrows still exist.
class SocketLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The EXPECTs in TcpConnection's constructor only record a failure; an ASSERT here keeps the
    // test body from running without a connection.
    ASSERT_GE(tcp_.bbs, 0);
    ASSERT_GE(tcp_.caller, 0);
  }
  void OpenLine(SocketSpeaks speaks) {
    comm_.CommOpenInherited(bbs_, speaks);
    comm_.carrierEvent().On();
    ASSERT_EQ(comm_.OpenError(), "");
  }

  TcpConnection tcp_;
  const int bbs_ = tcp_.bbs;
  const int caller_ = tcp_.caller;
  SystemLineProvider lines_;
  Comm comm_{lines_};
};

TEST_F(SocketLineTest, TelnetIsSpokenBothWaysAndTheCallerGetsOnlyTheDoorsBytes) {
  OpenLine(SocketSpeaks::kTelnet);
  // Taking the offer off the stream first lets the later reads start exactly at the door's next
  // bytes.
  EXPECT_EQ(ReadBytes(caller_, kOffer.size()), kOffer) << "the requests go out before anything";

  // A terminal-type request, an Enter as CR NUL, a 0xFF as IAC IAC, an Enter as CR LF.
  WriteBytes(caller_, "\xFF\xFD\x18"s + "a\r\0\xFF\xFF\r\nb"s);
  // Eight data bytes become five: the NUL after the first CR and the LF after the second are
  // dropped, and the doubled 0xFF becomes one.
  EXPECT_EQ(ReadThroughComm(comm_, 5), "a\r\xFF\rb");
  EXPECT_EQ(ReadBytes(caller_, 3), "\xFF\xFC\x18") << "refused";

  // Only the 0xFF grows on the way out, so five bytes become six; the NUL after the CR is sent as
  // given.
  comm_.CommSendString("x\xFFy\r\0"s);
  EXPECT_EQ(ReadBytes(caller_, 6), "x\xFF\xFFy\r\0"s);
  EXPECT_FALSE(comm_.carrierEvent().Raised());
}

TEST_F(SocketLineTest, RawCarriesEveryByteAsItIsAndOffersNothing) {
  OpenLine(SocketSpeaks::kRaw);
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  WriteBytes(caller_, all);
  EXPECT_EQ(ReadThroughComm(comm_, all.size()), all);
  comm_.CommSendString(all);
  // TCP keeps the order, so an offer sent at opening would sit in front of these 256 bytes and
  // break the comparison.
  EXPECT_EQ(ReadBytes(caller_, all.size()), all) << "no telnet request before the bytes";
}

// Both rounds use the same socket and Comm, so the second also shows that a line can be opened
// again after CommClose.
TEST_F(SocketLineTest, TheSocketIsGivenBackAsFoundAndStillConnected) {
  for (bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking ? "found non-blocking" : "found blocking");
    int found = fcntl(bbs_, F_GETFL);
    found = nonBlocking ? (found | O_NONBLOCK) : (found & ~O_NONBLOCK);
    ASSERT_EQ(fcntl(bbs_, F_SETFL, found), 0);
    ASSERT_EQ(NoDelay(bbs_), 0);

    OpenLine(SocketSpeaks::kTelnet);
    EXPECT_NE(NoDelay(bbs_), 0) << "keys and screens are not held back for the session";
    EXPECT_EQ(fcntl(bbs_, F_GETFL), found) << "the BBS's blocking mode is left alone";
    // Lending the line clears O_NONBLOCK and taking it back restores it. Only the second round,
    // which starts non-blocking, can show the change.
    LineDescriptors lent = comm_.HandOverLine();
    EXPECT_EQ(lent.input, bbs_);
    EXPECT_EQ(lent.output, bbs_);
    EXPECT_EQ(fcntl(bbs_, F_GETFL) & O_NONBLOCK, 0) << "the transfer program gets it blocking";
    comm_.TakeBackLine();
    EXPECT_EQ(fcntl(bbs_, F_GETFL), found);
    comm_.CommClose();

    EXPECT_EQ(NoDelay(bbs_), 0);
    EXPECT_EQ(fcntl(bbs_, F_GETFL), found);
    // Empties the caller's queue of the offer, so that the recv below meets either nothing or the
    // end of the stream.
    ReadBytes(caller_, kOffer.size());
    // No FIN reached the caller, and the BBS talks on with it both ways.
    char byte;
    // After a FIN recv would return 0; -1 with EAGAIN means connected with nothing to read.
    EXPECT_EQ(recv(caller_, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    WriteBytes(bbs_, "bbs");
    EXPECT_EQ(ReadBytes(caller_, 3), "bbs");
    WriteBytes(caller_, "ok");
    EXPECT_EQ(ReadBytes(bbs_, 2), "ok");
  }
}

// The option belongs to the socket, not to the descriptor, so what the forked child sets or puts
// back is visible here in the parent.
TEST_F(SocketLineTest, AFatalSignalStillGivesTheSocketBack) {
  pid_t door = fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    SystemLineProvider lines;
    Comm comm(lines);
    comm.CommOpenInherited(bbs_, SocketSpeaks::kRaw);
    raise(SIGABRT);  // nobody takes it: the program ends
    // Reached only if the signal did not end the child; the exit is then an ordinary one and
    // WIFSIGNALED fails in the parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(door, &status, 0), door);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_EQ(NoDelay(bbs_), 0);
}

// A caller who floods requests and reads none of the answers: the door stops reading once
// enough answers wait, so neither they nor what the caller can push grows without bound, and
// a wait for input then waits for room instead of spinning. Once the caller reads, every
// request has had its answer and its keys come through.
TEST_F(SocketLineTest, AFloodOfRequestsFromACallerWhoNeverReadsIsReadNoFurther) {
  for (int fd : {bbs_, caller_}) {
    int size = 64 * 1024;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
  }
  OpenLine(SocketSpeaks::kTelnet);
  const std::string request = "\xFF\xFD\xC8"s;  // IAC DO 200, refused each time
  std::string flood;
  for (int i = 0; i < 4096; ++i) flood += request;
  // The caller sends while the socket takes it and the door runs between its sends; it stops
  // when neither has moved for a few rounds.
  size_t pushed = 0;
  for (int still = 0; still < 3 && pushed < size_t{64} * 1024 * 1024;) {
    const size_t from = pushed % flood.size();
    ssize_t put = send(caller_, flood.data() + from, flood.size() - from, MSG_DONTWAIT);
    if (put > 0) pushed += static_cast<size_t>(put);
    comm_.CommCharReady();
    const bool doorMoved = comm_.WaitForInput(-1, 0).line;
    still = put > 0 || doorMoved ? 0 : still + 1;
  }
  EXPECT_LT(pushed, size_t{4} * 1024 * 1024) << "the door read on";
  EXPECT_FALSE(comm_.WaitForInput(-1, 0).line) << "a wait holds until there is room";

  // The caller reads now, and finishes its last request and presses a key meanwhile.
  const size_t cut = pushed % request.size();
  std::string toSend = (cut != 0 ? request.substr(cut) : "") + "k";
  const size_t owed = kOffer.size() + (pushed + toSend.size() - 1) / request.size() * 3;
  std::string answers;
  for (auto until = Clock::now() + kDeadline; answers.size() < owed && MsLeft(until) > 0;) {
    if (!toSend.empty()) {
      ssize_t put = send(caller_, toSend.data(), toSend.size(), MSG_DONTWAIT);
      if (put > 0) toSend.erase(0, static_cast<size_t>(put));
    }
    char chunk[65536];
    ssize_t got = recv(caller_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got > 0) answers.append(chunk, static_cast<size_t>(got));
    if (comm_.CommCharReady() == 0) comm_.WaitForInput(-1, 10);
  }
  ASSERT_EQ(answers.size(), owed);
  EXPECT_EQ(answers.substr(kOffer.size()).find_first_not_of("\xFF\xFC\xC8"), std::string::npos);
  EXPECT_EQ(ReadThroughComm(comm_, 1), "k");
  EXPECT_FALSE(comm_.carrierEvent().Raised());
}

TEST(SocketLine, TheCallerLeavingIsALostCarrier) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed in order");
    TcpConnection tcp;
    SystemLineProvider lines;
    Comm comm(lines);
    comm.CommOpenInherited(tcp.bbs, SocketSpeaks::kTelnet);
    comm.carrierEvent().On();
    WriteBytes(tcp.caller, "k");
    EXPECT_EQ(ReadThroughComm(comm, 1), "k");
    EXPECT_EQ(comm.CommCarrierLost(), 0);
    tcp.CallerLeaves(reset);
    // The end of the stream has to wake the wait just as a key does, although no character follows
    // it.
    InputReady ready = comm.WaitForInput(-1, MsLeft(Clock::now() + kDeadline));
    EXPECT_TRUE(ready.line);
    EXPECT_EQ(comm.CommCharReady(), 0);
    EXPECT_TRUE(comm.carrierEvent().Take());
    comm.CommSendString("after");  // a send to a gone caller ends, and raises no SIGPIPE
    comm.CommClose();
    // F_GETFL fails on a closed descriptor, so this would catch the Comm closing what the BBS
    // owns.
    EXPECT_GE(fcntl(tcp.bbs, F_GETFL), 0) << "the BBS's descriptor stays open";
  }
}

// The socket's look also watches another descriptor (the sysop's keys) in one poll(): what
// each side had is told apart, telnet is still taken out of the caller's bytes, and the caller
// leaving shows in the same look.
TEST_F(SocketLineTest, ALookAtTheSocketAlsoTellsOfAnotherDescriptor) {
  OpenLine(SocketSpeaks::kTelnet);
  EXPECT_EQ(ReadBytes(caller_, kOffer.size()), kOffer);
  std::optional<platform::PipePair> keys = platform::MakePipe();
  ASSERT_TRUE(keys);
  ExpectLooksWatchTheOtherDescriptor(
      comm_, *keys, {{"", false, 0}, {"", true, 0}, {"q", false, 'q'}, {"\xFF\xFF", true, 0xFF}},
      [&](const std::string& line) {
        WriteBytes(caller_, line);
        pollfd arrived{bbs_, POLLIN, 0};
        ASSERT_EQ(poll(&arrived, 1, MsLeft(Clock::now() + kDeadline)), 1);
      });
  tcp_.CallerLeaves(false);
  pollfd gone{bbs_, POLLIN, 0};
  ASSERT_EQ(poll(&gone, 1, MsLeft(Clock::now() + kDeadline)), 1);
  AlsoWatched also{.fd = keys->read.fd()};
  EXPECT_EQ(comm_.CommReadChar(also), 0);
  EXPECT_TRUE(also.seen);
  EXPECT_NE(comm_.CommCarrierLost(), 0);
}

TEST(InheritedLine, ADescriptorThatCannotCarryTheCallerIsRefusedWithItsReason) {
  std::optional<platform::PipePair> pipe = platform::MakePipe();
  platform::UniqueFd datagramEnd = platform::MakeSocket(AF_UNIX, SOCK_DGRAM);
  platform::UniqueFd listening = platform::MakeSocket(AF_INET, SOCK_STREAM);
  ASSERT_TRUE(pipe && datagramEnd && listening);
  ASSERT_EQ(::listen(listening.fd(), 1), 0);
  const int readEnd = pipe->read.fd();
  const int datagram = datagramEnd.fd();
  struct Case {
    const char* name;
    int fd;
    std::string error;
  };
  const Case cases[] = {
      {"not open", 250, "descriptor 250 is not open"},
      {"negative", -1, "descriptor -1 is not open"},
      {"a pipe goes one way only", readEnd,
       "descriptor " + std::to_string(readEnd) + " is not open for reading and writing"},
      {"a datagram socket", datagram,
       "descriptor " + std::to_string(datagram) + " is not a stream socket"},
      {"a listening socket", listening.fd(),
       "descriptor " + std::to_string(listening.fd()) + " is a listening socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(OpenInheritedLine(c.fd, SocketSpeaks::kTelnet, {}, error), nullptr);
    EXPECT_EQ(error, c.error);
  }
}

// The Comm counts as open but without carrier, so a session ends the usual way for a lost caller.
// The event is switched on only after the failed opening and must still report the loss.
TEST(InheritedLine, AnUnusableDescriptorIsAnOpenPortWithoutCarrier) {
  SystemLineProvider lines;
  Comm comm(lines);
  comm.CommOpenInherited(250, SocketSpeaks::kTelnet);
  comm.carrierEvent().On();
  EXPECT_EQ(comm.OpenError(), "descriptor 250 is not open");
  EXPECT_TRUE(comm.IsOpen());
  EXPECT_NE(comm.CommCarrierLost(), 0);
  EXPECT_EQ(comm.CommCharReady(), 0);
  EXPECT_TRUE(comm.carrierEvent().Take());
}

TEST(SocketSetting, TelnetUnlessTheSysopSaysRaw) {
  struct Case {
    const char* text;
    SocketSpeaks speaks;
    bool warned;
  };
  // clang-format off
  const Case cases[] = {
      {nullptr, SocketSpeaks::kTelnet, false}, {"", SocketSpeaks::kTelnet, false},
      {"telnet", SocketSpeaks::kTelnet, false}, {"raw", SocketSpeaks::kRaw, false},
      {"RAW", SocketSpeaks::kRaw, false},       {"ssh", SocketSpeaks::kTelnet, true},
      {"raw ", SocketSpeaks::kTelnet, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "unset");
    std::string warning;
    std::map<std::string, std::string> env;
    if (c.text != nullptr) env["KAVRIN_SOCKET"] = c.text;
    EXPECT_EQ(SocketSetting(platform::MapEnvironment(env), warning), c.speaks);
    EXPECT_EQ(!warning.empty(), c.warned) << warning;
  }
}

}  // namespace
}  // namespace kavrin::comm
