/*
 * Checks the choice of line against faked descriptors, and the classification against real ones.
 * The first test runs a table of cases, passing each case's fake as kindOf, so the results do not
 * depend on what the test process has open. The second opens a socket pair and a pipe, then closes
 * them to see a former socket's number reported as not open.
 */
#include "kavrin/comm/door32_line.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kavrin::comm {
namespace {

using Where = Door32Line::Where;

// Descriptors as a BBS may leave them: 0 a pseudo-terminal, 5 the caller's socket, 6 a pipe,
// 7 a file; everything else closed.
DescriptorKind Bbs(int fd) {
  switch (fd) {
    case 0:
      return DescriptorKind::kTerminal;
    case 5:
      return DescriptorKind::kSocket;
    case 6:
      return DescriptorKind::kPipe;
    case 7:
      return DescriptorKind::kOther;
    default:
      return DescriptorKind::kNotOpen;
  }
}
// The same BBS with standard input closed.
DescriptorKind NoInput(int fd) { return fd == 0 ? DescriptorKind::kNotOpen : Bbs(fd); }

TEST(Door32Line, CommTypeAndHandleAgainstTheDescriptors) {
  struct Case {
    const char* name;
    int commType;
    int32_t handle;
    DescriptorKind (*kindOf)(int);
    Where where;
    int fd;
  };
  // Type 9 with handle 5 gives kDescriptor, since a socket outweighs an unknown type; type 7 with
  // handle 0 finds only a terminal and is unusable.
  const Case cases[] = {
      {"telnet on the socket", 2, 5, Bbs, Where::kDescriptor, 5},
      {"serial on a descriptor that is no socket", 1, 7, Bbs, Where::kDescriptor, 7},
      {"handle 0 is standard input", 2, 0, Bbs, Where::kDescriptor, 0},
      {"a handle that is not open", 2, 9, Bbs, Where::kUnusable, 9},
      {"a handle no descriptor can have", 2, 4000000, Bbs, Where::kUnusable, -1},
      {"-1 with a usable standard input", 2, -1, Bbs, Where::kStandard, -1},
      {"-1 on serial too", 1, -1, Bbs, Where::kStandard, -1},
      {"-1 without standard input", 2, -1, NoInput, Where::kUnusable, -1},
      {"local with a real socket", 0, 5, Bbs, Where::kDescriptor, 5},
      {"local with a handle that is no socket", 0, 0, Bbs, Where::kLocal, -1},
      {"local with nothing", 0, 0, NoInput, Where::kLocal, -1},
      {"local with -1", 0, -1, Bbs, Where::kLocal, -1},
      {"an unknown comm type with a socket", 9, 5, Bbs, Where::kDescriptor, 5},
      {"an unknown comm type without one", 7, 0, Bbs, Where::kUnusable, -1},
      {"a handle that is no number", 2, kNoHandle, Bbs, Where::kUnusable, -1},
      {"a handle that is no number, locally", 0, kNoHandle, Bbs, Where::kLocal, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Door32Line line = ChooseDoor32Line(c.commType, c.handle, c.kindOf);
    EXPECT_EQ(line.where, c.where);
    EXPECT_EQ(line.fd, c.fd);
    // Handle 9 under type 2 is unusable with an empty problem, because the descriptor decided;
    // type 7 with handle 0 must carry a text. No case has a negative type, so testing above 2
    // covers the unknown ones.
    const bool fileAtFault = c.handle == kNoHandle || c.commType > 2;
    EXPECT_EQ(line.problem.empty(), c.where != Where::kUnusable || !fileAtFault);
  }
}

TEST(Door32Line, KindsOfRealDescriptors) {
  int pair[2], ends[2];
  // ASSERT ends the test on failure, as the checks below would otherwise read numbers that were
  // never set.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(KindOfDescriptor(pair[0]), DescriptorKind::kSocket);
  EXPECT_EQ(KindOfDescriptor(ends[0]), DescriptorKind::kPipe);
  EXPECT_EQ(KindOfDescriptor(-1), DescriptorKind::kNotOpen);
  for (int fd : {pair[0], pair[1], ends[0], ends[1]}) close(fd);
  // Must directly follow the closing loop: a descriptor opened in between could take the same
  // number.
  EXPECT_EQ(KindOfDescriptor(pair[0]), DescriptorKind::kNotOpen);
}

}  // namespace
}  // namespace kavrin::comm
