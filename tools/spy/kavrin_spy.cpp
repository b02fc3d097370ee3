// kavrin-spy: the sysop's spy. Lists the nodes that have a running door session, or attaches
// to one: its screen on this terminal, the keys typed here the sysop's keys there.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "kavrin/spy/spy_place.h"
#include "platform/cp437.h"
#include "platform/environment.h"
#include "platform/exit_code.h"
#include "platform/program_info.h"
#include "platform/settings.h"
#include "tools/spy/spy_client.h"

namespace {

constexpr const char* kUsage =
    "usage: kavrin-spy [--dir DIR] [NODE]\n"
    "Watches and steers a running door session from this terminal.\n"
    "Without NODE, lists the nodes that have a running session: node, program,\n"
    "caller, minutes left and how long the session has run. With NODE, attaches to\n"
    "that node: its screen shows here, and the keys typed here are the sysop's keys\n"
    "there, as on the node's console (F10 chat and Esc to end it, Up and Down for\n"
    "time, F8, F9, Home). Ctrl-] detaches; the door goes on.\n"
    "  --dir DIR   look for the doors' sockets in DIR alone (default: KAVRIN_SPY_DIR,\n"
    "              else /run/kavrin and /tmp/kavrin-<uid>; for root every\n"
    "              /tmp/kavrin-*)\n"
    "  --help, --version  this text; the version and the licence\n"
    "Exit code 0 for a listing, a detach or the end of the session watched, 1 when\n"
    "the node cannot be watched, 2 for a bad command line. See kavrin-spy(1).\n";

// Prints the problem and then the whole usage text on standard error and returns the usage exit
// code, so main can leave with it from any point of the parsing.
int Usage(const char* problem) {
  std::fprintf(stderr, "kavrin-spy: %s\n%s", problem, kUsage);
  return platform::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answered = platform::AnswerVersionOrHelp(argc, argv,
                                                    {"kavrin-spy", kUsage, platform::kForSpy})) {
    return *answered;
  }
  const char* dirOption = nullptr;
  std::string_view nodeText;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--dir") {
      if (++i == argc) return Usage("--dir needs a directory");
      dirOption = argv[i];
    } else if (arg.substr(0, 6) == "--dir=") {
      dirOption = argv[i] + 6;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(("unknown option " + std::string(arg)).c_str());
    } else if (!nodeText.empty()) {
      return Usage("one node at a time");
    } else {
      nodeText = arg;
    }
  }
  // A door that goes while a key is sent is a failed send, not the end of this program.
  ::signal(SIGPIPE, SIG_IGN);
  const platform::Environment environment = platform::ProcessEnvironment();
  const bool utf8 = platform::ConsoleIsUtf8(environment);
  const std::string setting = platform::EnvironmentValue(environment, kavrin::spy::kSpyDirVariable,
                                                         "");
  const std::vector<std::string> directories = kavrin::spy::SpySearchDirectories(
      dirOption, setting.c_str(), ::geteuid());

  if (nodeText.empty()) {
    std::vector<kavrin::spy::RunningNode> nodes = kavrin::spy::FindRunningNodes(directories);
    if (nodes.empty()) {
      std::string looked;
      for (const std::string& d : directories) looked += (looked.empty() ? "" : ", ") + d;
      std::printf("No node has a running session (looked in %s).\n", looked.c_str());
      return platform::kExitSuccess;
    }
    for (const std::string& line : kavrin::spy::ListingLines(nodes, utf8)) {
      std::printf("%s\n", line.c_str());
    }
    return platform::kExitSuccess;
  }

  int node = 0;
  auto [end, error] = std::from_chars(nodeText.data(), nodeText.data() + nodeText.size(), node);
  if (error != std::errc() || end != nodeText.data() + nodeText.size() || node < 0) {
    return Usage(("not a node number: " + std::string(nodeText)).c_str());
  }
  kavrin::spy::SpyEnd result = kavrin::spy::Attach(node, directories, utf8);
  std::fprintf(result.exitCode == 0 ? stdout : stderr, "kavrin-spy: %s\n", result.message.c_str());
  return result.exitCode;
}
