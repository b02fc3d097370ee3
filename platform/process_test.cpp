#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "testing/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A temporary directory of little programs, put first on PATH for the test's duration.
class ProgramDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    setenv("PATH", (dir_.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }

  std::string Script(const std::string& name, const std::string& body, bool executable = true,
                     const fs::path& where = {}) {
    fs::path path = (where.empty() ? dir_ : where) / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return path.string();
  }

  // Runs the command with a pipe as its standard input (holding input) and one as its
  // standard output; returns what it wrote.
  std::string RunCapturing(const std::string& command, const std::string& input, ChildEnd& end,
                           int error = 2) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in[1]);
    SystemProcessRunner runner;
    end = runner.Run(SplitCommandWords(command), {in[0], out[1], error});
    close(in[0]);
    close(out[1]);
    std::string text;
    char chunk[256];
    ssize_t got;
    while ((got = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
    close(out[0]);
    return text;
  }

  testing_fakes::ScratchDir scratch_{"nestora-process-"};
  fs::path dir_ = scratch_.path();
  std::string savedPath_;
};

TEST(SplitCommandWords, SplitsAtBlanksAndTabsOnly) {
  struct Case {
    const char* command;
    std::vector<std::string> words;
  } cases[] = {
      {"dSZ 2 sz C:\\FILES\\REPORT.ZIP   ", {"dSZ", "2", "sz", "C:\\FILES\\REPORT.ZIP"}},
      {"  a\tb  c", {"a", "b", "c"}},
      {"x;y $HOME \"q r\"", {"x;y", "$HOME", "\"q", "r\""}},
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(SplitCommandWords(c.command), c.words);
  }
}

TEST_F(ProgramDir, FindProgramPrefersAnExactNameThenTheFirstCaseBlindExecutable) {
  fs::path later = dir_ / "later";
  fs::create_directory(later);
  std::string caseBlind = Script("Dsz", "exit 0");
  std::string exact = Script("dSZ", "exit 0", true, later);
  Script("tool", "exit 0", false);  // not executable
  std::string pathList = dir_.string() + ":" + later.string();

  EXPECT_EQ(FindProgram("dSZ", pathList), exact);
  EXPECT_EQ(FindProgram("DSZ", pathList), caseBlind);
  EXPECT_EQ(FindProgram("dsz", dir_.string()), caseBlind);
  EXPECT_EQ(FindProgram("tool", pathList), "");
  EXPECT_EQ(FindProgram("missing", pathList), "");
  EXPECT_EQ(FindProgram("", pathList), "");
  EXPECT_EQ(FindProgram(exact, ""), exact);  // a path is taken as it is
}

TEST_F(ProgramDir, EachArgumentReachesTheProgramAsGiven) {
  // A file name with a blank is one argument: split at it, "R.Z ZUNO.DAT" would be two files.
  const fs::path seen = dir_ / "seen";
  Script("args", "printf '%s|' \"$@\" > '" + seen.string() + "'");
  SystemProcessRunner runner;
  ChildEnd end = runner.Run({"args", "sz", "C:\\FILES\\R.Z ZUNO.DAT", " lead", "$HOME;x"}, {0, 1, 2});
  EXPECT_EQ(end.ExitCode(), 0);
  std::ifstream in(seen);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "sz|C:\\FILES\\R.Z ZUNO.DAT| lead|$HOME;x|");
}

TEST_F(ProgramDir, ExitCodeIsTheProgramsOwn) {
  Script("code", "exit \"$1\"");
  SystemProcessRunner runner;
  for (int code : {0, 1, 7, 255}) {
    SCOPED_TRACE(code);
    ChildEnd end = runner.Run(SplitCommandWords("code " + std::to_string(code)), {0, 1, 2});
    EXPECT_EQ(end.kind, ChildEnd::Kind::kExited);
    EXPECT_EQ(end.status, code);
    EXPECT_EQ(end.ExitCode(), code);
  }
}

TEST_F(ProgramDir, FindsTheTransferProgramCaseBlindOnTheLine) {
  Script("dsz", "printf 'args=%s|' \"$@\"; read answer; echo \"got $answer\"; echo oops >&2");
  int error[2];
  ASSERT_EQ(pipe(error), 0);
  ChildEnd end;
  std::string out = RunCapturing("dSZ 2 sz C:\\FILES\\REPORT.ZIP   ", "ready\n", end, error[1]);
  close(error[1]);
  EXPECT_EQ(end.ExitCode(), 0);
  EXPECT_EQ(out, "args=2|args=sz|args=C:\\FILES\\REPORT.ZIP|got ready\n");
  char text[16] = {};
  EXPECT_EQ(read(error[0], text, sizeof text), 5);
  EXPECT_STREQ(text, "oops\n");
  close(error[0]);
}

