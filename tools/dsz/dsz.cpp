// dsz: the DSZ-compatible transfer front that the door runs for a pickup. It takes DSZ's
// command line, finds the file through the DOS path resolver, sends it with lrzsz on its own
// standard input and output (the caller's line), shows the progress on standard error (the
// sysop's console) and ends with exit code 0 when the file was sent, 1 on any failure.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kavrin/comm/child_exit.h"
#include "kavrin/comm/socket_line.h"
#include "platform/dos_path.h"
#include "platform/environment.h"
#include "platform/exit_code.h"
#include "platform/process.h"
#include "platform/program_info.h"
#include "platform/settings.h"
#include "platform/system_calls.h"
#include "tools/dsz/console_writer.h"
#include "tools/dsz/dsz_command.h"
#include "tools/dsz/progress_watch.h"
#include "tools/dsz/transfer.h"

namespace {

constexpr std::string_view kSynopsis =
    "usage: dsz [port N | N] [DSZ options] sz|sb|sx FILE...\n"
    "  sz Zmodem, sb Ymodem batch, sx Xmodem (one file); DOS or native paths\n";
constexpr std::string_view kMore =
    "Sends the files with lrzsz on standard input and output, the caller's line;\n"
    "what happens is shown on standard error. Exit code 0 when every file was sent,\n"
    "else 1.\n"
    "  --help, --version  this text; the version and the licence\n"
    "See dsz(1).\n";

// How long the last lines may wait for a console that is behind when dsz ends.
constexpr auto kLastWordsTime = std::chrono::milliseconds(250);

// The sysop's console, standard error: written without ever waiting on it.
dsz::ConsoleWriter& Console() {
  static dsz::ConsoleWriter console(2, "dsz: ");
  return console;
}

// One line for the sysop, "\r\n"-ended on a terminal so that it stays readable in raw mode.
void Say(const std::string& text) { Console().Line(text); }

// Why dsz fails, as its last line says it; the door that started it gets it too (see Tell).
std::string& FailureReason() {
  static std::string reason;
  return reason;
}

// A line that says why dsz fails.
void Fail(const std::string& text) {
  FailureReason() = text;
  Say(text);
}

// The program that started dsz may ask for the reason of a failure on a pipe of its own, named
// by KAVRIN_DSZ_REASON_FD: it is taken only when it is a pipe, and kept from the sender.
int ReasonDescriptor(const platform::Environment& environment) {
  platform::SettingValue value = platform::ReadSetting(
      environment, platform::SettingNamed(kavrin::comm::kReasonDescriptorSetting));
  if (!value.set) return -1;
  const int fd = value.number;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return -1;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

// Writes the reason of a failure to the pipe the starting program gave.
void TellReason(int fd) {
  if (fd < 0 || FailureReason().empty()) return;
  platform::WriteAll(fd, FailureReason() + "\n");
  ::close(fd);
}

// The lrzsz program for a protocol: Debian's name first, then the "l" names of other systems.
std::string FindSender(dsz::Protocol protocol, const platform::Environment& env) {
  static constexpr const char* kNames[][2] = {{"sz", "lsz"}, {"sb", "lsb"}, {"sx", "lsx"}};
  std::string path = platform::EnvironmentValue(env, "PATH", platform::kDefaultProgramPath);
  for (const char* name : kNames[static_cast<int>(protocol)]) {
    std::string program = platform::FindProgram(name, path, env);
    if (!program.empty()) return program;
  }
  return "";
}

// The protocol switch, given as well as the program's name: lrzsz picks its protocol by the
// name it was started under, and a renamed copy must still speak the one asked for.
bool IsSocket(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// The files as the resolver finds them, each a regular file that can be read; nullopt, with
// the reason told, when one is not.
// totalBytes gets their size.
std::optional<std::vector<std::string>> ResolveFiles(const std::vector<std::string>& files,
                                                     const platform::Environment& environment,
                                                     unsigned long long& totalBytes) {
  std::vector<std::string> paths;
  for (const std::string& file : files) {
    std::string path = platform::ResolveDosPath(file, environment);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      Fail("file not found: " + file + " (" + path + ": " + std::strerror(errno) + ")");
      return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
      Fail("not a file: " + file + " (" + path + ")");
      return std::nullopt;
    }
    if (::access(path.c_str(), R_OK) != 0) {
      Fail("cannot read " + file + " (" + path + ": " + std::strerror(errno) + ")");
      return std::nullopt;
    }
    paths.push_back(path);
    totalBytes += static_cast<unsigned long long>(info.st_size);
  }
  return paths;
}

// A caller's socket speaks telnet unless the sysop (or the door, for a line it runs as plain
// bytes) says raw: the sender then runs behind the telnet filter.
bool SpeaksTelnet(const platform::Environment& environment) {
  if (!IsSocket(0) || !IsSocket(1)) return false;
  std::string warning;
  bool telnet = kavrin::comm::SocketSetting(environment, warning) ==
                kavrin::comm::SocketSpeaks::kTelnet;
  if (!warning.empty()) Say(warning);
  return telnet;
}

// The line that tells the sysop what is sent, and how.
std::string Describe(const dsz::DszRequest& request, const std::vector<std::string>& paths,
                     bool telnet) {
  std::string what = std::string(dsz::ProtocolName(request.protocol)) + " send of ";
  for (size_t i = 0; i < request.files.size(); ++i) {
    what += (i > 0 ? ", " : "") + request.files[i];
    if (paths[i] != request.files[i]) what += " (" + paths[i] + ")";
  }
  if (request.port != 0) what += " on port " + std::to_string(request.port);
  if (telnet) what += " through telnet";
  return what;
}

// What the relay between the BBS and the caller (KAVRIN_RELAY) asks of the sender: true to
// escape every control byte; nothing, with the reason told, when no file can pass it.
std::optional<bool> EscapeForRelay(const platform::Environment& environment,
                                   dsz::Protocol protocol) {
  const platform::SettingValue relay = platform::ReadSetting(
      environment, platform::SettingNamed("KAVRIN_RELAY"));
  if (!relay.warning.empty()) Say(relay.warning);
  if (relay.chosen == "utf-8") {
    Fail(
        "KAVRIN_RELAY=utf-8: the BBS re-encodes every byte for a UTF-8 caller, and no file "
        "can pass that");
    return std::nullopt;
  }
  const bool escape = relay.chosen == "escape";
  if (escape && protocol != dsz::Protocol::kZmodem) {
    Say("KAVRIN_RELAY=escape: only Zmodem escapes control bytes; this " +
        std::string(dsz::ProtocolName(protocol)) + " send goes as it is");
  }
  return escape;
}

// The program without its end: the exit code.
int Run(int argc, char** argv) {
  const platform::Environment environment = platform::ProcessEnvironment();
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  dsz::ParseResult parsed = dsz::ParseDszCommand(words);
  if (!parsed.ok) {
    Fail(parsed.error);
    Console().Text(kSynopsis);
    return platform::kExitFailure;
  }
  const dsz::DszRequest& request = parsed.request;
  for (const std::string& option : request.ignored) Say("ignored on this system: " + option);
  const std::optional<bool> escape = EscapeForRelay(environment, request.protocol);
  if (!escape) return platform::kExitFailure;

  unsigned long long totalBytes = 0;
  std::optional<std::vector<std::string>> paths = ResolveFiles(request.files, environment,
                                                               totalBytes);
  if (!paths) return platform::kExitFailure;
  std::string program = FindSender(request.protocol, environment);
  if (program.empty()) {
    Fail("lrzsz's sender for \"" + request.command + "\" was not found on PATH (install lrzsz)");
    return platform::kExitFailure;
  }

  platform::SettingValue stall = platform::ReadSetting(environment,
                                                       platform::SettingNamed("KAVRIN_DSZ_STALL"));
  if (!stall.warning.empty()) Say(stall.warning);

  dsz::TransferSettings settings;
  settings.program = program;
  settings.environment = platform::ProcessEntries();
  settings.stallSeconds = stall.number;
  settings.telnet = SpeaksTelnet(environment);
  settings.totalBytes = totalBytes;
  settings.argv = dsz::SenderArgv(program, request.protocol, *paths, *escape);
  Say(Describe(request, *paths, settings.telnet));

  dsz::TransferOutcome outcome = dsz::RunTransfer(settings, Console());
  if (outcome.Succeeded()) {
    Say(outcome.message);
  } else {
    Fail("transfer failed: " + outcome.message);
  }
  return outcome.Succeeded() ? platform::kExitSuccess : platform::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answered = platform::AnswerVersionOrHelp(
          argc, argv, {"dsz", std::string(kSynopsis) + std::string(kMore), platform::kForDsz})) {
    return *answered;
  }
  // A console or line that is gone makes its writes fail, and that is no reason to die.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  const int reasonFd = ReasonDescriptor(platform::ProcessEnvironment());
  int code = Run(argc, argv);
  if (code != platform::kExitSuccess) TellReason(reasonFd);
  Console().Finish(std::chrono::steady_clock::now() + kLastWordsTime);
  return code;
}
