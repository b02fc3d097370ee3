/*
 * Drives the real process runner with small shell scripts and checks how each one ended, what it
 * wrote and who held the terminal. The fixture writes the scripts into a scratch directory and
 * builds runners that search it first. Plain runs talk through pipes; the test has to close its
 * own copy of a writing end before it reads to the end, or the end never comes. Terminal tests
 * fork a child that leads a new session, because session and controlling terminal belong to a
 * process, and the child reports back through its exit code alone.
 */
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
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/system_calls.h"
#include "testing/command_words.h"
#include "testing/read_to_end.h"
#include "testing/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using testing_fakes::ReadToEnd;

// A temporary directory of little programs, first on the runner's PATH.
class ProgramDir : public ::testing::Test {
 protected:
  SystemProcessRunner Runner(std::map<std::string, std::string> more = {}) const {
    // Set last, so it replaces a PATH passed in `more`. The scratch directory comes first and a
    // script hides a system program of the same name; the other two supply sh's helpers such as
    // ps.
    more["PATH"] = dir_.string() + ":/usr/bin:/bin";
    return SystemProcessRunner(MapEnvironment(std::move(more)));
  }

  std::string Script(const std::string& name, const std::string& body, bool executable = true,
                     const fs::path& where = {}) {
    fs::path path = (where.empty() ? dir_ : where) / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // The mode is replaced as a whole: a script that is not executable has no execute bit for
    // anyone, so exec refuses it even for root.
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return path.string();
  }

  // Runs the command with a pipe as its standard input (holding input) and one as its
  // standard output; returns what it wrote.
  std::string RunCapturing(const std::string& command, const std::string& input, ChildEnd& end,
                           int error = 2) {
    std::optional<PipePair> in = MakePipe();
    std::optional<PipePair> out = MakePipe();
    EXPECT_TRUE(in && out);
    // Written before the program starts, so the input must fit into the pipe's buffer; nobody is
    // reading yet and a longer one would block here.
    EXPECT_TRUE(WriteAll(in->write.fd(), input));
    // Without this the program would never see the end of its input.
    in->write.Reset();
    // Run returns only after the program has ended and the output is read after that, so a program
    // that writes more than the pipe holds would wait forever.
    end = Runner().Run(testing_fakes::SplitCommandWords(command),
                       {in->read.fd(), out->write.fd(), error});
    out->write.Reset();
    return ReadToEnd(out->read.fd());
  }

  // Runs `run` in a child process in a session of its own with a new pty as its terminal (its
  // controlling terminal when `controlling`, like a sysop's login or a door on a pty line); run
  // starts a program on it. Returns the child's exit code: the program's exit status, else 10
  // (no terminal), 11 (the program did not exit) or 12 (the terminal's foreground, ours before,
  // not given back).
  static int InASessionOnAPty(bool controlling, const std::function<ChildEnd(int terminal)>& run) {
    int master = -1, slave = -1;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The master end stays open until the function returns; closing it earlier would hang up the
    // terminal under the program.
    UniqueFd caller(master);
    UniqueFd door(slave);
    // Asked for while the slave end is still open. The child opens the terminal again by this
    // name, since it is the opening that can make it a controlling terminal.
    std::string slaveName = ttyname(slave);
    pid_t pid = fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
      // A fresh child is not a group leader, so this succeeds and leaves it a session leader
      // without a controlling terminal.
      setsid();
      door.Reset();
      // A session leader without a terminal acquires the one it opens, unless O_NOCTTY forbids it;
      // that flag is the whole difference between the two kinds of case.
      UniqueFd terminal = OpenFd(slaveName, O_RDWR | (controlling ? 0 : O_NOCTTY));
      if (!terminal || (controlling && tcgetpgrp(terminal.fd()) != getpgrp())) _exit(10);
      ChildEnd end = run(terminal.fd());
      if (end.kind != ChildEnd::Kind::kExited) _exit(11);
      // Checked after the run: the runner has to hand the foreground back to this process's group,
      // not leave it with the group of the ended program.
      if (controlling && tcgetpgrp(terminal.fd()) != getpgrp()) _exit(12);
      // _exit, so the forked copy does not run the test program's exit handlers or go on with
      // further tests.
      _exit(end.status);
    }
    door.Reset();
    int status = 0;
    EXPECT_EQ(WaitPid(pid, status), pid);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status);
  }

  // Must stay declared before dir_, which is initialised from it.
  testing_fakes::ScratchDir scratch_{"nestora-process-"};
  fs::path dir_ = scratch_.path();
};