TEST_F(ProgramDir, SettingsGivenForTheProgramReplaceOursOfTheSameName) {
  Script("show", "echo \"$KAVRIN_SOCKET|$NESTORA_KEPT\"");
  setenv("KAVRIN_SOCKET", "ours", 1);
  setenv("NESTORA_KEPT", "kept", 1);
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  close(in[1]);
  ChildIo io{in[0], out[1], 2, {"KAVRIN_SOCKET=raw"}};
  ChildEnd end = SystemProcessRunner().Run({"show"}, io);
  close(in[0]);
  close(out[1]);
  char text[32] = {};
  EXPECT_EQ(read(out[0], text, sizeof text), 9);
  EXPECT_STREQ(text, "raw|kept\n");
  EXPECT_EQ(end.ExitCode(), 0);
  close(out[0]);
  unsetenv("KAVRIN_SOCKET");
  unsetenv("NESTORA_KEPT");
}

TEST_F(ProgramDir, NoShellInterpretsTheCommand) {
  Script("args", "printf '%s\\n' \"$@\"");
  ChildEnd end;
  std::string out = RunCapturing("args a;b $HOME `id` >file |x", "", end);
  EXPECT_EQ(out, "a;b\n$HOME\n`id`\n>file\n|x\n");
  EXPECT_FALSE(fs::exists(dir_ / "file"));
}

TEST_F(ProgramDir, LineDescriptorsMayAlreadyBeTheStandardOnes) {
  // The line handed over in FOSSIL mode is descriptors 0 and 1 themselves; swapped ones
  // must still land right.
  Script("swap", "read word; echo \"$word!\"");
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(write(in[1], "hi\n", 3), 3);
  close(in[1]);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Standard output is the input pipe and standard input the output pipe: a swap.
    dup2(out[1], 0);
    dup2(in[0], 1);
    SystemProcessRunner runner;
    ChildEnd end = runner.Run(SplitCommandWords("swap"), {1, 0, 2});
    _exit(end.ExitCode());
  }
  close(in[0]);
  close(out[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  char text[8] = {};
  EXPECT_EQ(read(out[0], text, sizeof text), 4);
  EXPECT_STREQ(text, "hi!\n");
  close(out[0]);
}

TEST_F(ProgramDir, MissingProgramAndSignalDeathAreFailures) {
  Script("killself", "kill -TERM $$");
  Script("noexec", "exit 0", false);
  SystemProcessRunner runner;

  ChildEnd missing = runner.Run(SplitCommandWords("nosuchprogram 1"), {0, 1, 2});
  EXPECT_EQ(missing.kind, ChildEnd::Kind::kNotStarted);
  EXPECT_EQ(missing.ExitCode(), 1);
  EXPECT_NE(missing.message.find("nosuchprogram"), std::string::npos);

  ChildEnd empty = runner.Run(SplitCommandWords("   "), {0, 1, 2});
  EXPECT_EQ(empty.kind, ChildEnd::Kind::kNotStarted);

  ChildEnd killed = runner.Run(SplitCommandWords("killself"), {0, 1, 2});
  EXPECT_EQ(killed.kind, ChildEnd::Kind::kSignalled);
  EXPECT_EQ(killed.status, SIGTERM);
  EXPECT_EQ(killed.ExitCode(), 1);

  // Found by path but refused by exec.
  ChildEnd refused = runner.Run(SplitCommandWords((dir_ / "noexec").string()), {0, 1, 2});
  EXPECT_EQ(refused.kind, ChildEnd::Kind::kNotStarted);
  EXPECT_EQ(refused.ExitCode(), 1);
}

TEST_F(ProgramDir, ShellRunsAsTheTerminalsForegroundJobAndGivesTheTerminalBack) {
  // The shell reports whether it owns the terminal's foreground (exit 3) or not (exit 4).
  std::string shell = Script(
      "fgshell",
      "me=$(ps -o pgid= -p $$ | tr -d ' '); fg=$(ps -o tpgid= -p $$ | tr -d ' ');"
      " [ \"$me\" = \"$fg\" ] && exit 3; exit 4");
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string slaveName = ttyname(slave);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A session of its own with the pty as controlling terminal, like a sysop's login.
    setsid();
    close(slave);
    int terminal = open(slaveName.c_str(), O_RDWR);
    if (terminal < 0 || tcgetpgrp(terminal) != getpgrp()) _exit(10);
    setenv("SHELL", shell.c_str(), 1);
    SystemProcessRunner runner;
    ChildEnd end = runner.RunShell(terminal);
    if (end.kind != ChildEnd::Kind::kExited) _exit(11);
    if (tcgetpgrp(terminal) != getpgrp()) _exit(12);
    _exit(end.status);
  }
  close(slave);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(ProcessRunner, ShellNeedsATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  SystemProcessRunner runner;
  EXPECT_EQ(runner.RunShell(fds[0]).kind, ChildEnd::Kind::kNotStarted);
  EXPECT_EQ(runner.RunShell(-1).kind, ChildEnd::Kind::kNotStarted);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace platform
