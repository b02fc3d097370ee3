// USERINFO.DAT: the line table and the reading and writing around it. It is read over the
// DOOR.SYS of its directory; only USERINFO.DAT is written back.
#include <iterator>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/dropfiles/line_table.h"

namespace kavrin::dropfiles {

namespace {

constexpr int kUserinfoLines = 19;

// USERINFO.DAT line 6: held as read; the logon time is its first five characters.
void ReadUserinfoLogon(Session& s, int line, const std::string& text) {
  ReadCarriedText(s, line, text);
  s.LogonTime = Trim(Mid(text, 1, 5));
  s.LogonMinute = MinutesFromTime(s.LogonTime);
}

constexpr LineRule kUserinfoTable[] = {
    {1, "UserName", ReadText<&Session::UserName>, WriteText<&Session::UserName>},
    {2, "BaudRate", ReadText<&Session::BaudRate>, WriteText<&Session::BaudRate>},
    {3, "carried", ReadCarriedText, WriteCarriedText},
    {4, "carried", ReadCarriedText, WriteCarriedText},
    {5, "ErrorCorrected", ReadErrorCorrectedY, WriteErrorCorrectedY},
    {6, "LogonTime", ReadUserinfoLogon, WriteCarriedText},
    {7, "carried", ReadCarriedText, WriteCarriedText},
    {8, "EntryTimeLeft", Read16<&Session::EntryTimeLeft>, WriteNumber<&Session::TimeLeft>},
    {9, "carried", ReadCarriedText, WriteCarriedText},
    {10, "carried", ReadCarried16, WriteCarriedNumber},
    {11, "carried", ReadCarried16, WriteCarriedNumber},
    {12, "carried", ReadCarriedText, WriteCarriedText},
    {13, "carried", ReadCarried16, WriteCarriedNumber},
    {14, "carried", ReadCarriedText, WriteCarriedText},
    {15, "Alias", ReadText<&Session::Alias>, WriteText<&Session::Alias>},
    {16, "carried", ReadCarriedText, WriteCarriedText},
    {17, "carried", ReadCarried32, WriteCarriedNumber},
    {18, "carried", ReadCarried32, WriteCarriedNumber},
    {19, "carried", ReadCarriedText, WriteCarriedText},
};
static_assert(std::size(kUserinfoTable) == kUserinfoLines);

}  // namespace

std::span<const LineRule> UserinfoDatLineTable() { return kUserinfoTable; }

void ParseUserinfoDat(Session& s, std::string_view contents) {
  s.DropFileType = kUserinfoDat;
  // Only USERINFO.DAT is written back, so its lines replace the carried DOOR.SYS lines.
  ResetCarriedLines(s, kUserinfoLines);
  ReadLineTable(kUserinfoTable, s, SplitDropLines(contents, kUserinfoLines, true));
}

ReadResult<> ReadUserinfoDat(Session& s, platform::Clock& clock, const platform::Environment& env) {
  // DOOR.SYS of the same directory first: the last 12 characters become "DOOR.SYS".
  std::string path = s.DropFilePath;
  s.DropFilePath = path.substr(0, path.size() >= 12 ? path.size() - 12 : 0) + "DOOR.SYS";
  ReadResult<> doorSys = ReadDoorSys(s, clock, env);
  s.DropFilePath = path;
  if (!doorSys.ok()) return doorSys;
  s.DropFileType = kUserinfoDat;
  return ParseDropFile(path, ReadLocation(kUserinfoDat), env,
                       [&](std::string_view contents) { ParseUserinfoDat(s, contents); });
}

std::string ComposeUserinfoDat(const Session& s) {
  return WriteLineTable(kUserinfoTable, s, kUserinfoLines);
}

void WriteUserinfoDat(const Session& s, platform::Clock&, const platform::Environment& env) {
  ReplaceDropFile(s.DropFilePath, ComposeUserinfoDat(s), WriteLocation(kUserinfoDat), env);
}

}  // namespace kavrin::dropfiles