// Quotes, semicolons and dollars are ordinary characters here: "q r" in quotes comes out as two
// words, each keeping its one quote mark. Blanks at either end add no empty word.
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
    EXPECT_EQ(testing_fakes::SplitCommandWords(c.command), c.words);
  }
}

TEST_F(ProgramDir, FindProgramPrefersAnExactNameThenTheFirstCaseBlindExecutable) {
  fs::path later = dir_ / "later";
  fs::create_directory(later);
  std::string caseBlind = Script("Dsz", "exit 0");
  std::string exact = Script("dSZ", "exit 0", true, later);
  Script("tool", "exit 0", false);  // not executable
  std::string pathList = dir_.string() + ":" + later.string();

  const Environment env = MapEnvironment({{"KAVRIN_DRIVE_Q", later.string()}});

  // The exact name in the second directory beats the case-blind match in the first: the whole list
  // is searched for the exact name before case is ignored.
  EXPECT_EQ(FindProgram("dSZ", pathList, env), exact);
  // No file is called DSZ exactly, so the case-blind pass decides and the earlier directory wins.
  EXPECT_EQ(FindProgram("DSZ", pathList, env), caseBlind);
  EXPECT_EQ(FindProgram("dsz", dir_.string(), env), caseBlind);
  EXPECT_EQ(FindProgram("tool", pathList, env), "");
  EXPECT_EQ(FindProgram("missing", pathList, env), "");
  EXPECT_EQ(FindProgram("", pathList, env), "");
  EXPECT_EQ(FindProgram(exact, "", env), exact);      // a path is taken as it is
  // Drive Q is mapped to the second directory, where DSZ matches dSZ without regard to case.
  EXPECT_EQ(FindProgram("Q:\\DSZ", "", env), exact);  // a DOS path, on the drive handed in
}

TEST_F(ProgramDir, EachArgumentReachesTheProgramAsGiven) {
  // A file name with a blank is one argument: split at it, "R.Z ZUNO.DAT" would be two files.
  const fs::path seen = dir_ / "seen";
  // printf repeats its format for each argument, so the bars in the file show where one argument
  // ended and the next began.
  Script("args", "printf '%s|' \"$@\" > '" + seen.string() + "'");
  SystemProcessRunner runner = Runner();
  ChildEnd end = runner.Run({"args", "sz", "C:\\FILES\\R.Z ZUNO.DAT", " lead", "$HOME;x"},
                            {0, 1, 2});
  EXPECT_EQ(end.ExitCode(), 0);
  std::ifstream in(seen);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "sz|C:\\FILES\\R.Z ZUNO.DAT| lead|$HOME;x|");
}

TEST_F(ProgramDir, ExitCodeIsTheProgramsOwn) {
  Script("code", "exit \"$1\"");
  SystemProcessRunner runner = Runner();
  // 0 and 255 are the ends of the range an exit status can have.
  for (int code : {0, 1, 7, 255}) {
    SCOPED_TRACE(code);
    ChildEnd end = runner.Run(testing_fakes::SplitCommandWords("code " + std::to_string(code)),
                              {0, 1, 2});
    EXPECT_EQ(end.kind, ChildEnd::Kind::kExited);
    EXPECT_EQ(end.status, code);
    EXPECT_EQ(end.ExitCode(), code);
  }
}

TEST_F(ProgramDir, FindsTheTransferProgramCaseBlindOnTheLine) {
  // The script is dsz and the command says dSZ, so only the case-blind search finds it. It uses
  // all three descriptors, to show that each reached its own pipe.
  Script("dsz", "printf 'args=%s|' \"$@\"; read answer; echo \"got $answer\"; echo oops >&2");
  std::optional<PipePair> error = MakePipe();
  ASSERT_TRUE(error);
  ChildEnd end;
  std::string out = RunCapturing("dSZ 2 sz C:\\FILES\\REPORT.ZIP   ", "ready\n", end,
                                 error->write.fd());
  error->write.Reset();
  EXPECT_EQ(end.ExitCode(), 0);
  EXPECT_EQ(out, "args=2|args=sz|args=C:\\FILES\\REPORT.ZIP|got ready\n");
  EXPECT_EQ(ReadToEnd(error->read.fd()), "oops\n");
}

