// DOOR.SYS: the line table and the reading and writing around it. USERINFO.DAT reads it too.
#include <algorithm>
#include <iterator>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/dropfiles/line_table.h"

namespace kavrin::dropfiles {

namespace {

// The longest form that is read; a file may be shorter, and DropFileLinesRead remembers its
// length.
constexpr int kDoorSysLines = 52;

// Line 2: the speed, held as read for the write-back as well.
void ReadDoorSysSpeed(Session& s, int line, const std::string& text) {
  s.BaudRate = text;
  ReadCarriedText(s, line, text);
}

// Line 17 "mm/dd/yy" (or with a four-digit year) becomes "mm-dd-yy" for the kit; the
// write-back gives the BBS the line as it wrote it. A line too short to hold a date is kept as
// it is.
void ReadDoorSysDate(Session& s, int line, const std::string& text) {
  ReadCarriedText(s, line, text);
  // Eight characters is the length of mm/dd/yy. The check keeps Mid and Right from cutting a
  // shorter text into a false date.
  if (text.size() < 8) {
    s.LastCallDate = text;
    return;
  }
  // Takes the year from the right end, so 04/15/93 and 04/15/1993 both become 04-15-93. The
  // separators are skipped, whatever they are.
  s.LastCallDate = Mid(text, 1, 2) + "-" + Mid(text, 4, 2) + "-" + Right(text, 2);
}

void ReadDoorSysGraphics(Session& s, int, const std::string& text) {
  s.GraphicsText = text;
  // Exactly GR turns colour on; any other text, gr in small letters included, leaves it 0.
  s.ColorEnabled = text == "GR" ? -1 : 0;
}

void ReadLogonTime(Session& s, int, const std::string& text) {
  // An empty text is stored as such; ParseDoorSysAt looks for that afterwards and takes the
  // clock's time instead.
  s.LogonTime = text;
  s.LogonMinute = MinutesFromTime(text);
}

constexpr LineRule kDoorSysTable[] = {
    {1, "ComPortText", ReadText<&Session::ComPortText>, WriteText<&Session::ComPortText>},
    {2, "BaudRate", ReadDoorSysSpeed, WriteCarriedText},
    {3, "carried", ReadCarried16, WriteCarriedNumber},
    {4, "NodeNumber", Read16<&Session::NodeNumber>, WriteNumber<&Session::NodeNumber>},
    {5, "PortSpeed", ReadText<&Session::PortSpeed>, WriteText<&Session::PortSpeed>},
    {6, "LocalDisplay", ReadFlagY<&Session::LocalDisplay>, WriteFlagYN<&Session::LocalDisplay>},
    {7, "PrinterOn", ReadFlagY<&Session::PrinterOn>, WriteFlagYN<&Session::PrinterOn>},
    {8, "PageBell", ReadFlagY<&Session::PageBell>, WriteFlagYN<&Session::PageBell>},
    {9, "CallerAlarm", ReadFlagY<&Session::CallerAlarm>, WriteFlagYN<&Session::CallerAlarm>},
    {10, "UserName", ReadText<&Session::UserName>, WriteText<&Session::UserName>},
    {11, "City", ReadText<&Session::City>, WriteText<&Session::City>},
    {12, "HomePhone", ReadText<&Session::HomePhone>, WriteText<&Session::HomePhone>},
    {13, "DataPhone", ReadText<&Session::DataPhone>, WriteText<&Session::DataPhone>},
    {14, "Password", ReadText<&Session::Password>, WriteText<&Session::Password>},
    {15, "SecurityLevel", Read32<&Session::SecurityLevel>, WriteNumber<&Session::SecurityLevel>},
    {16, "TimesOn", Read16<&Session::TimesOn>, WriteNumber<&Session::TimesOn>},
    {17, "LastCallDate", ReadDoorSysDate, WriteCarriedText},
    {18, "carried", ReadCarriedText, WriteCarriedText},
    {19, "EntryTimeLeft", Read16<&Session::EntryTimeLeft>, WriteNumber<&Session::TimeLeft>},
    {20, "GraphicsText", ReadDoorSysGraphics, WriteText<&Session::GraphicsText>},
    {21, "PageLength", Read16<&Session::PageLength>, WriteNumber<&Session::PageLength>},
    {22, "ExpertFlag", ReadText<&Session::ExpertFlag>, WriteText<&Session::ExpertFlag>},
    {23, "carried", ReadCarriedText, WriteCarriedText},
    {24, "carried", ReadCarriedText, WriteCarriedText},
    {25, "ExpireDate", ReadText<&Session::ExpireDate>, WriteText<&Session::ExpireDate>},
    {26, "UserRecord", Read16<&Session::UserRecord>, WriteNumber<&Session::UserRecord>},
    {27, "ProtocolLetter", ReadText<&Session::ProtocolLetter>, WriteText<&Session::ProtocolLetter>},
    {28, "Uploads", Read32<&Session::Uploads>, WriteNumber<&Session::Uploads>},
    {29, "Downloads", Read32<&Session::Downloads>, WriteNumber<&Session::Downloads>},
    {30, "carried", ReadCarried32, WriteCarriedNumber},
    {31, "carried", ReadCarried32, WriteCarriedNumber},
    {32, "carried", ReadCarriedText, WriteCarriedText},
    {33, "carried", ReadCarriedText, WriteCarriedText},
    {34, "carried", ReadCarriedText, WriteCarriedText},
    {35, "carried", ReadCarriedText, WriteCarriedText},
    {36, "Alias", ReadText<&Session::Alias>, WriteText<&Session::Alias>},
    {37, "carried", ReadCarriedText, WriteCarriedText},
    {38, "ErrorCorrected", ReadErrorCorrectedY, WriteErrorCorrectedY},
    {39, "carried", ReadCarriedText, WriteCarriedText},
    {40, "carried", ReadCarriedText, WriteCarriedText},
    {41, "carried", ReadCarried16, WriteCarriedNumber},
    {42, "carried", ReadCarried16, WriteCarriedNumber},
    {43, "NewFilesDate", ReadText<&Session::NewFilesDate>, WriteText<&Session::NewFilesDate>},
    {44, "LogonTime", ReadLogonTime, WriteText<&Session::LogonTime>},
    {45, "carried", ReadCarriedText, WriteCarriedText},
    {46, "carried", ReadCarried16, WriteCarriedNumber},
    {47, "carried", ReadCarried32, WriteCarriedNumber},
    {48, "carried", ReadCarried32, WriteCarriedNumber},
    {49, "carried", ReadCarried32, WriteCarriedNumber},
    {50, "UserComment", ReadText<&Session::UserComment>, WriteText<&Session::UserComment>},
    {51, "carried", ReadCarried16, WriteCarriedNumber},
    {52, "carried", ReadCarried16, WriteCarriedNumber},
};
// The row count is checked at compile time; the line numbers inside the rows are not.
static_assert(std::size(kDoorSysTable) == kDoorSysLines);

// Fills the session without setting DropFileType, which is left to the callers. The steps build on
// one another: carried lines are reset before the table stores into them, and the port rule and
// the logon time need fields that the table has read.
void ParseDoorSysAt(Session& s, platform::Clock& clock, std::string_view contents) {
  ResetCarriedLines(s, kDoorSysLines);
  ReadLineTable(kDoorSysTable, s, SplitDropLines(contents, kDoorSysLines, true));
  // Capped at 52, so a 60-line file counts as 52. ComposeDoorSys takes the length of its output
  // from this number.
  s.DropFileLinesRead = static_cast<int16_t>(std::min(CountDropLines(contents), kDoorSysLines));
  // The port rule runs once the speed of line 2 is in, so a bad port overrides any speed.
  ApplyPortRule(s, s.ComPortText);
  if (s.LogonTime.empty()) LogonNow(s, platform::TimeText(clock.Now()));
}

}  // namespace

std::span<const LineRule> DoorSysLineTable() { return kDoorSysTable; }

void ParseDoorSys(Session& s, platform::Clock& clock, std::string_view contents) {
  s.DropFileType = kDoorSys;
  ParseDoorSysAt(s, clock, contents);
}

ReadResult<> ReadDoorSys(Session& s, platform::Clock& clock, const platform::Environment& env) {
  s.DropFileType = kDoorSys;
  return ParseDropFile(s.DropFilePath, ReadLocation(kDoorSys), env, [&](std::string_view contents) {
    // Calls the inner parser directly, as the kind is already set above.
    return ParseDoorSysAt(s, clock, contents);
  });
}

std::string ComposeDoorSys(const Session& s) {
  // As many lines as the BBS wrote, and never fewer than the format's first 32: lines the
  // kit does not use (the alias on 36 among them) go back whether or not 33 and 34 are empty.
  constexpr int kLeastLines = 32;
  // A file of 31 lines goes back as 32, one of 40 as 40 and one of 52 as 52. The explicit int lets
  // the two arguments differ in type.
  return WriteLineTable(kDoorSysTable, s, std::max<int>(s.DropFileLinesRead, kLeastLines));
}

void WriteDoorSys(const Session& s, platform::Clock&, const platform::Environment& env) {
  // Writes what the session holds at this moment, so TimeLeft has to be brought up to date
  // beforehand.
  ReplaceDropFile(s.DropFilePath, ComposeDoorSys(s), WriteLocation(kDoorSys), env);
}

}  // namespace kavrin::dropfiles
