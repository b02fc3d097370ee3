#include "kavrin/core/door_start.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "kavrin/comm/door32_line.h"
#include "kavrin/comm/hangup_signal.h"
#include "kavrin/comm/socket_line.h"
#include "kavrin/core/check_time.h"
#include "kavrin/core/session_end.h"
#include "kavrin/core/sysop_keys.h"
#include "kavrin/display/caller_output.h"
#include "kavrin/display/local_services.h"
#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/get_sys.h"
#include "kavrin/dropfiles/kinds.h"
#include "platform/ansi_sequences.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/file.h"

namespace kavrin {

namespace {

constexpr int kConfigLocation = 10;  // location code of a failure reading the configuration

// How long the start-up's failure messages stay before the door ends.
constexpr int kDosVersionWaitSeconds = 3;
constexpr int kNoConfigurationWaitSeconds = 3;
constexpr int kPcboardSysErrorWaitMs = 4000;  // a key cuts it short

using dropfiles::Trim;

std::string CommandText(std::string_view tail) {
  size_t first = tail.find_first_not_of(' ');
  return platform::UpperCase(first == std::string_view::npos ? "" : tail.substr(first));
}

bool Has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

void LocalLine(Kit& kit, std::string_view text) {
  LocalText(kit.screen, text, platform::kNormalAttr);
  LocalNewLine(kit.screen);
}

void SetLocalDefaults(Kit& kit) {
  Session& s = kit.session;
  platform::WallTime now = kit.clock.Now();
  s.UserName = "SysOp";
  s.FirstName = "SysOp";
  s.EntryTimeLeft = 999;
  s.TimesOn = 1;
  s.BbsName = "Local";
  s.ComPort = 1;
  s.LocalMode = 1;
  s.NodeNumber = 1;
  s.LocalDisplay = -1;
  dropfiles::LogonNow(s, platform::TimeText(now));
  std::string date = platform::DateText(now);  // mm-dd-yyyy
  s.LastCallDate = date.substr(0, 2) + date.substr(3, 2) + date.substr(8, 2);
  s.BaudRate = "LOCAL";
  s.PortSpeed = "LOCAL";
  s.AnsiEnabled = -1;
  s.ColorEnabled = -1;
}

// The configuration file's lines 1 to 6 (lines[0] unused) and how many it has, from its
// bytes; a missing file is error 53, one of fewer than four lines "Input Past End".
struct Configuration {
  std::vector<std::string> lines;
  int count = 0;
};

Configuration ReadConfiguration(const std::string& path, const std::string& contents) {
  Configuration config{dropfiles::SplitDropLines(contents, 6, false),
                       dropfiles::CountDropLines(contents)};
  if (config.count < 4) {
    throw platform::RunTimeError(
        platform::kInputPastEnd, kConfigLocation,
        "configuration file " + platform::FullPath(path) + " has fewer than 4 lines");
  }
  return config;
}

// A start-up failure that ends the door without the error trap, told to the sysop with the
// current directory, as the trap tells its own.
void TellStartFailure(Kit& kit, const std::string& what) {
  TellSysop(kit, what + "; current directory " + platform::CurrentDirectory());
}

void ConfigurationError(Kit& kit, const std::string& configPath, bool named) {
  const std::string where = named ? std::string(kDropFileWord) + " on the command line"
                                  : "line 1 of " + platform::FullPath(configPath);
  TellStartFailure(kit, where + " names " + kit.session.DropFilePath +
                            ", which is none of the drop files the door reads");
  kit.screen.Beep();
  LocalNewLine(kit.screen);
  for (std::string_view line : dropfiles::kConfigurationError) LocalLine(kit, line);
  WaitSeconds(kit.clock, dropfiles::kConfigurationErrorWaitSeconds);
  throw ProgramEnd{platform::kExitSuccess};
}

// Fills the session from the drop file. One that cannot be read ends the door as its failure
// asks: through the error trap (a missing file after its screen) or quietly, exit code 0.
void ReadTheDropFile(Kit& kit, int16_t kind, const Configuration& config) {
  dropfiles::ReadOptions options;
  if (KindHas(kind, kConfigPortNode)) {
    // A line that is there counts even when empty: its 0 becomes 1.
    if (config.count >= 5) options.ConfigLine5 = config.lines[5];
    if (config.count >= 6) options.ConfigLine6 = config.lines[6];
  }
  dropfiles::ReadResult<> read = dropfiles::ReadDropFile(kind, kit.session, kit.clock,
                                                         kit.environment, options);
  // A DOOR.SYS or DOOR32.SYS without a caller's name (an empty file among them) says nothing
  // of the session: it is no drop file to run a session on.
  if (read.ok() && KindHas(kind, kNeedsUserName) && dropfiles::Trim(kit.session.UserName).empty()) {
    throw platform::RunTimeError(platform::kInputPastEnd,
                                 dropfiles::ReadLocation(static_cast<DropFileKind>(kind)),
                                 "drop file " + kit.session.DropFilePath + " gives no user name");
  }
  if (read.ok()) return;
  const dropfiles::ReadError& error = read.error();
  switch (error.failure) {
    case dropfiles::ReadFailure::kMissing:
      kit.screen.SetColour(platform::kNormalAttr);
      kit.screen.ClearWindow();
      kit.screen.Beep();
      kit.screen.SetCursor(dropfiles::kErrorReadingRow, dropfiles::kErrorReadingCol);
      LocalText(kit.screen, dropfiles::kErrorReadingSystemFile,
                platform::Attribute(dropfiles::kErrorReadingColour));
      kit.WaitForLocalKey(dropfiles::kErrorReadingWaitSeconds * 1000);
      throw error.AsRunTimeError();
    case dropfiles::ReadFailure::kBadFile:
      throw error.AsRunTimeError();
    case dropfiles::ReadFailure::kNoConnectSpeed:
      TellStartFailure(kit, error.message + ": the door ends at once");
      throw ProgramEnd{platform::kExitSuccess};
    case dropfiles::ReadFailure::kPcboardSysUnreadable:
      TellStartFailure(kit, error.message);
      kit.screen.Beep();
      LocalLine(kit, dropfiles::kErrorReadingPcboardSys);
      kit.WaitForLocalKey(kPcboardSysErrorWaitMs);
      throw ProgramEnd{platform::kExitSuccess};
  }
}

// DOOR32.SYS's comm type and handle against the descriptors the door got: standard input and
// output count as /FD, a session without a line as local (LocalMode follows BaudRate); a named
// descriptor, usable or not, is opened by OpenPort.
void PlaceDoor32Caller(Session& s) {
  switch (comm::ChooseDoor32Line(s.CommType, s.CommHandle).where) {
    case comm::Door32Line::Where::kStandard:
      s.UseFossil = 1;
      break;
    case comm::Door32Line::Where::kLocal:
      s.BaudRate = "LOCAL";
      break;
    case comm::Door32Line::Where::kDescriptor:
    case comm::Door32Line::Where::kUnusable:
      break;
  }
}

// The terminal's answer to a cursor-position request (ESC [ row ; column R) as it arrived.
struct CursorReport {
  bool bracket = false;   // the "[" came: the caller has an ANSI terminal
  bool complete = false;  // and the answer's final letter after it
  int row = 0;            // the position, when the answer was "row;column R"; else 0
  int column = 0;
  long ms = 0;  // from the request to the answer's end
};

// How long the caller's terminal has to answer, and then to finish its answer after the "[".
constexpr long kAnsiAnswerMs = 2 * (platform::kEighteenTicks.count() / 1000);
constexpr long kAnswerRestMs = 200;
// The question for the character set: at the start of the line, "é" in UTF-8 (two bytes, both
// printable in every one-byte set) and the cursor-position request. A UTF-8 terminal moves on
// one column, a one-byte terminal two.
constexpr std::string_view kCharsetQuestion = "\r\xC3\xA9\x1b[6n";
constexpr int kUtf8Column = 2;
// Its answer is waited for three round trips of the first answer, within these bounds: a far
// caller (a satellite or mobile line, answering a second late) still has its character set
// found, and no caller is waited for longer than the ANSI question itself waits.
constexpr long kCharsetAnswerLeastMs = 100;
constexpr long kCharsetAnswerMostMs = kAnsiAnswerMs;

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The position from an answer's parameters "row;column"; left at 0 when they are not that.
void ParsePosition(std::string_view parameters, CursorReport& report) {
  size_t semicolon = parameters.find(';');
  if (semicolon == std::string_view::npos) return;
  std::string_view row = parameters.substr(0, semicolon);
  std::string_view column = parameters.substr(semicolon + 1);
  if (!AllDigits(row) || !AllDigits(column)) return;
  report.row = dropfiles::Number16(row);
  report.column = dropfiles::Number16(column);
}

// Reads the caller's bytes as they arrive, for up to waitMs, until an answer's final letter. A
// cursor position comes whole from the line, apart from the keys; other bytes are looked at one
// by one: those before a "[" (the escape that opens it, a key) are passed over, and once the
// "[" is in, the rest of such an answer has kAnswerRestMs more. An answer that comes later is
// dropped by the line whole and decides nothing.
CursorReport ReadCursorReport(Kit& kit, long waitMs) {
  kit.comm.ExpectCursorReport(true);
  struct Done {
    Kit& kit;
    ~Done() { kit.comm.ExpectCursorReport(false); }
  } done{kit};
  CursorReport report;
  std::string parameters;
  const platform::WallTime start = kit.clock.Now();
  long deadline = waitMs;
  for (;;) {
    // The time is checked at every byte: a line that never stops sending still ends the wait.
    long elapsed = platform::MillisecondsBetween(start, kit.clock.Now());
    if (elapsed >= deadline) return report;
    const bool ready = kit.comm.CommCharReady() != 0;
    if (std::optional<comm::CursorPosition> position = kit.comm.TakeCursorReport()) {
      report = {.bracket = true,
                .complete = true,
                .row = position->row,
                .column = position->column,
                .ms = elapsed};
      return report;
    }
    if (!report.bracket && kit.comm.CursorReportBegun()) {
      report.bracket = true;
      deadline = elapsed + kAnswerRestMs;
    }
    if (!ready) {
      if (kit.comm.CommCarrierLost() != 0) return report;
      kit.WaitForLine(static_cast<int>(deadline - elapsed));
      continue;
    }
    int byte = kit.comm.CommReadChar();
    if (byte == '[' && parameters.empty()) {
      if (!report.bracket) deadline = elapsed + kAnswerRestMs;
      report.bracket = true;
    } else if (!report.bracket || byte == 0x1B) {
      continue;
    } else if (byte >= 0x40 && byte <= 0x7E) {
      report.complete = true;
      report.ms = elapsed;
      if (byte == 'R') ParsePosition(parameters, report);
      return report;
    } else if (parameters.size() < 16) {
      parameters += static_cast<char>(byte);
    }
  }
}

// Asks an ANSI terminal whether it speaks UTF-8 and sets the caller's character set by its
// answer; no answer in time is a code page 437 caller. What the question drew is erased and
// the cursor put back where the first answer found it.
void AskForUtf8(Kit& kit, const CursorReport& first) {
  kit.SendToCaller(kCharsetQuestion);
  CursorReport answer = ReadCursorReport(
      kit, std::clamp(3 * first.ms, kCharsetAnswerLeastMs, kCharsetAnswerMostMs));
  kit.comm.CommFlushInput();
  kit.SendToCaller("\r  " + platform::CursorTo(first.row, first.column));
  if (answer.column == kUtf8Column) kit.comm.SetCallerCharset(comm::CallerCharset::kUtf8);
}

}  // namespace

bool CommandHasWord(std::string_view commandTail, std::string_view word) {
  const std::string text = CommandText(commandTail);
  const std::string wanted = platform::UpperCase(word);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (std::string_view(text).substr(start, end - start) == wanted) return true;
    start = end + 1;
  }
  return false;
}