TEST_F(ProgramDir, SettingsGivenForTheProgramComeOnTopOfOurEnvironment) {
  // Prints "kept" only when PATH is set and not empty, which shows that the added entry did not
  // replace the inherited environment.
  Script("show", "echo \"$KAVRIN_SOCKET|${PATH:+kept}\"");
  std::optional<PipePair> out = MakePipe();
  ASSERT_TRUE(out);
  ChildIo io{SpawnOptions::kNullDevice, out->write.fd(), 2, {"KAVRIN_SOCKET=raw"}};
  ChildEnd end = Runner().Run({"show"}, io);
  out->write.Reset();
  EXPECT_EQ(ReadToEnd(out->read.fd()), "raw|kept\n");
  EXPECT_EQ(end.ExitCode(), 0);
}

TEST_F(ProgramDir, NoShellInterpretsTheCommand) {
  Script("args", "printf '%s\\n' \"$@\"");
  ChildEnd end;
  std::string out = RunCapturing("args a;b $HOME `id` >file |x", "", end);
  // One line for each word, just as typed: a shell would have expanded $HOME, run id and taken the
  // semicolon, > and | as operators.
  EXPECT_EQ(out, "a;b\n$HOME\n`id`\n>file\n|x\n");
  EXPECT_FALSE(fs::exists(dir_ / "file"));
}

TEST_F(ProgramDir, LineDescriptorsMayAlreadyBeTheStandardOnes) {
  // The line handed over in FOSSIL mode is descriptors 0 and 1 themselves; swapped ones
  // must still land right.
  Script("swap", "read word; echo \"$word!\"");
  std::optional<PipePair> in = MakePipe();
  std::optional<PipePair> out = MakePipe();
  ASSERT_TRUE(in && out);
  ASSERT_TRUE(WriteAll(in->write.fd(), "hi\n"));
  in->write.Reset();
  SystemProcessRunner runner = Runner();
  // The swap is done in a forked child, so the test program keeps its own standard input and
  // output.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Standard output is the input pipe and standard input the output pipe: a swap.
    dup2(out->write.fd(), 0);
    dup2(in->read.fd(), 1);
    // Input is asked from 1 and output from 0. Copying 1 onto 0 first would destroy the output
    // pipe before it could be copied to 1, so the runner has to keep a copy aside.
    ChildEnd end = runner.Run(testing_fakes::SplitCommandWords("swap"), {1, 0, 2});
    _exit(end.ExitCode());
  }
  in->read.Reset();
  out->write.Reset();
  int status = 0;
  ASSERT_EQ(WaitPid(pid, status), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadToEnd(out->read.fd()), "hi!\n");
}

TEST_F(ProgramDir, MissingProgramAndSignalDeathAreFailures) {
  Script("killself", "kill -TERM $$");
  Script("noexec", "exit 0", false);
  SystemProcessRunner runner = Runner();

  ChildEnd missing = runner.Run(testing_fakes::SplitCommandWords("nosuchprogram 1"), {0, 1, 2});
  EXPECT_EQ(missing.kind, ChildEnd::Kind::kNotStarted);
  EXPECT_EQ(missing.ExitCode(), 1);
  EXPECT_NE(missing.message.find("nosuchprogram"), std::string::npos);

  // Blanks alone split into no words, so argv is empty and there is no argv[0] to look up.
  ChildEnd empty = runner.Run(testing_fakes::SplitCommandWords("   "), {0, 1, 2});
  EXPECT_EQ(empty.kind, ChildEnd::Kind::kNotStarted);

  ChildEnd killed = runner.Run(testing_fakes::SplitCommandWords("killself"), {0, 1, 2});
  EXPECT_EQ(killed.kind, ChildEnd::Kind::kSignalled);
  EXPECT_EQ(killed.status, SIGTERM);
  EXPECT_EQ(killed.ExitCode(), 1);

  // Found by path but refused by exec.
  ChildEnd refused = runner.Run(testing_fakes::SplitCommandWords((dir_ / "noexec").string()),
                                {0, 1, 2});
  EXPECT_EQ(refused.kind, ChildEnd::Kind::kNotStarted);
  EXPECT_EQ(refused.ExitCode(), 1);
}

TEST_F(ProgramDir, ShellRunsAsTheTerminalsForegroundJobAndGivesTheTerminalBack) {
  // The shell reports whether it is the terminal's foreground job (3) and, besides, whether it
  // leads a session of its own (+2).
  std::string shell = Script(
      "fgshell",
      "me=$(ps -o pgid= -p $$ | tr -d ' '); fg=$(ps -o tpgid= -p $$ | tr -d ' ');"
      " sid=$(ps -o sid= -p $$ | tr -d ' '); code=4;"
      " [ \"$me\" = \"$fg\" ] && code=3; [ \"$sid\" = $$ ] && code=$((code + 2)); exit $code");
  // The script's code is 3 for the foreground job or 4 otherwise, plus 2 for a session leader: 3 +
  // 0 = 3 and 3 + 2 = 5. None of its results meets the helper's own codes 10 to 12.
  struct Case {
    const char* name;
    bool controlling;  // the terminal is the door's controlling terminal
    int expected;
  } cases[] = {
      {"the door's own terminal: a job in its session", true, 3},
      {"another terminal: a session of its own on it", false, 5},
  };
  SystemProcessRunner runner = Runner({{"SHELL", shell}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        InASessionOnAPty(c.controlling, [&](int terminal) { return runner.RunShell(terminal); }),
        c.expected);
  }
}

