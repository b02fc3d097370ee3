#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/environment.h"

#include "testing/read_to_end.h"
#include "testing/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// F_GETFD fails on a number that is not open. A closed number can be handed out again, so the
// answer holds only until something else is opened.
bool IsOpenFd(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }
bool IsCloseOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

using testing_fakes::ReadToEnd;

class TempDir : public ::testing::Test {
 protected:
  testing_fakes::ScratchDir scratch_{"nestora-syscalls-"};
  // Initialised from scratch_, so it must stay declared after it.
  fs::path dir_ = scratch_.path();
};

TEST(RetryEintr, RunsAgainOnlyWhileInterrupted) {
  struct Case {
    const char* name;
    int failures;      // calls that fail before the last one
    int failureErrno;  // with this errno
    int calls;         // calls expected in all
    int result;
  } cases[] = {
      {"succeeds at once", 0, 0, 1, 7},
      {"interrupted twice", 2, EINTR, 3, 7},
      {"another error ends it", 1, EAGAIN, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    int result = RetryEintr([&] {
      ++calls;
      // With failures 2, calls 1 and 2 fail with EINTR and call 3 returns 7. With EAGAIN the loop
      // ends after call 1 and passes on its -1.
      if (calls <= c.failures) {
        errno = c.failureErrno;
        return -1;
      }
      return 7;
    });
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(result, c.result);
  }
}

TEST(UniqueFd, ClosesWhatItOwnsExactlyOnce) {
  std::optional<PipePair> pipe = MakePipe();
  ASSERT_TRUE(pipe);
  int readEnd = pipe->read.fd();
  int writeEnd = pipe->write.fd();
  {
    UniqueFd moved = std::move(pipe->read);
    EXPECT_FALSE(pipe->read.IsOpen());
    EXPECT_EQ(moved.fd(), readEnd);
    // A duplicate has a number of its own, so its closing can be seen while the pipe's write end
    // stays open.
    UniqueFd target(::dup(writeEnd));
    int replaced = target.fd();
    target = std::move(moved);  // the descriptor it held is closed, the moved one taken
    EXPECT_FALSE(IsOpenFd(replaced));
    EXPECT_EQ(target.fd(), readEnd);
    EXPECT_TRUE(IsOpenFd(readEnd));
  }
  EXPECT_FALSE(IsOpenFd(readEnd));

  int released = pipe->write.Release();
  EXPECT_FALSE(pipe->write.IsOpen());
  EXPECT_TRUE(IsOpenFd(released));  // given up, not closed
  UniqueFd again(released);
  EXPECT_EQ(again.Close(), 0);
  EXPECT_FALSE(IsOpenFd(released));
  // The first Close left -1 behind, which counts as success and makes no system call.
  EXPECT_EQ(again.Close(), 0);  // nothing left to close
}

TEST_F(TempDir, OpenedDescriptorsAreCloseOnExecAndKeepTheFlagsAsked) {
  std::string path = (dir_ / "made").string();
  UniqueFd made = OpenFd(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  ASSERT_TRUE(made) << std::strerror(errno);
  EXPECT_TRUE(IsCloseOnExec(made.fd()));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The umask can only take bits away, and the usual ones leave the owner's bits alone, so the
  // mode can be compared exactly.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  UniqueFd again = OpenFd(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  EXPECT_FALSE(again);
  EXPECT_EQ(errno, EEXIST);

  fs::create_symlink(path, dir_ / "link");
  EXPECT_FALSE(OpenFd((dir_ / "link").string(), O_RDONLY | O_NOFOLLOW));
  // The empty UniqueFd from the failed open closes nothing when it is destroyed, so errno is still
  // the one open set.
  EXPECT_EQ(errno, ELOOP);

  UniqueFd nonBlocking = OpenFd(path, O_RDONLY | O_NONBLOCK);
  ASSERT_TRUE(nonBlocking);
  EXPECT_TRUE(::fcntl(nonBlocking.fd(), F_GETFL) & O_NONBLOCK);

  // A minimum well above the numbers in use shows that it is honoured and not met by chance.
  UniqueFd copy = DuplicateFd(made.fd(), 20);
  ASSERT_TRUE(copy);
  EXPECT_GE(copy.fd(), 20);
  EXPECT_TRUE(IsCloseOnExec(copy.fd()));
}

TEST(MakePipe, BothEndsCloseOnExecWithTheExtraFlags) {
  std::optional<PipePair> plain = MakePipe();
  std::optional<PipePair> nonBlocking = MakePipe(O_NONBLOCK);
  ASSERT_TRUE(plain && nonBlocking);
  for (int fd :
       {plain->read.fd(), plain->write.fd(), nonBlocking->read.fd(), nonBlocking->write.fd()}) {
    EXPECT_TRUE(IsCloseOnExec(fd));
  }
  EXPECT_FALSE(::fcntl(plain->read.fd(), F_GETFL) & O_NONBLOCK);
  char byte;
  // The pipe is empty but its write end is open, so this is "no data yet"; with the writer closed
  // it would be 0.
  EXPECT_EQ(ReadSome(nonBlocking->read.fd(), &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);

  ASSERT_TRUE(WriteAll(plain->write.fd(), "pipe"));
  // The reader gets an end of file only after the last write end is closed.
  plain->write.Reset();
  EXPECT_EQ(ReadToEnd(plain->read.fd()), "pipe");
}

TEST(WriteAll, AFullNonBlockingDescriptorIsAFailureNotASpin) {
  std::optional<PipePair> pipe = MakePipe(O_NONBLOCK);
  ASSERT_TRUE(pipe);
  // 1 << 20 is 1,048,576 bytes. The first write takes what fits, and a later one, with nobody
  // reading, fails with EAGAIN.
  std::string big(1 << 20, 'x');  // more than a pipe holds
  EXPECT_FALSE(WriteAll(pipe->write.fd(), big));
  EXPECT_EQ(errno, EAGAIN);
}

TEST(MakeSocketPair, BothEndsCloseOnExecAndConnected) {
  auto pair = MakeSocketPair();
  ASSERT_TRUE(pair);
  EXPECT_TRUE(IsCloseOnExec(pair->first.fd()));
  EXPECT_TRUE(IsCloseOnExec(pair->second.fd()));
  ASSERT_TRUE(WriteAll(pair->first.fd(), "both ways"));
  pair->first.Reset();
  EXPECT_EQ(ReadToEnd(pair->second.fd()), "both ways");
}

TEST_F(TempDir, UnixSocketListensAndAcceptsCloseOnExec) {
  std::string path = (dir_ / "node1.sock").string();
  UniqueFd listener = ListenUnixSocket(path);
  ASSERT_TRUE(listener) << std::strerror(errno);
  EXPECT_TRUE(IsCloseOnExec(listener.fd()));
  EXPECT_FALSE(ListenUnixSocket(path));  // an existing path is not taken over
  EXPECT_EQ(errno, EADDRINUSE);
  // 201 characters, while sun_path holds 108 bytes on Linux; the length is refused before a socket
  // is made.
  EXPECT_FALSE(ListenUnixSocket("/" + std::string(200, 'x')));
  EXPECT_EQ(errno, ENAMETOOLONG);

  UniqueFd client = MakeSocket(AF_UNIX, SOCK_STREAM);
  ASSERT_TRUE(client);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path is known to fit, as ListenUnixSocket accepted the same one above.
  std::strcpy(address.sun_path, path.c_str());
  // Completes before anyone accepts, because the kernel queues the connection in the listener's
  // backlog; one thread can therefore play both sides.
  ASSERT_EQ(::connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  UniqueFd served = AcceptConnection(listener.fd());
  ASSERT_TRUE(served);
  EXPECT_TRUE(IsCloseOnExec(served.fd()));
  ASSERT_TRUE(WriteAll(client.fd(), "spy"));
  char text[3];
  EXPECT_EQ(ReadSome(served.fd(), text, sizeof text), 3);
  EXPECT_EQ(std::string(text, 3), "spy");

  ::fcntl(listener.fd(), F_SETFL, O_NONBLOCK);
  // The one queued connection was taken above, so the queue is empty. Without O_NONBLOCK this call
  // would wait for a client.
  EXPECT_FALSE(AcceptConnection(listener.fd()));
  EXPECT_EQ(errno, EAGAIN);
}

// Runs /bin/sh -c script with the given options and its output on a pipe; returns the output
// and fills the exit status.
std::string RunScript(const std::string& script, SpawnOptions options, int& exitStatus) {
  std::optional<PipePair> out = MakePipe();
  EXPECT_TRUE(out);
  // Program, words and output are set here whatever the case holds; its other options pass through
  // unchanged.
  options.program = "/bin/sh";
  options.argv = {"sh", "-c", script};
  options.output = out->write.fd();
  Spawned spawned = Spawn(options);
  EXPECT_TRUE(spawned.Started()) << spawned.message;
  // The child has its own copy by now. Keeping ours open would stop the read below from reaching
  // the end.
  out->write.Reset();
  // Read before waiting: a script that fills the pipe would block on its write, and a wait placed
  // first would then never return.
  std::string text = ReadToEnd(out->read.fd());
  int status = 0;
  EXPECT_EQ(WaitPid(spawned.pid, status), spawned.pid);
  // -1 stands for a script ended by a signal, which no exit status can equal.
  exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

// A descriptor someone else left open for us (a BBS's caller socket is not close-on-exec)
// reaches a program only when it is asked for.
TEST(SpawnTest, OnlyTheDescriptorsAskedForAreInherited) {
  std::optional<PipePair> pipe = MakePipe();
  ASSERT_TRUE(pipe);
  const int stray = ::fcntl(pipe->read.fd(), F_DUPFD, 40);
  const int kept = ::fcntl(pipe->read.fd(), F_DUPFD, 41);
  ASSERT_EQ(stray, 40);
  ASSERT_EQ(kept, 41);
  std::optional<PipePair> out = MakePipe();
  ASSERT_TRUE(out);
  SpawnOptions options;
  options.program = "/bin/sh";
  options.argv = {"sh", "-c", "for fd in 40 41; do [ -e /proc/self/fd/$fd ] && echo $fd; done"};
  options.output = out->write.fd();
  options.inherit = {kept};
  Spawned spawned = Spawn(options);
  ASSERT_TRUE(spawned.Started()) << spawned.message;
  out->write.Reset();
  EXPECT_EQ(ReadToEnd(out->read.fd()), "41\n");
  int status = 0;
  EXPECT_EQ(WaitPid(spawned.pid, status), spawned.pid);
  EXPECT_EQ(::fcntl(kept, F_GETFD), 0) << "ours stay as they were";
  ::close(stray);
  ::close(kept);
}

TEST_F(TempDir, SpawnedProgramGetsTheDirectoryEnvironmentAndGroupAsked) {
  using Group = SpawnOptions::Group;
  // clang-format off
  struct Case {
    const char* name;
    SpawnOptions options;
    // In the scripts $$ is the shell's process id; a group or session leader is recognised by its
    // group or session id being that same number.
    std::string script;
    std::string expected;
  } cases[] = {
      {"working directory", {.workingDirectory = dir_.string()}, "pwd", dir_.string() + "\n"},
      {"environment replaced", {.environment = std::vector<std::string>{"ONLY=1"}},
       "echo \"$ONLY ${HOME:-none}\"", "1 none\n"},
      {"environment kept", {}, "[ \"$PATH\" = '" + EnvironmentValue(ProcessEnvironment(), "PATH", "") + "' ] && echo kept",
       "kept\n"},
      {"group of its own", {.group = Group::kOwnGroup},
       "[ \"$(ps -o pgid= -p $$ | tr -d ' ')\" = $$ ] && echo own", "own\n"},
      {"our group", {}, "ps -o pgid= -p $$ | tr -d ' '", std::to_string(::getpgrp()) + "\n"},
      {"session of its own", {.group = Group::kOwnSession},
       "[ \"$(ps -o sid= -p $$ | tr -d ' ')\" = $$ ] && echo own", "own\n"},
      {"null input", {.input = SpawnOptions::kNullDevice}, "cat; echo end", "end\n"},
  };
  // clang-format on
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    EXPECT_EQ(RunScript(c.script, c.options, status), c.expected);
    EXPECT_EQ(status, 0);
  }
}

TEST(Spawn, TheGivenInputIsPlacedAndOurCloseOnExecDescriptorsStayOurs) {
  // Stays open throughout the start, so its write end would appear under the same number in the
  // child if it were inherited.
  std::optional<PipePair> kept = MakePipe();
  std::optional<PipePair> in = MakePipe();
  ASSERT_TRUE(kept && in);
  ASSERT_TRUE(WriteAll(in->write.fd(), "word\n"));
  // The word already sits in the pipe's buffer, so the script can still read it.
  in->write.Reset();
  // The script sees its input, and none of our own descriptors (a leaked one would hold the
  // pipe open for the child's lifetime).
  std::string script = "read w; echo \"$w\"; [ -e /proc/$$/fd/" + std::to_string(kept->write.fd()) +
                       " ] && echo leaked; exit 0";
  int status = -1;
  // A leaked descriptor would add a second line, "leaked", after the word.
  EXPECT_EQ(RunScript(script, {.input = in->read.fd(), .error = SpawnOptions::kNullDevice}, status),
            "word\n");
  EXPECT_EQ(status, 0);
}

TEST_F(TempDir, FailedStartsAreReportedWithTheirCauseAndLeaveNoChild) {
  // Mode 0644 has no execute bit at all, so exec is refused even for root.
  std::string notExecutable = (dir_ / "plain").string();
  { UniqueFd file = OpenFd(notExecutable, O_WRONLY | O_CREAT, 0644); }
  // clang-format off
  struct Case {
    const char* name;
    SpawnOptions options;
    int error;
    std::string inMessage;
  } cases[] = {
      {"missing program", {.program = (dir_ / "none").string()}, ENOENT, "none"},
      {"not executable", {.program = notExecutable}, EACCES, "plain"},
      {"missing directory",
       {.program = "/bin/true", .workingDirectory = (dir_ / "gone").string()}, ENOENT, "gone"},
  };
  // clang-format on
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name differs from every path in the cases, so a match in the message must come from the
    // program or directory, not from the words.
    c.options.argv = {"x"};
    Spawned spawned = Spawn(c.options);
    EXPECT_FALSE(spawned.Started());
    EXPECT_EQ(spawned.error, c.error);
    EXPECT_NE(spawned.message.find(c.inMessage), std::string::npos) << spawned.message;
    int status = 0;
    // With no children left, waitpid fails with ECHILD; an unreaped child would give its pid, or 0
    // while still running. The test process must have no other children for this to hold.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);  // reaped already
    EXPECT_EQ(errno, ECHILD);
  }
}

}  // namespace
}  // namespace platform
