// DORINFOx.DEF and GTUSER.BBS: the line table of the one, the field table of the other.
#include <algorithm>
#include <iterator>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/line_table.h"

namespace kavrin::dropfiles {

namespace {

constexpr int kDorinfoLines = 13;

// Line 5 ("2400 BAUD,N,8,1"): held as read; the speed is the text before its first blank.
void ReadDorinfoSpeed(Session& s, int line, const std::string& text) {
  ReadCarriedText(s, line, text);
  size_t blank = text.find(' ');
  if (blank != std::string::npos) s.BaudRate = text.substr(0, blank);
}

std::string WriteDorinfoPort(const Session& s, int) {
  return s.LocalMode == 1 ? "COM0" : s.ComPortText;
}

void ReadDorinfoGraphics(Session& s, int, const std::string& text) {
  s.GraphicsText = text;
  s.ColorEnabled = text != "0" ? -1 : 0;
}

std::string WriteDorinfoBbsName(const Session& s, int) { return Trim(s.DropBbsName); }

constexpr LineRule kDorinfoTable[] = {
    {1, "DropBbsName", ReadText<&Session::DropBbsName>, WriteDorinfoBbsName},
    {2, "carried", ReadCarriedText, WriteCarriedText},
    {3, "carried", ReadCarriedText, WriteCarriedText},
    {4, "ComPortText", ReadText<&Session::ComPortText>, WriteDorinfoPort},
    {5, "BaudRate", ReadDorinfoSpeed, WriteCarriedText},
    {6, "carried", ReadCarriedText, WriteCarriedText},
    {7, "FirstName", ReadText<&Session::FirstName>, WriteText<&Session::FirstName>},
    {8, "LastName", ReadText<&Session::LastName>, WriteText<&Session::LastName>},
    {9, "City", ReadText<&Session::City>, WriteText<&Session::City>},
    {10, "GraphicsText", ReadDorinfoGraphics, WriteText<&Session::GraphicsText>},
    {11, "SecurityLevel", Read32<&Session::SecurityLevel>,
     WriteSignPadded<&Session::SecurityLevel>},
    {12, "EntryTimeLeft", Read16<&Session::EntryTimeLeft>, WriteSignPadded<&Session::TimeLeft>},
    {13, "carried", ReadCarriedText, WriteCarriedText, LineWriteRule::kWhenNotEmpty},
};
static_assert(std::size(kDorinfoTable) == kDorinfoLines);

// GTUSER.BBS: the first character is the level; fields 1 to 8 lie between the blanks b1 to b9.
int32_t GtuserLevel(char c) {
  if (c >= '0' && c <= '9') return 110 - c;
  if (c >= 'A' && c <= 'Z') return 117 - c;
  if (c >= 'a' && c <= 'z') return 123 - c;
  return 63;
}

struct GtuserLimits {
  int16_t first = 0;
  int16_t second = 0;
};

using GtuserRead = void (*)(Session& s, GtuserLimits& limits, const std::string& field);

void ReadGtuserLastName(Session& s, GtuserLimits&, const std::string& field) {
  s.LastName = field == ";" ? " " : field;
}

void ReadGtuserSpeed(Session& s, GtuserLimits&, const std::string& field) {
  size_t comma = field.find(',');
  if (comma != std::string::npos) {
    s.PortSpeed = Trim(field.substr(0, comma));
    s.BaudRate = Trim(field.substr(comma + 1));
  } else {
    s.BaudRate = field;
  }
  if (Contains(field, "LOCAL")) s.BaudRate = "LOCAL";
}

void ReadGtuserAnsi(Session& s, GtuserLimits&, const std::string& field) {
  if (field == "ANSI") s.ColorEnabled = -1;
}

struct GtuserField {
  int number;
  const char* field;
  GtuserRead read;  // nullptr: not used
};

constexpr GtuserField kGtuserTable[] = {
    {1, "FirstName", [](Session& s, GtuserLimits&, const std::string& f) { s.FirstName = f; }},
    {2, "LastName", ReadGtuserLastName},
    {3, "unused", nullptr},
    {4, "BaudRate", ReadGtuserSpeed},
    {5, "ColorEnabled", ReadGtuserAnsi},
    {6, "LastCallDate",
     [](Session& s, GtuserLimits&, const std::string& f) { s.LastCallDate = f; }},
    {7, "time limit",
     [](Session&, GtuserLimits& l, const std::string& f) { l.first = Number16(f); }},
    {8, "time limit",
     [](Session&, GtuserLimits& l, const std::string& f) { l.second = Number16(f); }},
};

[[noreturn]] void GtuserTooShort(const char* what) {
  throw platform::RunTimeError(platform::kIllegalFunctionCall, kGtuserLocation,
                               std::string("GTUSER.BBS line ") + what);
}

}  // namespace

void ParseDorinfoDef(Session& s, platform::Clock& clock, std::string_view contents) {
  s.DropFileType = kDorinfoDef;
  ResetCarriedLines(s, kDorinfoLines);
  ReadLineTable(kDorinfoTable, s, SplitDropLines(contents, kDorinfoLines, true));
  // Line 4's port rule runs after line 5, so a bad port makes the session local whatever
  // line 5 said.
  ApplyPortRule(s, s.ComPortText);
  s.UserName = s.FirstName + " " + s.LastName;
  // The node is the x of DORINFOx.DEF: the 8th of the path's last 12 characters.
  int16_t node = Number16(Mid(Right(s.DropFilePath, 12), 8, 1));
  s.NodeNumber = node <= 0 ? int16_t{1} : node;
  s.LocalDisplay = -1;
  s.PortSpeed = s.BaudRate;
  LogonNow(s, platform::TimeText(clock.Now()));
  s.TimesOn = 1;
  s.LastCallDate = "01-01-80";
}

void ReadDorinfoDef(Session& s, platform::Clock& clock) {
  s.DropFileType = kDorinfoDef;
  ParseDorinfoDef(s, clock, ReadDropContents(s.DropFilePath, kDorinfoLocation));
}

std::string ComposeDorinfoDef(const Session& s) {
  return WriteLineTable(kDorinfoTable, s, kDorinfoLines);
}

void WriteDorinfoDef(const Session& s) {
  ReplaceDropFile(s.DropFilePath, ComposeDorinfoDef(s), kDorinfoWriteLocation);
}

void ParseGtuserBbs(Session& s, platform::Clock& clock, std::string_view contents) {
  s.DropFileType = kGtuserBbs;
  std::string line = SplitDropLines(contents, 1, true)[1];
  if (line.empty()) GtuserTooShort("is empty");
  s.SecurityLevel = GtuserLevel(line[0]);

  // Blank positions, 0-based: b1..b6 each the first blank after the one before, b7 the first
  // at or after b6 + 2, b8 and b9 again the first after the one before.
  size_t blanks[9];
  size_t from = 0;
  for (int k = 0; k < 9; ++k) {
    size_t at = line.find(' ', from);
    if (at == std::string::npos) GtuserTooShort("has too few blanks for its fields");
    blanks[k] = at;
    from = at + (k == 5 ? 2 : 1);
  }
  GtuserLimits limits;
  for (const GtuserField& f : kGtuserTable) {
    size_t begin = blanks[f.number - 1];
    std::string field = Trim(std::string_view(line).substr(begin, blanks[f.number] - begin));
    if (f.read) f.read(s, limits, field);
  }
  s.UserName = s.FirstName + " " + s.LastName;
  s.LogonTime = Right(line, 5);
  s.LogonMinute = MinutesFromTime(s.LogonTime);

  int sinceLogon = platform::MinuteOfDay(clock.Now()) - s.LogonMinute;
  if (sinceLogon < 0) sinceLogon += 1440;
  s.EntryTimeLeft = Clamp16(int64_t{std::min(limits.first, limits.second)} - sinceLogon);
  s.LocalDisplay = -1;
}

void ReadGtuserBbs(Session& s, platform::Clock& clock) {
  s.DropFileType = kGtuserBbs;
  ParseGtuserBbs(s, clock, ReadDropContents(s.DropFilePath, kGtuserLocation));
}

}  // namespace kavrin::dropfiles