TEST_F(ProgramDir, AHangUpGoesOnToTheProgramsWholeGroupAtOnce) {
  using std::chrono::milliseconds;
  // Where the hang-up comes during the run, the script causes it: its output is the hang-up pipe,
  // so echo makes the watched end readable. By then sleep is started and any trap is set, which
  // fixes the order without a delay.
  struct Case {
    const char* name;
    std::string body;
    bool before;      // the hang-up came before the program started
    int (*signal)();  // the hang-up's signal
    milliseconds grace;
    int endedBy;
  } cases[] = {
      {"a hang-up that came before the start", "sleep 30 & wait", true, nullptr, milliseconds(3000),
       SIGHUP},
      {"a hang-up while it runs, passed on as the signal that came", "sleep 30 & echo; wait", false,
       +[] { return SIGTERM; }, milliseconds(3000), SIGTERM},
      {"a program that ignores it is killed after the grace time",
       "trap '' HUP; sleep 30 & echo; wait", false, nullptr, milliseconds(100), SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script("transfer", c.body);
    std::optional<PipePair> hangUp = MakePipe();
    std::optional<PipePair> errors = MakePipe();
    ASSERT_TRUE(hangUp && errors);
    if (c.before) {
      ASSERT_TRUE(WriteAll(hangUp->write.fd(), "x"));
    }
    ChildIo io{.input = SpawnOptions::kNullDevice,
               .output = hangUp->write.fd(),
               .error = errors->write.fd(),
               .hangUp = {.fd = hangUp->read.fd(), .signal = c.signal, .grace = c.grace}};
    ChildEnd end = Runner().Run({"transfer"}, io);
    EXPECT_EQ(end.kind, ChildEnd::Kind::kSignalled);
    EXPECT_EQ(end.status, c.endedBy);
    // Now only processes of the program's group can still hold the writing end, the background
    // sleep among them.
    errors->write.Reset();
    pollfd rest{errors->read.fd(), POLLIN, 0};
    // poll also returns 1 when the last writer is gone. A surviving sleep would hold the pipe for
    // 30 seconds, well past the 5 allowed; the empty read below then rules out that poll woke for
    // error text.
    ASSERT_EQ(poll(&rest, 1, 5000), 1) << "a program of its group outlived it";
    EXPECT_EQ(ReadToEnd(errors->read.fd()), "");
  }
}

TEST_F(ProgramDir, AProgramWatchedForAHangUpHoldsOurTerminalsForegroundWhileItRuns) {
  // The program says whether it leads its own process group and is the terminal's foreground.
  Script("fgcheck",
         "me=$(ps -o pgid= -p $$ | tr -d ' '); fg=$(ps -o tpgid= -p $$ | tr -d ' ');"
         " [ \"$me\" = $$ ] && [ \"$fg\" = $$ ] && exit 3; exit 4");
  SystemProcessRunner runner = Runner();
  int code = InASessionOnAPty(true, [&](int terminal) {
    // The pipe outlives the run with nothing written to it, so the watch is set but never fires.
    std::optional<PipePair> hangUp = MakePipe();
    if (!hangUp) _exit(13);
    return runner.Run({"fgcheck"}, {terminal, terminal, terminal, {}, {.fd = hangUp->read.fd()}});
  });
  // A 3 also means that the helper found the foreground given back afterwards, else it would be
  // 12.
  EXPECT_EQ(code, 3);
}

TEST(ProcessRunner, ShellNeedsATerminal) {
  std::optional<PipePair> pipe = MakePipe();
  ASSERT_TRUE(pipe);
  // Without SHELL the runner falls back to /bin/sh, so it is the descriptor that prevents the
  // start, not a lack of a shell.
  SystemProcessRunner runner(MapEnvironment({}));
  EXPECT_EQ(runner.RunShell(pipe->read.fd()).kind, ChildEnd::Kind::kNotStarted);
  EXPECT_EQ(runner.RunShell(-1).kind, ChildEnd::Kind::kNotStarted);
}

}  // namespace
}  // namespace platform