std::string ConfigurationFileName(std::string_view commandTail) {
  std::string text = CommandText(commandTail);
  size_t blank = text.find(' ');
  if (blank != std::string::npos) text.resize(blank);
  return Trim(text);
}

namespace {

// The kit needs DOS 3 or later; an older one is told so and the door ends.
void RequireDos3(Kit& kit) {
  if (DosVersion().major >= 3) return;
  kit.screen.Beep();
  kit.screen.ClearWindow();
  LocalLine(kit, "");
  LocalLine(kit, "This program requires the use of DOS 3.x and above!!");
  kit.screen.Beep();
  WaitSeconds(kit.clock, kDosVersionWaitSeconds);
  DoorEnd(kit, kNoFarewell);
}

// The caller's character set and what a socket speaks, as the environment sets them; what was
// wrong with either goes into `warnings`, for the sysop once the line is open.
void TakeLineSettings(Kit& kit, std::vector<std::string>& warnings) {
  std::string charsetWarning;
  kit.CallerCharsetSetting = comm::ParseCallerCharset(kit.environment, charsetWarning);
  if (kit.CallerCharsetSetting) kit.comm.SetCallerCharset(*kit.CallerCharsetSetting);
  std::string socketWarning;
  kit.SocketSetting = comm::SocketSetting(kit.environment, socketWarning);
  std::string consoleWarning = platform::ChooseConsoleCharset(kit.environment).warning;
  for (std::string* warning : {&charsetWarning, &socketWarning, &consoleWarning}) {
    if (!warning->empty()) warnings.push_back(std::move(*warning));
  }
}

// The port's IRQ: "%IRQ%" takes it from the environment, else the two digits after the "/".
void TakeIrq(Kit& kit, const std::string& text) {
  if (!Has(text, "/") && !Has(text, "*")) return;
  if (Has(text, "%IRQ%")) {
    kit.session.ComIrq =
        dropfiles::Number16(platform::EnvironmentValue(kit.environment, "IRQ", ""));
    return;
  }
  size_t slash = text.find('/');
  std::string_view digits = std::string_view(text).substr(
      slash == std::string::npos ? 0 : slash + 1, 2);
  kit.session.ComIrq = dropfiles::Number16(digits);
}

// The configuration file the command line names, then the drop file its first line names,
// or the one the command line names instead.
void ReadConfigurationAndDropFile(Kit& kit, const std::string& text,
                                  const std::optional<std::string>& dropFile) {
  Session& s = kit.session;
  std::string configName = ConfigurationFileName(text);
  if (configName.empty()) {
    ShowErrorBanner(kit, "No Configuration file has been specified!");
    WaitSeconds(kit.clock, kNoConfigurationWaitSeconds);
    throw ProgramEnd{platform::kExitSuccess};
  }
  const std::string configPath = platform::ResolveDosPath(configName, kit.environment);
  kit.ConfigurationText = platform::ReadWholeFile(configPath, kConfigLocation);
  kit.ConfigurationPath = configPath;
  Configuration config = ReadConfiguration(configPath, kit.ConfigurationText);
  s.DropFilePath = dropfiles::PrepareDropFilePath(dropFile ? *dropFile : config.lines[1],
                                                  kit.environment);
  s.BbsName = Trim(config.lines[2]);
  s.SysopFirstName = Trim(config.lines[3]);
  s.SysopLastName = Trim(config.lines[4]);
  s.SysopName = s.SysopFirstName + " " + s.SysopLastName;
  int16_t kind = dropfiles::SelectDropFile(s.DropFilePath);
  if (kind == kNoDropFile) ConfigurationError(kit, configPath, dropFile.has_value());
  ReadTheDropFile(kit, kind, config);
}

}  // namespace

