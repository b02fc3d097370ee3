/*
 * Checks the signal dispatcher by raising real signals. Hooks that just count run in the test
 * process, where a shared counter records their order. Cases that end the program run in a forked
 * child, which leaves a mark in a pipe and whose wait status shows how it died. Hook lists are
 * process-wide, so a test that adds hooks in its own process removes them before it ends.
 */
#include "platform/signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "platform/system_calls.h"

namespace platform {
namespace {

// A hook stores the value it raised this to, so 1 and 2 show that First ran before Second.
std::atomic<int> order{0};
std::atomic<int> firstRan{0};
std::atomic<int> secondRan{0};
int cleanupPipe = -1;

bool First(int) {
  firstRan = ++order;
  return true;
}
bool Second(int) {
  secondRan = ++order;
  return false;
}
bool Declines(int) { return false; }
void WriteCleanup(int) {
  char mark = 'c';
  ssize_t ignored = write(cleanupPipe, &mark, 1);
  (void)ignored;
}

TEST(SignalHooks, EveryHookRunsInOrderAndATakenSignalLetsTheProgramGoOn) {
  order = 0;
  ASSERT_TRUE(AddSignalHook(SIGUSR1, First));
  ASSERT_TRUE(AddSignalHook(SIGUSR1, Second));
  ASSERT_TRUE(AddSignalHook(SIGUSR1, First));  // once only
  raise(SIGUSR1);
  EXPECT_EQ(firstRan, 1);
  EXPECT_EQ(secondRan, 2);
  // A second entry for First would make this 3.
  EXPECT_EQ(order, 2);

  RemoveSignalHook(SIGUSR1, Second);
  raise(SIGUSR1);
  // With Second removed, one more raise takes the counter from 2 to 3.
  EXPECT_EQ(order, 3);
  RemoveSignalHook(SIGUSR1, First);
}

TEST(SignalHooks, UntakenFatalSignalRunsCleanupThenEndsTheProgramByThatSignal) {
  std::optional<PipePair> marks = MakePipe();
  ASSERT_TRUE(marks);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    cleanupPipe = marks->write.fd();
    AddSignalHook(SIGUSR2, Declines);
    AddCleanupHook(SIGUSR2, WriteCleanup);
    raise(SIGUSR2);
    _exit(0);  // not reached when the default action ends the program
  }
  marks->write.Reset();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGUSR2);
  char mark = 0;
  EXPECT_EQ(ReadSome(marks->read.fd(), &mark, 1), 1);
  EXPECT_EQ(mark, 'c');
}

void WriteEnd() { WriteCleanup(0); }

// An end hook runs on each way out: a signal nobody takes, and a plain exit; twice added, once
// run.
TEST(SignalHooks, EndHooksRunOnAnUntakenEndingSignalAndAtExit) {
  struct Case {
    const char* name;
    int signo;  // 0: the program exits
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGABRT", SIGABRT}, {"exit", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PipePair> marks = MakePipe();
    ASSERT_TRUE(marks);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      cleanupPipe = marks->write.fd();
      AddEndHook(WriteEnd);
      AddEndHook(WriteEnd);
      if (c.signo != 0) raise(c.signo);
      // Not _exit, which would skip whatever runs at exit.
      exit(0);
    }
    marks->write.Reset();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.signo != 0) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.signo);
    }
    // The child is reaped, so every mark it wrote is already in the pipe; room for two lets a
    // double run show as 2.
    char got[2] = {};
    EXPECT_EQ(ReadSome(marks->read.fd(), got, sizeof got), 1);
    EXPECT_EQ(got[0], 'c');
  }
}

TEST(SignalHooks, UntakenSignalThatIsIgnoredByDefaultKeepsTheDispatcher) {
  order = 0;
  ASSERT_TRUE(AddSignalHook(SIGURG, Second));
  raise(SIGURG);
  // Counts only if the handler is still installed after the first raise went through the default
  // action.
  raise(SIGURG);
  EXPECT_EQ(order, 2);
  RemoveSignalHook(SIGURG, Second);
}

TEST(SignalHooks, RefusesSignalsThatCannotBeCaught) {
  EXPECT_FALSE(AddSignalHook(SIGKILL, First));
  EXPECT_FALSE(AddSignalHook(0, First));
  EXPECT_FALSE(AddCleanupHook(SIGSTOP, WriteCleanup));
  EXPECT_FALSE(AddSignalHook(SIGUSR1, nullptr));
}

}  // namespace
}  // namespace platform
