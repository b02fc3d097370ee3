// dropinfo: shows the sysop what the door kit reads from a drop file. It prepares the path and
// chooses the reader exactly as the door's start-up does, prints every session field that the
// reader set, and with --write-back writes the file back as the session end would.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/get_sys.h"
#include "kavrin/dropfiles/put_sys.h"
#include "kavrin/dropfiles/session_fields.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/exit_code.h"
#include "platform/program_info.h"
#include "platform/settings.h"

namespace {

using kavrin::Session;
namespace dropfiles = kavrin::dropfiles;

constexpr const char* kUsage =
    "usage: dropinfo [--write-back] [--port LINE5] [--node LINE6] PATH\n"
    "  PATH          the drop file as configuration line 1 gives it (%PCBDRIVE% and\n"
    "                the other tokens, PCBDAT and KAVRIN_DRIVE_X apply)\n"
    "  --write-back  then write the file back from the unchanged session\n"
    "  --port, --node  configuration lines 5 and 6, used for GTUSER.BBS\n"
    "  --help, --version  this text; the version and the licence\n"
    "Exit code 0 when the file was read, 1 when it could not be, 2 for a bad command\n"
    "line.\n"
    "See dropinfo(1).\n";

// One moment for both readings, so that defaults from the clock agree.
class StillClock : public platform::Clock {
 public:
  explicit StillClock(platform::WallTime t) : t_(t) {}
  platform::WallTime Now() override { return t_; }
  void Sleep(std::chrono::milliseconds) override {}

