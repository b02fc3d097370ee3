// TRIBBS.SYS: the line table and the reading and writing around it.
#include <iterator>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/dropfiles/line_table.h"

namespace kavrin::dropfiles {

namespace {

// Also the limit given to the splitter and the writer, so it must agree with the last row of the
// table.
constexpr int kTribbsLines = 18;

// The lines are used as read; the rows trim where the format does.
void ReadTribbsName(Session& s, int, const std::string& text) {
  // The name is kept whole, trailing blanks included, and the first name is what stands before the
  // first blank: "JOHN DOE  " gives "JOHN". Without a blank FirstName keeps its earlier value.
  s.UserName = text;
  size_t blank = text.find(' ');
  if (blank != std::string::npos) s.FirstName = text.substr(0, blank);
}

void ReadTribbsExpert(Session& s, int, const std::string& text) { s.ExpertFlag = Trim(text); }

void ReadTribbsAnsi(Session& s, int, const std::string& text) {
  // Blanks around the letter are ignored but its case is not: " Y " gives -1 and "y" gives 0.
  s.AnsiEnabled = Trim(text) == "Y" ? -1 : 0;
}

void ReadTribbsSpeed(Session& s, int, const std::string& text) {
  // The text is compared untrimmed, so "0 " is not taken as local and is kept as it stands.
  s.BaudRate = text == "0" ? "LOCAL" : text;
}

void ReadTribbsPortSpeed(Session& s, int, const std::string& text) {
  s.PortSpeed = text == "0" ? s.BaudRate : text;
}

std::string WritePortSpeedOrZero(const Session& s, int) {
  return s.PortSpeed == "LOCAL" ? "0" : s.PortSpeed;
}

void ReadTribbsErrorCorrected(Session& s, int, const std::string& text) {
  s.ErrorCorrected = Trim(text) == "Y" ? -1 : 0;
}
// Y is written for -1 alone, the value this format's reader stores for it.
std::string WriteTribbsErrorCorrected(const Session& s, int) {
  return s.ErrorCorrected == -1 ? "Y" : "N";
}

void ReadTribbsSysop(Session& s, int, const std::string& text) { s.SysopName = Trim(text); }

constexpr LineRule kTribbsTable[] = {
    {1, "UserRecord", Read16<&Session::UserRecord>, WriteNumber<&Session::UserRecord>},
    {2, "UserName", ReadTribbsName, WriteText<&Session::UserName>},
    {3, "Password", ReadText<&Session::Password>, WriteText<&Session::Password>},
    {4, "SecurityLevel", Read32<&Session::SecurityLevel>, WriteNumber<&Session::SecurityLevel>},
    {5, "ExpertFlag", ReadTribbsExpert, WriteText<&Session::ExpertFlag>},
    {6, "AnsiEnabled", ReadTribbsAnsi, WriteFlagYN<&Session::AnsiEnabled>},
    {7, "EntryTimeLeft", Read16<&Session::EntryTimeLeft>, WriteNumber<&Session::TimeLeft>},
    {8, "HomePhone", ReadText<&Session::HomePhone>, WriteText<&Session::HomePhone>},
    {9, "City", ReadText<&Session::City>, WriteText<&Session::City>},
    {10, "carried", ReadCarriedText, WriteCarriedText},
    {11, "NodeNumber", Read16<&Session::NodeNumber>, WriteNumber<&Session::NodeNumber>},
    {12, "ComPort", Read16<&Session::ComPort>, WriteNumber<&Session::ComPort>},
    {13, "BaudRate", ReadTribbsSpeed, WriteSpeedOrZero},
    {14, "PortSpeed", ReadTribbsPortSpeed, WritePortSpeedOrZero},
    {15, "carried", ReadCarriedText, WriteCarriedText},
    {16, "ErrorCorrected", ReadTribbsErrorCorrected, WriteTribbsErrorCorrected},
    {17, "DropBbsName", ReadText<&Session::DropBbsName>, WriteText<&Session::DropBbsName>},
    {18, "SysopName", ReadTribbsSysop, WriteText<&Session::SysopName>},
};
static_assert(std::size(kTribbsTable) == kTribbsLines);

}  // namespace

std::span<const LineRule> TribbsSysLineTable() { return kTribbsTable; }

void ParseTribbsSys(Session& s, platform::Clock& clock, std::string_view contents) {
  s.DropFileType = kTribbsSys;
  ResetCarriedLines(s, kTribbsLines);
  ReadLineTable(kTribbsTable, s, SplitDropLines(contents, kTribbsLines, false));
  // No row sets the fields from here on, so they can follow the table without overwriting anything
  // read from the file.
  s.LocalDisplay = -1;
  LogonNow(s, platform::TimeText(clock.Now()));
  s.TimesOn = 1;
  s.LastCallDate = "01-01-80";
}

ReadResult<> ReadTribbsSys(Session& s, platform::Clock& clock, const platform::Environment& env) {
  // Set before the read, so the session names this kind even when the file cannot be read.
  s.DropFileType = kTribbsSys;
  return ParseDropFile(
      s.DropFilePath, ReadLocation(kTribbsSys), env,
      [&](std::string_view contents) { return ParseTribbsSys(s, clock, contents); });
}

std::string ComposeTribbsSys(const Session& s) {
  return WriteLineTable(kTribbsTable, s, kTribbsLines);
}

void WriteTribbsSys(const Session& s, platform::Clock&, const platform::Environment& env) {
  ReplaceDropFile(s.DropFilePath, ComposeTribbsSys(s), WriteLocation(kTribbsSys), env);
}

}  // namespace kavrin::dropfiles
