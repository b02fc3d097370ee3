// zunousf: the sysop's utility that leaves a file for one Spitfire user in the box file.
// Usage: zunousf SpitfireDir   (run in the door's directory, where the box file lives)
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boxfile/box_file.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/exit_code.h"
#include "platform/program_info.h"
#include "platform/settings.h"
#include "platform/system_calls.h"
#include "userbase/user_base.h"
#include "zunousf/command_line.h"
#include "zunousf/commands.h"
#include "zunousf/utility.h"

namespace {

volatile sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) { stopSignal = signal; }

// A stop signal while the utility waits for an answer.
struct Interrupted {
  int signal;
};

// Typed lines from standard input; the terminal stays in its normal line mode, so the
// terminal itself echoes and edits what is typed. The stop signals are blocked except while
// it waits for input (ppoll lets them through atomically), so a Ctrl-C that comes while a
// prompt is still being written ends the wait that follows instead of being lost.
class StandardInputLines : public zunousf::LineInput {
 public:
  explicit StandardInputLines(const sigset_t& waitingMask) : waitingMask_(waitingMask) {}

  std::optional<std::string> ReadLine() override {
    for (;;) {
      size_t lf = pending_.find('\n');
      if (lf != std::string::npos) {
        std::string line = pending_.substr(0, lf);
        pending_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (ended_) {
        if (pending_.empty()) return std::nullopt;
        return std::exchange(pending_, std::string());
      }
      if (stopSignal) throw Interrupted{stopSignal};
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (::ppoll(&in, 1, nullptr, &waitingMask_) < 0) {
        if (errno == EINTR) continue;  // a stop signal is thrown above; any other, wait on
        ended_ = true;
        continue;
      }
      char buffer[4096];
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0) {
        pending_.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        ended_ = true;  // end of input, or the terminal is gone
      }
    }
  }

 private:
  const sigset_t& waitingMask_;
  std::string pending_;
  bool ended_ = false;
};

constexpr std::string_view kUsage =
    "usage: zunousf SPITFIRE-DIR\n"
    "       zunousf add --user NAME [--description TEXT] [--delete]\n"
    "                   (--bbs [KIND] DIR | --no-user-check)\n"
    "                   [--drop-file KIND | --config FILE] [--name alias|real] FILE\n"
    "       zunousf list [--json]\n"
    "       zunousf remove N TAG\n"
    "       zunousf check [--bbs [KIND] DIR]\n"
    "Leaves a file for one user of the BBS in the box file zuno.dat of the current\n"
    "directory (the door's). Given Spitfire's directory it asks its questions; a\n"
    "first word add, list, remove or check gives the command form.\n"
    "  add FILE        leaves FILE (an existing regular file) for the user NAME,\n"
    "                  found in the BBS's user base; the record holds the name that\n"
    "                  BBS writes into the drop file the door reads (said on stderr)\n"
    "  --bbs KIND DIR  the user base: KIND is synchronet, enigma, mystic, wwiv,\n"
    "                  maximus, maximus-ng, magicka or spitfire (none: found in DIR)\n"
    "  --no-user-check a BBS that is not listed: NAME is stored as typed\n"
    "  --drop-file KIND  the drop file the door reads (DOOR32.SYS, DOOR.SYS, ...);\n"
    "                  else line 1 of ZUNO.CFG here, or of --config FILE\n"
    "  --name alias|real  the name the BBS writes, where its own setting decides\n"
    "  --delete        the door deletes FILE after the pickup\n"
    "  list            every line of the box file, numbered, with its tag and\n"
    "                  whether its file exists; --json for scripts\n"
    "  remove N TAG    removes line N while it still holds the line of that tag\n"
    "  check           records whose file is gone, whose user is gone (with --bbs),\n"
    "                  lines that are no record; exit code 1 when it finds any\n"
    "  --help, --version  this text; the version and the licence\n"
    "Exit codes: 0 done, 1 failure (or check found something), 2 bad command line.\n"
    "See zunousf(1).\n";

void WriteQuietly(const std::string& text) { platform::WriteAll(STDOUT_FILENO, text); }

// The command form: no screens, findings on standard output, messages on standard error.
int RunCommandForm(const zunousf::CommandLine& command) {
  ::signal(SIGPIPE, SIG_IGN);  // a closed pipe fails the write, never kills a half-done command
  zunousf::CommandIo io{
      .out = [](std::string_view text) { platform::WriteAll(STDOUT_FILENO, text); },
      .err = [](std::string_view text) { platform::WriteAll(STDERR_FILENO, text); },
      .env = platform::ProcessEnvironment(),
      .boxPath = boxfile::BoxFilePath(),
  };
  try {
    return zunousf::RunCommand(command, io);
  } catch (const platform::RunTimeError& e) {
    std::fprintf(stderr, "zunousf: %s (error %d)\n", e.what(), e.number());
    return platform::kExitFailure;
  }
}

int Main(int argc, char** argv) {
  const platform::ProgramInfo info{"zunousf", kUsage, platform::kForZunousf};
  if (auto answered = platform::AnswerVersionOrHelp(argc, argv, info)) return *answered;

  const std::vector<std::string> words(argv + 1, argv + argc);
  auto parsed = zunousf::ParseCommandLine(
      words, [](std::string_view word) { return userbase::BbsKindFromWord(word).has_value(); });
  if (!parsed.ok()) {
    // The message, then the synopsis: the usage up to its first line of prose.
    const std::string_view synopsis = kUsage.substr(0, kUsage.find("\nLeaves") + 1);
    platform::WriteAll(STDERR_FILENO, "zunousf: " + parsed.error().message + "\n" +
                                          std::string(synopsis) + "See zunousf --help.\n");
    return platform::kExitUsage;
  }
  const zunousf::CommandLine& command = parsed.value();
  if (command.action == zunousf::Action::kHelp) {
    const char* const help[] = {"zunousf", "--help"};  // "add --help": the same answer
    return platform::AnswerVersionOrHelp(2, help, info).value_or(platform::kExitFailure);
  }
  if (command.action != zunousf::Action::kInteractive) return RunCommandForm(command);

  struct sigaction action {};
  action.sa_handler = OnStopSignal;  // no SA_RESTART: a waiting ppoll returns at once
  sigemptyset(&action.sa_mask);
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    ::sigaction(signal, &action, nullptr);
    sigaddset(&stops, signal);
  }
  sigset_t waitingMask;  // the mask as it was: the stop signals come through while waiting
  ::sigprocmask(SIG_BLOCK, &stops, &waitingMask);

  const platform::Environment environment = platform::ProcessEnvironment();
  platform::ConsoleDevice console(STDOUT_FILENO, platform::ConsoleIsUtf8(environment));
  StandardInputLines input(waitingMask);
  zunousf::AddPrivateFileUtility utility([&](std::string_view bytes) { console.Write(bytes); },
                                         input, command.commandTail, !::isatty(STDIN_FILENO),
                                         environment);
  try {
    return utility.Run();
  } catch (const Interrupted& stop) {
    WriteQuietly("\x1b[0m\r\n");
    return platform::ExitForSignal(stop.signal);
  } catch (const platform::RunTimeError& e) {
    WriteQuietly("\x1b[0m\r\n");
    std::fprintf(stderr, "zunousf: %s (error %d)\n", e.what(), e.number());
    return platform::kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {  // out of memory: said, never a crash
    std::fprintf(stderr, "zunousf: %s\n", e.what());
    return platform::kExitFailure;
  }
}
