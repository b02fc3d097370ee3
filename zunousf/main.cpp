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

#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/exit_code.h"
#include "platform/program_info.h"
#include "platform/settings.h"
#include "platform/system_calls.h"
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
    "The sysop's utility: asks for a Spitfire user and a file, and leaves the file for that\n"
    "user in the box file ZUNO.DAT of the current directory (the door's).\n"
    "  SPITFIRE-DIR  Spitfire's directory with SFUSERS.DAT, a DOS or a native path\n"
    "  --help, --version  this text; the version and the licence\n"
    "See zunousf(1).\n";

void WriteQuietly(const std::string& text) { platform::WriteAll(STDOUT_FILENO, text); }

}  // namespace

int main(int argc, char** argv) {
  if (auto answered = platform::AnswerVersionOrHelp(argc, argv,
                                                    {"zunousf", kUsage, platform::kForZunousf})) {
    return *answered;
  }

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

  std::string commandTail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail += ' ';
    commandTail += argv[i];
  }

  const platform::Environment environment = platform::ProcessEnvironment();
  platform::ConsoleDevice console(STDOUT_FILENO, platform::ConsoleIsUtf8(environment));
  StandardInputLines input(waitingMask);
  zunousf::AddPrivateFileUtility utility([&](std::string_view bytes) { console.Write(bytes); },
                                         input, commandTail, !::isatty(STDIN_FILENO), environment);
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
