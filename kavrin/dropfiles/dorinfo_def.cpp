// DORINFOx.DEF: the line table and the reading and writing around it.
#include <iterator>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/kinds.h"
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

// A local session writes "COM0" in place of the port text that was read. LocalMode is set by
// CompleteAfterReader, not by the parse, so that has to run before composing.
std::string WriteDorinfoPort(const Session& s, int) {
  return s.LocalMode == 1 ? "COM0" : s.ComPortText;
}

// Only the exact "0" turns colour off; an empty line or "2" gives -1. The text itself is kept
// because the flag could not tell "1" from "2" at the write-back.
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
// The same count limits the split and the write, so a row added without changing it stops the
// build.
static_assert(std::size(kDorinfoTable) == kDorinfoLines);

}  // namespace

std::span<const LineRule> DorinfoDefLineTable() { return kDorinfoTable; }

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
  // "DORINFO3.DEF" gives 3; a letter, as in "DORINFOA.DEF", reads as 0 and becomes node 1.
  s.NodeNumber = node <= 0 ? int16_t{1} : node;
  s.LocalDisplay = -1;
  // Copied after the port rule, so a local session has "LOCAL" here too.
  s.PortSpeed = s.BaudRate;
  LogonNow(s, platform::TimeText(clock.Now()));
  // No row of the table supplies the call count or the last call date, so both get fixed values.
  s.TimesOn = 1;
  s.LastCallDate = "01-01-80";
}

ReadResult<> ReadDorinfoDef(Session& s, platform::Clock& clock, const platform::Environment& env) {
  // Set before the file is opened, so the session knows its kind even when the read fails and
  // ParseDorinfoDef never runs.
  s.DropFileType = kDorinfoDef;
  return ParseDropFile(
      s.DropFilePath, ReadLocation(kDorinfoDef), env,
      [&](std::string_view contents) { return ParseDorinfoDef(s, clock, contents); });
}

std::string ComposeDorinfoDef(const Session& s) {
  return WriteLineTable(kDorinfoTable, s, kDorinfoLines);
}

void WriteDorinfoDef(const Session& s, platform::Clock&, const platform::Environment& env) {
  ReplaceDropFile(s.DropFilePath, ComposeDorinfoDef(s), WriteLocation(kDorinfoDef), env);
}

}  // namespace kavrin::dropfiles