 private:
  platform::WallTime t_;
};

// A value for the terminal: control bytes as \xNN, code page 437 as UTF-8 where the locale is.
std::string Shown(const std::string& value, bool utf8) {
  std::string out;
  char hex[8];
  for (unsigned char c : value) {
    if (c < 32 || c == 127) {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else if (c >= 128 && utf8) {
      platform::AppendUtf8(out, platform::Cp437ToUnicode(c));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

dropfiles::ReadResult<> Read(int kind, Session& s, platform::Clock& clock,
                             const platform::Environment& env,
                             const dropfiles::ReadOptions& options) {
  dropfiles::ReadResult<> read = dropfiles::ReadDropFile(kind, s, clock, env, options);
  if (read.ok()) dropfiles::CompleteAfterReader(s);
  return read;
}

// Reports a run-time failure of the reader or the writer; returns the exit code.
int Failure(const std::string& path, int number, int location, const std::string& message) {
  std::fprintf(stderr, "dropinfo: %s: %s (error %d, location %d)\n", path.c_str(), message.c_str(),
               number, location);
  return platform::kExitFailure;
}

// Reports why the drop file could not be read and what the door would do; returns the exit code.
int CouldNotRead(const std::string& path, const dropfiles::ReadError& e) {
  switch (e.failure) {
    case dropfiles::ReadFailure::kMissing:
      std::fprintf(stderr, "dropinfo: %s: %s (error 53 File not found, location %d)\n",
                   path.c_str(), e.message.c_str(), e.location);
      std::fprintf(stderr, "dropinfo: the door would show \"%s\"\n",
                   std::string(dropfiles::kErrorReadingSystemFile).c_str());
      break;
    case dropfiles::ReadFailure::kNoConnectSpeed:
      std::fprintf(stderr, "dropinfo: %s; the door would end at once without a word\n",
                   e.message.c_str());
      break;
    case dropfiles::ReadFailure::kPcboardSysUnreadable:
      std::fprintf(stderr, "dropinfo: %s; the door would show \"%s\" and end\n", e.message.c_str(),
                   std::string(dropfiles::kErrorReadingPcboardSys).c_str());
      break;
    case dropfiles::ReadFailure::kBadFile:
      return Failure(path, e.number, e.location, e.message);
  }
  return platform::kExitFailure;
}

// What the command line asks for.
struct Request {
  bool writeBack = false;
  dropfiles::ReadOptions options;
  std::string path;
};

// Reads the command line into `request`; an exit code when the program ends here (a bad
// command line, or the help asked for).
std::optional<int> ParseCommandLine(int argc, char** argv, Request& request) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--write-back") {
      request.writeBack = true;
    } else if (arg == "--port" || arg == "--node") {
      if (i + 1 == argc) {
        std::fprintf(stderr, "dropinfo: %s needs a value\n%s", arg.c_str(), kUsage);
        return platform::kExitUsage;
      }
      (arg == "--port" ? request.options.ConfigLine5 : request.options.ConfigLine6) = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return platform::kExitSuccess;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      std::fprintf(stderr, "dropinfo: unknown option %s\n%s", arg.c_str(), kUsage);
      return platform::kExitUsage;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 1) {
    std::fputs(kUsage, stderr);
    return platform::kExitUsage;
  }
  request.path = paths[0];
  return std::nullopt;
}

// Every field the reader set, in the table's order, secrets hidden, then the lines carried.
// A field is the reader's when it differs from a blank session's or when the reading over
// the poisoned session gave the same value.
void PrintFields(const Session& read, const Session& poisoned, bool utf8) {
  const Session blank;
  for (const dropfiles::SessionField& f : dropfiles::SessionFields()) {
    std::string value = f.text(read);
    if (value == f.text(blank) && value != f.text(poisoned)) continue;
    if (f.secret) value = std::string(value.size(), '*');
    std::printf("%s: %s\n", f.name, Shown(value, utf8).c_str());
  }
  for (size_t line = 1; line < read.CarriedLines.size(); ++line) {
    if (!read.CarriedLines[line].empty()) {
      std::printf("CarriedLines[%zu]: %s\n", line, Shown(read.CarriedLines[line], utf8).c_str());
    }
  }
}

// Writes the file back from the session as read; returns the exit code.
int WriteBack(Session& read, platform::Clock& clock, const platform::Environment& env) {
  // Unchanged: the caller leaves the door at once, with the time left that it came with.
  read.TimeLeft = read.EntryTimeLeft > 0 ? read.EntryTimeLeft : int16_t{0};
  try {
    dropfiles::WriteResult result = dropfiles::WriteDropFile(read, clock, env);
    if (result == dropfiles::WriteResult::kNothingToWrite) {
      std::printf("(this kind is not written back; the file is left as it is)\n");
    } else {
      std::printf("(written back)\n");
    }
  } catch (const platform::RunTimeError& e) {
    return Failure(read.DropFilePath, e.number(), e.location(), e.what());
  }
  return platform::kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answered = platform::AnswerVersionOrHelp(argc, argv,
                                                    {"dropinfo", kUsage, platform::kForDropinfo})) {
    return *answered;
  }
  Request request;
  if (std::optional<int> ended = ParseCommandLine(argc, argv, request)) return *ended;

  const platform::Environment environment = platform::ProcessEnvironment();
  std::string path = dropfiles::PrepareDropFilePath(request.path, environment);
  int kind = dropfiles::SelectDropFile(path);
  if (kind == kavrin::kNoDropFile) {
    std::fprintf(stderr, "dropinfo: %s names no drop file the kit knows\n", path.c_str());
    for (std::string_view line : dropfiles::kConfigurationError) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
    return platform::kExitFailure;
  }

  platform::SystemClock systemClock;
  StillClock clock(systemClock.Now());
  Session read;
  read.DropFilePath = path;
  // The same reader over a session where every field holds a value no reader gives: the
  // fields that the reader set come out alike, the ones it left keep that value.
  Session poisoned;
  dropfiles::PoisonSession(poisoned);
  poisoned.DropFilePath = path;
  try {
    dropfiles::ReadResult<> first = Read(kind, read, clock, environment, request.options);
    if (!first.ok()) return CouldNotRead(path, first.error());
    dropfiles::ReadResult<> second = Read(kind, poisoned, clock, environment, request.options);
    if (!second.ok()) return CouldNotRead(path, second.error());
  } catch (const platform::RunTimeError& e) {
    return Failure(path, e.number(), e.location(), e.what());
  }

  PrintFields(read, poisoned, platform::ConsoleIsUtf8(environment));
  return request.writeBack ? WriteBack(read, clock, environment) : platform::kExitSuccess;
}
