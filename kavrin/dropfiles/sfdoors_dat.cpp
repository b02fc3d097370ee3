// SFDOORS.DAT: the line table and the reading and writing around it.
#include <iterator>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/dropfiles/line_table.h"
#include "platform/dos_path.h"

namespace kavrin::dropfiles {

namespace {

// The table, the carried lines, the splitting and the writing share this count, so they have to
// change together.
constexpr int kSfdoorsLines = 33;
constexpr int kSfdoorsMinutesLine = 16;

// Case is ignored but the whole text must match, so "true" counts while "no" or an empty line does
// not.
bool IsTrue(const std::string& text) { return platform::UpperCase(text) == "TRUE"; }

// Line 5: a speed whose number is 0 (or no number, "Local" included) is a local session.
void ReadSfdoorsSpeed(Session& s, int, const std::string& text) {
  s.BaudRate = NumberFromText(text) != 0 ? text : "LOCAL";
}

void ReadSfdoorsAnsi(Session& s, int line, const std::string& text) {
  ReadCarriedText(s, line, text);
  if (IsTrue(text)) {
    s.AnsiEnabled = -1;
    s.ColorEnabled = -1;
  }
}

// Line 15: seconds since midnight, carried; the logon time is built from it without padding
// ("14:1"), while LogonMinute keeps the clock's value.
void ReadSfdoorsLogon(Session& s, int line, const std::string& text) {
  int32_t seconds = Number32(text);
  CarriedLinesAt(s, line) = std::to_string(seconds);
  // For 50460 the hours are 50460 / 3600 = 14 and the minutes are 60 / 60 = 1, which gives "14:1".
  s.LogonTime = std::to_string(seconds / 3600) + ":" + std::to_string(seconds % 3600 / 60);
}

// Line 16 is seconds; the held value is its whole minutes, the remainder dropped, so a line
// that no one changed is written back with the same whole minutes.
void ReadSfdoorsMinutes(Session& s, int line, const std::string& text) {
  // The division truncates toward zero: 3630 is held as 60, 59 as 0 and -90 as -1.
  CarriedLinesAt(s, line) = std::to_string(Number32(text) / 60);
}

// ExtraMinutes is taken off the held minutes before they become seconds again: 3600 is held as 60,
// and with 5 extra minutes (60 - 5) * 60 = 3300 is written. The product is formed in 64 bits and
// then clamped to the 32-bit range.
std::string WriteSfdoorsMinutes(const Session& s, int line) {
  int64_t held = NumberFromText(Carried(s, line));
  return std::to_string(Clamp32((held - s.ExtraMinutes) * 60));
}

void ReadSfdoorsErrorCorrected(Session& s, int, const std::string& text) {
  s.ErrorCorrected = IsTrue(text) ? 1 : 0;
}
// TRUE is written just for 1, the value the reader stores for it; other values become FALSE.
std::string WriteSfdoorsErrorCorrected(const Session& s, int) {
  return s.ErrorCorrected == 1 ? "TRUE" : "FALSE";
}

constexpr LineRule kSfdoorsTable[] = {
    {1, "UserRecord", Read16<&Session::UserRecord>, WriteNumber<&Session::UserRecord>},
    {2, "UserName", ReadText<&Session::UserName>, WriteText<&Session::UserName>},
    {3, "Password", ReadText<&Session::Password>, WriteText<&Session::Password>},
    {4, "FirstName", ReadText<&Session::FirstName>, WriteText<&Session::FirstName>},
    {5, "BaudRate", ReadSfdoorsSpeed, WriteSpeedOrZero},
    {6, "ComPort", Read16<&Session::ComPort>, WriteNumber<&Session::ComPort>},
    {7, "EntryTimeLeft", Read16<&Session::EntryTimeLeft>, WriteNumber<&Session::TimeLeft>},
    {8, "carried", ReadCarried32, WriteCarriedNumber},
    {9, "carried", ReadCarriedText, WriteCarriedText},
    {10, "AnsiEnabled", ReadSfdoorsAnsi, WriteCarriedText},
    {11, "SecurityLevel", Read32<&Session::SecurityLevel>, WriteNumber<&Session::SecurityLevel>},
    {12, "Uploads", Read32<&Session::Uploads>, WriteNumber<&Session::Uploads>},
    {13, "Downloads", Read32<&Session::Downloads>, WriteNumber<&Session::Downloads>},
    {14, "carried", ReadCarried16, WriteCarriedNumber},
    {15, "LogonTime", ReadSfdoorsLogon, WriteCarriedNumber},
    {kSfdoorsMinutesLine, "carried", ReadSfdoorsMinutes, WriteSfdoorsMinutes},
    {17, "carried", ReadCarriedText, WriteCarriedText},
    {18, "carried", ReadCarriedText, WriteCarriedText},
    {19, "carried", ReadCarriedText, WriteCarriedText},
    {20, "carried", ReadCarriedText, WriteCarriedText},
    {21, "ErrorCorrected", ReadSfdoorsErrorCorrected, WriteSfdoorsErrorCorrected},
    {22, "carried", ReadCarriedText, WriteCarriedText},
    {23, "carried", ReadCarriedText, WriteCarriedText},
    {24, "NodeNumber", Read16<&Session::NodeNumber>, WriteNumber<&Session::NodeNumber>},
    {25, "carried", ReadCarried32, WriteCarriedNumber},
    {26, "carried", ReadCarried32, WriteCarriedNumber},
    {27, "carried", ReadCarried32, WriteCarriedNumber},
    {28, "carried", ReadCarried32, WriteCarriedNumber},
    {29, "carried", ReadCarried32, WriteCarriedNumber},
    {30, "carried", ReadCarried32, WriteCarriedNumber},
    {31, "HomePhone", ReadText<&Session::HomePhone>, WriteText<&Session::HomePhone>},
    {32, "City", ReadText<&Session::City>, WriteText<&Session::City>},
    {33, "carried", ReadCarriedText, WriteCarriedText, LineWriteRule::kWhenNotEmpty},
};
// A row added or removed without changing the count stops the build.
static_assert(std::size(kSfdoorsTable) == kSfdoorsLines);

}  // namespace

std::span<const LineRule> SfdoorsDatLineTable() { return kSfdoorsTable; }

void ParseSfdoorsDat(Session& s, platform::Clock& clock, std::string_view contents) {
  s.DropFileType = kSfdoorsDat;
  s.LocalDisplay = -1;
  // Defaults first: the format gives no last call, call count or logon minute.
  platform::WallTime now = clock.Now();
  std::string date = platform::DateText(now);
  // The first six characters and the last two leave out the century: 21 December 1993 becomes
  // "12-21-93".
  s.LastCallDate = Mid(date, 1, 6) + Right(date, 2);
  LogonNow(s, platform::TimeText(now));
  s.TimesOn = 1;
  // The rows store into the carried lines, so the reset must come before the table is read, not
  // after.
  ResetCarriedLines(s, kSfdoorsLines);
  ReadLineTable(kSfdoorsTable, s, SplitDropLines(contents, kSfdoorsLines, true));
}

ReadResult<> ReadSfdoorsDat(Session& s, platform::Clock& clock, const platform::Environment& env) {
  // The kind is set before the file is read, so it stays set when the read fails.
  s.DropFileType = kSfdoorsDat;
  return ParseDropFile(
      s.DropFilePath, ReadLocation(kSfdoorsDat), env,
      [&](std::string_view contents) { return ParseSfdoorsDat(s, clock, contents); });
}

std::string ComposeSfdoorsDat(const Session& s) {
  return WriteLineTable(kSfdoorsTable, s, kSfdoorsLines);
}

void WriteSfdoorsDat(const Session& s, platform::Clock&, const platform::Environment& env) {
  ReplaceDropFile(s.DropFilePath, ComposeSfdoorsDat(s), WriteLocation(kSfdoorsDat), env);
}

}  // namespace kavrin::dropfiles
