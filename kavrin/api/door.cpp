// The public door interface over the kit: every call goes through Impl::Run, which turns the
// kit's ends (ProgramEnd, the error trap) into the session's end as a value.
#include "kavrin/door.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kavrin/api/door_impl.h"
#include "kavrin/comm/caller_charset.h"
#include "kavrin/comm/child_exit.h"
#include "kavrin/comm/comm.h"
#include "kavrin/comm/device_line.h"
#include "kavrin/core/door_input.h"
#include "kavrin/core/door_start.h"
#include "kavrin/core/session_end.h"
#include "kavrin/core/show_file.h"
#include "kavrin/core/spy_session.h"
#include "kavrin/display/caller_output.h"
#include "kavrin/display/error_trap.h"
#include "kavrin/display/local_services.h"
#include "kavrin/display/status_line.h"
#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/spy/spy_server.h"
#include "kavrin/spy/sysop_side.h"
#include "platform/ansi_console.h"
#include "platform/clock.h"
#include "platform/console_terminal.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal_restore.h"

namespace kavrin {

// The services a real door runs on, wired as every Kavrin program wires them: the console and
// the spies as one sysop's side, which draws the screen whenever the kit waits.
struct RealServices {
  RealServices(bool callerOnStandardIo, const platform::Environment& environment)
      : terminal(platform::ConsoleTerminal::Open(callerOnStandardIo ? 0 : -1, environment)),
        consoleKeys(*terminal),
        sysop(*terminal, consoleKeys, spyServer, &screen),
        clock(systemClock, sysop, screen),
        lines(0, 1, environment),
        comm(lines),
        runner(environment),
        child(runner),
        kit({.clock = clock,
             .screen = screen,
             .console = console,
             .terminal = sysop,
             .keyboard = sysop,
             .comm = comm,
             .child = child}) {
    kit.environment = environment;
    kit.OnCallerLine = [this](int lineFd) { terminal->LeaveIfCallersLine(lineFd); };
    kit.spies = &sysop;
  }