DoorCommandLine ReadDoorCommandLine(std::span<const std::string> arguments) {
  DoorCommandLine line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (i > 0 && word.size() >= kDropFileWord.size() &&
        platform::UpperCase(word.substr(0, kDropFileWord.size())) == kDropFileWord) {
      line.dropFile = word.substr(kDropFileWord.size());
      continue;
    }
    if (i > 0) line.tail += ' ';
    line.tail += word;
  }
  return line;
}

void DoorStart(Kit& kit, std::string_view commandTail) {
  DoorStart(kit, DoorCommandLine{std::string(commandTail), std::nullopt});
}

void DoorStart(Kit& kit, const DoorCommandLine& commandLine) {
  const std::string_view commandTail = commandLine.tail;
  Session& s = kit.session;
  // A hang-up, a termination request, an interrupt or a quit ends every session through the
  // carrier-loss path, also one without a port (local by the drop file), so its drop file is
  // still written back; one that comes during the start is answered at the first wait.
  comm::WatchHangupSignals();
  RequireDos3(kit);
  s.TimeAdjust = 0;
  s.CrLf = "\r\n";
  s.DoorStartMinute = static_cast<int16_t>(platform::MinuteOfDay(kit.clock.Now()));
  s.LastKeyTime = SecondsOfDay(kit);
  s.CursorRow = 1;
  s.CursorCol = 1;

  const std::string text = CommandText(commandTail);
  kit.CommandLine = text;
  std::vector<std::string> warnings;
  TakeLineSettings(kit, warnings);
  TakeIrq(kit, text);
  if (CommandHasWord(text, "/FD")) s.UseFossil = 1;
  if (CommandHasWord(text, "LOCAL")) {
    SetLocalDefaults(kit);
  } else {
    ReadConfigurationAndDropFile(kit, text, commandLine.dropFile);
  }

  if (KindHas(s.DropFileType, kNamesTheLine) && s.UseFossil == 0) PlaceDoor32Caller(s);
  dropfiles::CompleteAfterReader(s);
  StatusLine(kit);
  s.CursorRow = static_cast<int16_t>(kit.screen.CursorRow());
  s.CursorCol = static_cast<int16_t>(kit.screen.CursorCol());

  if (s.DropFileType != kNoDropFile) ConnectWriteBackOnError(kit);
  ConnectCarrierLost(kit);
  ConnectSendWatch(kit);
  ConnectSysopKeys(kit);
  if (s.LocalMode == 0) {
    OpenPort(kit);
    kit.comm.carrierEvent().On();
  }
  // Once the line is open, so that the line is left out if standard error is the caller's.
  for (const std::string& warning : warnings) TellSysop(kit, warning);
}

void DetectAnsi(Kit& kit, const std::function<void()>& whileAnswering) {
  Session& s = kit.session;
  if (s.LocalMode == 1) {
    s.AnsiEnabled = -1;
    if (whileAnswering) whileAnswering();
    return;
  }
  kit.comm.CommFlushInput();
  kit.SendToCaller(" ");
  kit.SendToCaller("\x1b[6n");
  // The question is on its way: the caller's terminal answers in a round trip meanwhile.
  if (whileAnswering) whileAnswering();
  CursorReport answer = ReadCursorReport(kit, kAnsiAnswerMs);
  if (answer.bracket) s.AnsiEnabled = -1;
  kit.comm.CommFlushInput();
  kit.AnswerCarrierEvent();
  if (answer.row > 0 && !kit.CallerCharsetSetting) {
    AskForUtf8(kit, answer);
    kit.AnswerCarrierEvent();
  }
}

}  // namespace kavrin
