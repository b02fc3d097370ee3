// CALLINFO.BBS: the line table and the reading and writing around it.
#include <iterator>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/dropfiles/line_table.h"
#include "platform/dos_path.h"

namespace kavrin::dropfiles {

namespace {

// Used for resetting, splitting and composing alike, so a file of 30 lines is still written back
// with 36.
constexpr int kCallinfoLines = 36;

struct SpeedCode {
  std::string_view code;
  std::string_view baudRate;
};

// CALLINFO.BBS line 2, read forwards and written backwards.
constexpr SpeedCode kSpeedCodes[] = {
    {"0", "2400"}, {"1", "300"}, {"2", "1200"}, {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"},
};

void ReadSpeedCode(Session& s, int, const std::string& text) {
  s.BaudRate = text;
  for (const SpeedCode& c : kSpeedCodes) {
    if (text == c.code) s.BaudRate = std::string(c.baudRate);
  }
}

// The reverse lookup goes by speed, so a line read as 9600 comes back as code 3, while a speed
// missing from the table is written unchanged.
std::string WriteSpeedCode(const Session& s, int) {
  for (const SpeedCode& c : kSpeedCodes) {
    if (s.BaudRate == c.baudRate) return std::string(c.code);
  }
  return s.BaudRate;
}

void ReadCallinfoGraphics(Session& s, int, const std::string& text) {
  s.GraphicsText = text;
  // The match is exact: color in small letters leaves ColorEnabled 0. True is held as -1.
  s.ColorEnabled = text == "COLOR" ? -1 : 0;
}

void ReadCallinfoLogon(Session& s, int line, const std::string& text) {
  // The whole line is carried for the write-back, while the session gets its first five
  // characters. LogonTime has to be set before the minute is worked out from it.
  ReadCarriedText(s, line, text);
  s.LogonTime = Trim(Mid(text, 1, 5));
  s.LogonMinute = MinutesFromTime(s.LogonTime);
}

// Line 18 "mm/dd/yy": held as read; the date with dashes for the status line.
void ReadCallinfoDate(Session& s, int line, const std::string& text) {
  ReadCarriedText(s, line, text);
  std::string date = Mid(text, 1, 8);
  for (char& c : date) {
    if (c == '/') c = '-';
  }
  s.LastCallDate = date;
}

void ReadCallinfoLocal(Session& s, int line, const std::string& text) {
  ReadCarriedText(s, line, text);
  if (platform::UpperCase(Trim(text)) == "LOCAL") s.BaudRate = "LOCAL";
}

void ReadCallinfoPort(Session& s, int, const std::string& text) {
  s.ComPortText = text;
  ApplyPortRule(s, text);
}

void ReadCallinfoPortSpeed(Session& s, int, const std::string& text) {
  if (!text.empty()) s.PortSpeed = text;
}

void ReadCallinfoMnp(Session& s, int line, const std::string& text) {
  ReadCarriedText(s, line, text);
  if (Contains(text, "MNP")) s.ErrorCorrected = -1;
}

void ReadCallinfoNode(Session& s, int, const std::string& text) {
  // An empty line keeps the 1 set by ParseCallinfoBbs, and 0 or a negative number also becomes 1,
  // so a parse leaves a node of at least 1.
  if (text.empty()) return;
  int16_t node = Number16(text);
  s.NodeNumber = node <= 0 ? int16_t{1} : node;
}

constexpr LineRule kCallinfoTable[] = {
    {1, "UserName", ReadText<&Session::UserName>, WriteText<&Session::UserName>},
    {2, "BaudRate", ReadSpeedCode, WriteSpeedCode},
    {3, "City", ReadText<&Session::City>, WriteText<&Session::City>},
    {4, "SecurityLevel", Read32<&Session::SecurityLevel>, WriteNumber<&Session::SecurityLevel>},
    {5, "EntryTimeLeft", Read16<&Session::EntryTimeLeft>, WriteNumber<&Session::TimeLeft>},
    {6, "GraphicsText", ReadCallinfoGraphics, WriteText<&Session::GraphicsText>},
    {7, "Password", ReadText<&Session::Password>, WriteText<&Session::Password>},
    {8, "UserRecord", Read16<&Session::UserRecord>, WriteNumber<&Session::UserRecord>},
    {9, "MinutesUsed", Read16<&Session::MinutesUsed>, WriteNumber<&Session::MinutesUsed>},
    {10, "carried", ReadCarriedText, WriteCarriedText},
    {11, "LogonTime", ReadCallinfoLogon, WriteCarriedText},
    {12, "carried", ReadCarriedText, WriteCarriedText},
    {13, "carried", ReadCarried32, WriteCarriedNumber},
    {14, "carried", ReadCarried32, WriteCarriedNumber},
    {15, "carried", ReadCarried32, WriteCarriedNumber},
    {16, "carried", ReadCarried32, WriteCarriedNumber},
    {17, "HomePhone", ReadText<&Session::HomePhone>, WriteText<&Session::HomePhone>},
    {18, "LastCallDate", ReadCallinfoDate, WriteCarriedText},
    {19, "ExpertFlag", ReadText<&Session::ExpertFlag>, WriteText<&Session::ExpertFlag>},
    {20, "ProtocolLetter", ReadText<&Session::ProtocolLetter>, WriteText<&Session::ProtocolLetter>},
    {21, "NewFilesDate", ReadText<&Session::NewFilesDate>, WriteText<&Session::NewFilesDate>},
    {22, "TimesOn", Read16<&Session::TimesOn>, WriteNumber<&Session::TimesOn>},
    {23, "PageLength", Read16<&Session::PageLength>, WriteNumber<&Session::PageLength>},
    {24, "carried", ReadCarriedText, WriteCarriedText},
    {25, "Uploads", Read32<&Session::Uploads>, WriteNumber<&Session::Uploads>},
    {26, "Downloads", Read32<&Session::Downloads>, WriteNumber<&Session::Downloads>},
    {27, "carried", ReadCarriedText, WriteCarriedText},
    {28, "BaudRate", ReadCallinfoLocal, WriteCarriedText},
    {29, "ComPortText", ReadCallinfoPort, WriteText<&Session::ComPortText>},
    {30, "carried", ReadCarriedText, WriteCarriedText},
    {31, "PortSpeed", ReadCallinfoPortSpeed, WriteText<&Session::PortSpeed>},
    {32, "carried", ReadCarriedText, WriteCarriedText},
    {33, "ErrorCorrected", ReadCallinfoMnp, WriteCarriedText},
    {34, "carried", ReadCarriedText, WriteCarriedText},
    {35, "NodeNumber", ReadCallinfoNode, WriteNumber<&Session::NodeNumber>},
    {36, "carried", ReadCarriedText, WriteCarriedText},
};
// Catches a row added or dropped, though not a wrong or repeated line number.
static_assert(std::size(kCallinfoTable) == kCallinfoLines);

}  // namespace

std::span<const LineRule> CallinfoBbsLineTable() { return kCallinfoTable; }

void ParseCallinfoBbs(Session& s, std::string_view contents) {
  s.DropFileType = kCallinfoBbs;
  ResetCarriedLines(s, kCallinfoLines);
  s.NodeNumber = 1;  // lines 31 to 36 apply only when not empty
  ReadLineTable(kCallinfoTable, s, SplitDropLines(contents, kCallinfoLines, true));
  // No row of the table sets this flag, so it is set here.
  s.LocalDisplay = -1;
}

ReadResult<> ReadCallinfoBbs(Session& s, platform::Clock&, const platform::Environment& env) {
  // Set before ParseDropFile runs, so the session has its kind even if the callback is not
  // reached.
  s.DropFileType = kCallinfoBbs;
  return ParseDropFile(s.DropFilePath, ReadLocation(kCallinfoBbs), env,
                       [&](std::string_view contents) { return ParseCallinfoBbs(s, contents); });
}

std::string ComposeCallinfoBbs(const Session& s) {
  return WriteLineTable(kCallinfoTable, s, kCallinfoLines);
}

void WriteCallinfoBbs(const Session& s, platform::Clock&, const platform::Environment& env) {
  ReplaceDropFile(s.DropFilePath, ComposeCallinfoBbs(s), WriteLocation(kCallinfoBbs), env);
}

}  // namespace kavrin::dropfiles