  platform::Screen screen;
  platform::AnsiConsole console{screen};
  std::unique_ptr<platform::ConsoleTerminal> terminal;
  platform::TerminalKeyboard consoleKeys;
  spy::SpyServer spyServer;
  spy::SysopSide sysop;
  platform::SystemClock systemClock;
  platform::DrawingClock clock;
  comm::SystemLineProvider lines;
  comm::Comm comm;
  platform::SystemProcessRunner runner;
  comm::ChildExit child;
  Kit kit;
};

namespace {

using std::chrono::seconds;

platform::PcColour Pc(Colour colour) { return static_cast<platform::PcColour>(colour); }

PrintOptions ToPrintOptions(const Style& style, int row, int column) {
  return {.foreground = Pc(style.foreground),
          .background = Pc(style.background),
          .blink = style.blink,
          .beep = style.beep,
          .row = static_cast<int16_t>(row),
          .column = static_cast<int16_t>(column),
          .newLine = style.newLine,
          .centre = style.centre,
          .codes = style.codes};
}

int32_t Seconds(seconds timeout) {
  return static_cast<int32_t>(std::clamp<seconds::rep>(timeout.count(), 0, 86400));
}

// The caller's name split as drop files give it, when the reader left the parts empty.
std::string FirstWord(const std::string& name) { return name.substr(0, name.find(' ')); }
std::string LastWord(const std::string& name) {
  size_t blank = name.rfind(' ');
  return blank == std::string::npos ? "" : name.substr(blank + 1);
}

constexpr const char* kDszCommands[] = {"sz", "sb", "sx"};

// After a failed transfer: the line quiet this long, or this long in all, before keys count.
constexpr long kLeftoversQuietMs = 1000;
constexpr long kLeftoversMostMs = 10000;

bool FoldedEqual(char a, char b) {
  return platform::UpperCase(std::string(1, a)) == platform::UpperCase(std::string(1, b));
}

}  // namespace

Door::Impl::Impl(Kit& kitOnFakes) : kit(kitOnFakes) {}

Door::Impl::Impl(bool callerOnStandardIo, const platform::Environment& environment)
    : services(std::make_unique<RealServices>(callerOnStandardIo, environment)),
      kit(services->kit) {}

Door::Impl::~Impl() = default;

Error Door::Impl::Ended() const {
  static constexpr const char* kWhy[] = {"the session is running",
                                         "the door ended the session",
                                         "the sysop sent the caller back",
                                         "the caller's time ran out",
                                         "the caller was idle too long",
                                         "the caller's carrier was lost",
                                         "a run-time error ended the session",
                                         "the session could not start"};
  return {ErrorCode::kSessionEnded, kWhy[static_cast<int>(reason)]};
}

bool Door::Impl::RunTrapped(const std::function<void()>& body) {
  bool failed = false;
  bool returned = false;
  exitCode = RunWithErrorTrap(kit, [&] {
    try {
      body();
      returned = true;
    } catch (const ProgramEnd&) {
      throw;
    } catch (const platform::RunTimeError&) {
      failed = true;
      throw;
    } catch (const std::bad_alloc&) {
      failed = true;
      throw;
    } catch (const std::logic_error&) {
      failed = true;
      throw;
    } catch (const std::exception& e) {
      // Whatever else escapes the kit is a fault of the program: logged and trapped like one.
      failed = true;
      throw std::logic_error(e.what());
    }
  });
  if (returned) return true;
  if (failed) {
    reason = EndReason::kError;
  } else if (starting && kit.endCause != EndCause::kCarrierLost) {
    reason = EndReason::kStartFailed;
  } else if (endingByDoor && kit.endCause == EndCause::kDoor) {
    reason = EndReason::kByDoor;
  } else {
    switch (kit.endCause) {
      case EndCause::kSysop:
        reason = EndReason::kSysop;
        break;
      case EndCause::kTimeUp:
        reason = EndReason::kTimeUp;
        break;
      case EndCause::kInactivity:
        reason = EndReason::kInactivity;
        break;
      case EndCause::kCarrierLost:
        reason = EndReason::kCarrierLost;
        break;
      case EndCause::kDoor:
        reason = EndReason::kByDoor;
        break;
    }
  }
  return false;
}

Status Door::Impl::Start(const DoorInfo& door, const DoorCommandLine& commandLine,
                         const std::function<bool()>& beforeTerminalCheck) {
  Session& s = kit.session;
  s.DoorName = std::string(door.name);
  s.DoorVersion = std::string(door.version);
  s.StatusLineOff = door.statusLine ? 0 : 1;
  starting = true;
  Status started = Run([&] {
    DoorStart(kit, commandLine);
    // The spy socket opens while the caller's terminal answers the first question, so the
    // caller's first byte does not wait for it.
    if (!beforeTerminalCheck || beforeTerminalCheck()) DetectAnsi(kit, [&] { OpenSpySocket(kit); });
  });
  starting = false;
  return started;
}

Door::Door(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Door::Door(Door&& other) noexcept = default;
Door& Door::operator=(Door&& other) noexcept {
  if (this != &other) {
    End(Farewell::kNone);
    impl_ = std::move(other.impl_);
  }
  return *this;
}
Door::~Door() { End(Farewell::kNone); }

Door Door::Start(int argc, const char* const* argv, const DoorInfo& door) {
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + std::max(argc, 0));
  const DoorCommandLine commandLine = ReadDoorCommandLine(arguments);
  platform::InstallConsoleSignalRestore();
  auto impl = std::make_unique<Impl>(CommandHasWord(commandLine.tail, "/FD"),
                                     platform::ProcessEnvironment());
  if (!impl->Start(door, commandLine) && ConfigurationFileName(commandLine.tail).empty() &&
      !CommandHasWord(commandLine.tail, "LOCAL")) {
    const std::string program = argc > 0 ? std::string(argv[0]) : std::string(door.name);
    TellSysop(impl->kit,
              "no configuration file named; usage: " + program.substr(program.rfind('/') + 1) +
                  " CONFIG-FILE [/FD] [/N] [LOCAL] [DROPFILE=PATH]");
  }
  return Door(std::move(impl));
}

Door Door::Start(const StartOptions& options) {
  DoorCommandLine commandLine{options.configFile};
  if (options.line == LineChoice::kStandardIo) commandLine.tail += " /FD";
  if (options.line == LineChoice::kLocal) commandLine.tail += " LOCAL";
  if (!options.dropFile.empty()) commandLine.dropFile = options.dropFile;
  platform::InstallConsoleSignalRestore();
  auto impl = std::make_unique<Impl>(options.line == LineChoice::kStandardIo,
                                     platform::ProcessEnvironment());
  if (options.configFile.find(' ') != std::string::npos) {
    impl->reason = EndReason::kStartFailed;
    TellSysop(impl->kit, "the configuration file's path \"" + options.configFile +
                             "\" holds a blank, which the kit's command line cannot carry");
  } else {
    (void)impl->Start(options.door, commandLine);
  }
  return Door(std::move(impl));
}

Caller Door::caller() const {
  const Session& s = impl_->kit.session;
  Caller c;
  c.userName = s.UserName;
  c.firstName = s.FirstName.empty() ? FirstWord(s.UserName) : s.FirstName;
  c.lastName = s.LastName.empty() ? LastWord(s.UserName) : s.LastName;
  c.alias = s.Alias;
  c.city = s.City;
  c.securityLevel = s.SecurityLevel;
  c.node = s.NodeNumber;
  c.timeLeft = timeLeft();
  c.emulation = s.AnsiEnabled == -1 ? Emulation::kAnsi : Emulation::kAscii;
  c.colour = s.AnsiEnabled == -1 && s.ColorEnabled == -1;
  c.charset = impl_->kit.comm.callerCharset() == comm::CallerCharset::kUtf8 ? Charset::kUtf8
                                                                            : Charset::kCp437;
  c.local = s.LocalMode == 1;
  c.bbsName = s.BbsName;
  c.sysopName = s.SysopName;
  c.dropFile = s.DropFilePath;
  return c;
}

std::chrono::minutes Door::timeLeft() const {
  Session& s = impl_->kit.session;
  if (impl_->reason == EndReason::kRunning) UpdateTimeCounters(s, impl_->kit.clock.Now());
  return std::chrono::minutes(std::max<int>(0, s.TimeLeft));
}

bool Door::ended() const { return impl_->reason != EndReason::kRunning; }
EndReason Door::reason() const { return impl_->reason; }
int Door::exitCode() const { return impl_->exitCode; }

Status Door::Print(std::string_view text, const Style& style) {
  return impl_->Run([&] { kavrin::PrintAt(impl_->kit, text, ToPrintOptions(style, 0, 0)); });
}

Status Door::PrintAt(int row, int column, std::string_view text, const Style& style) {
  if (row < 1 || row > platform::kOutputRows || column < 1 || column > platform::kScreenCols) {
    if (ended()) return impl_->Ended();
    return Error{ErrorCode::kInvalidArgument, "row " + std::to_string(row) + ", column " +
                                                  std::to_string(column) +
                                                  " is outside rows 1 to 23, columns 1 to 80"};
  }
  return impl_->Run([&] { kavrin::PrintAt(impl_->kit, text, ToPrintOptions(style, row, column)); });
}

Status Door::NewLine(int count) {
  return impl_->Run([&] { NewLines(impl_->kit, std::max(count, 0)); });
}

Status Door::Clear(Colour background) {
  return impl_->Run([&] { ClearScreen(impl_->kit, Pc(background)); });
}

Status Door::ShowFile(std::string_view path) { return ShowFile(path, ShowOptions{}); }

Status Door::ShowFile(std::string_view path, const ShowOptions& options) {
  bool found = true;
  Status shown = impl_->Run([&] {
    found = kavrin::ShowFile(impl_->kit, path, {.pageLines = options.pause ? kPageLines : 0});
  });
  if (shown && !found) {
    return Error{ErrorCode::kFileNotFound, std::string(path) + " was not found"};
  }
  return shown;
}

Status Door::PressEnter() {
  return impl_->Run([&] { kavrin::PressEnter(impl_->kit); });
}

Result<char> Door::ReadKey(seconds timeout) {
  Session& s = impl_->kit.session;
  InputEnd how = InputEnd::kAnswered;
  Status read = impl_->Run([&] {
    s.SkipInputNewLine = 1;
    how = DoorInput(impl_->kit, {.maxLength = 1, .timeLimit = Seconds(timeout), .echo = false});
    s.SkipInputNewLine = 0;
  });
  if (!read) return read.error();
  if (how == InputEnd::kTimedOut) return Error{ErrorCode::kTimedOut, "no key in time"};
  if (how == InputEnd::kSysopKey || s.LastInput.empty()) return '\r';
  return s.LastInput[0];
}

Result<std::string> Door::ReadLine(const LineOptions& options) {
  if (options.row < 0 || options.row > platform::kOutputRows || options.column < 0 ||
      options.column > platform::kScreenCols) {
    if (ended()) return impl_->Ended();
    return Error{ErrorCode::kInvalidArgument, "the prompt's place is off the screen"};
  }
  Session& s = impl_->kit.session;
  InputEnd how = InputEnd::kAnswered;
  Status read = impl_->Run([&] {
    how = DoorInput(impl_->kit,
                    {.maxLength = static_cast<int16_t>(std::clamp(options.maxLength, 0, 32767)),
                     .timeLimit = Seconds(options.timeout),
                     .echoColour = Pc(options.echoColour),
                     .returnWhenFull = options.endWhenFull,
                     .prompt = std::string(options.prompt),
                     .promptColour = Pc(options.promptColour),
                     .promptRow = static_cast<int16_t>(options.row),
                     .promptColumn = static_cast<int16_t>(options.column),
                     .echo = options.echo,
                     .allowed = options.allowed});
  });
  if (!read) return read.error();
  if (how == InputEnd::kTimedOut) return Error{ErrorCode::kTimedOut, "no answer in time"};
  if (how == InputEnd::kSysopKey) return std::string();
  return s.LastInput;
}

Result<char> Door::Menu(std::string_view prompt, std::string_view keys, seconds timeout) {
  if (keys.empty()) {
    if (ended()) return impl_->Ended();
    return Error{ErrorCode::kInvalidArgument, "a menu needs at least one key"};
  }
  Status shown = Print(prompt);
  if (!shown) return shown.error();
  const platform::WallTime start = impl_->kit.clock.Now();
  for (;;) {
    seconds left{0};
    if (timeout.count() > 0) {
      left = timeout - seconds(platform::MillisecondsBetween(start, impl_->kit.clock.Now()) / 1000);
      if (left.count() <= 0) return Error{ErrorCode::kTimedOut, "no menu key in time"};
    }
    Result<char> key = ReadKey(left);
    if (!key) return key;
    for (char k : keys) {
      if (FoldedEqual(k, *key)) return k;
    }
  }
}

Status Door::SendFile(std::string_view path, Protocol protocol) {
  Kit& kit = impl_->kit;
  if (!ended() && kit.session.LocalMode == 1) {
    return Error{ErrorCode::kNoCallerLine, "a local session has no caller to send a file to"};
  }
  platform::ChildEnd end;
  Status ran = impl_->Run([&] {
    const std::vector<std::string> argv = {"dsz", std::to_string(kit.session.ComPort),
                                           kDszCommands[static_cast<int>(protocol)],
                                           std::string(path)};
    // dsz's messages go to the sysop's console; without one to the door's standard error, the
    // BBS's log, unless that is the caller's line; else nowhere.
    platform::File devNull;
    int console = STDERR_FILENO;
    if (kit.terminal.Present()) {
      console = kit.terminal.Descriptor();
    } else if (StandardErrorIsCallers(kit)) {
      devNull = platform::File::Open("/dev/null", platform::OpenMode::kAppend);
      console = devNull.fd();
    }
    kit.child.TrapChildExit();
    kit.terminal.HandOver();
    end = kit.child.RunOnLine(argv, kit.comm, console);
    kit.terminal.TakeBack(kit.screen);
    kit.AnswerCarrierEvent();
    // What the caller's receiver still sends after a failed transfer is no key for the door.
    if (end.ExitCode() != 0) DropInputUntilQuiet(kit, kLeftoversQuietMs, kLeftoversMostMs);
  });
  if (!ran) return ran;
  if (end.ExitCode() != 0) {
    std::string why = kit.child.FailureReason();
    if (why.empty()) {
      why = end.kind == platform::ChildEnd::Kind::kNotStarted
                ? end.message
                : "dsz ended with exit code " + std::to_string(end.ExitCode());
    }
    return Error{ErrorCode::kTransferFailed, why};
  }
  return {};
}

void Door::End(Farewell farewell) {
  if (!impl_ || impl_->reason != EndReason::kRunning) return;
  impl_->endingByDoor = true;
  (void)impl_->Run([&] { DoorEnd(impl_->kit, farewell == Farewell::kSay); });
}

}  // namespace kavrin
