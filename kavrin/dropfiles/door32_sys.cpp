// DOOR32.SYS: the line table and the reading around it; never written back (no BBS reads it
// back). Lines 1 and 2 say where the caller is (comm type and handle); which line that makes is
// start-up's business.
#include "kavrin/comm/door32_line.h"
#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/dropfiles/line_table.h"
#include "platform/dos_path.h"

namespace kavrin::dropfiles {

namespace {

constexpr int kDoor32Lines = 11;

// Line 10, the emulation: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, or those words, as writers put
// it. Any of the last three draws in colour.
void ReadDoor32Emulation(Session& s, int, const std::string& text) {
  s.GraphicsText = text;
  std::string word = platform::UpperCase(text);
  int16_t number = Number16(text);
  bool colour = word == "ANSI" || word == "AVATAR" || word == "RIP" ||
                (number >= 1 && number <= 3 &&
                 word.find_first_not_of("0123456789") == std::string::npos);
  s.ColorEnabled = colour ? -1 : 0;
}

// Line 2, the handle: read as numbers are read, but kNoHandle when the line does not start with
// one (empty, a word, missing), never a descriptor 0 that the BBS did not name.
void ReadDoor32Handle(Session& s, int, const std::string& text) {
  const size_t digit = text.starts_with('-') ? 1 : 0;
  const bool number = text.size() > digit && text[digit] >= '0' && text[digit] <= '9';
  s.CommHandle = number ? Number32(text) : comm::kNoHandle;
}

constexpr LineRule kDoor32Table[] = {
    {1, "CommType", Read16<&Session::CommType>, nullptr},
    {2, "CommHandle", ReadDoor32Handle, nullptr},
    {3, "BaudRate", ReadText<&Session::BaudRate>, nullptr},
    {4, "DropBbsName", ReadText<&Session::DropBbsName>, nullptr},
    {5, "UserRecord", Read16<&Session::UserRecord>, nullptr},
    {6, "UserName", ReadText<&Session::UserName>, nullptr},
    {7, "Alias", ReadText<&Session::Alias>, nullptr},
    {8, "SecurityLevel", Read32<&Session::SecurityLevel>, nullptr},
    {9, "EntryTimeLeft", Read16<&Session::EntryTimeLeft>, nullptr},
    {10, "GraphicsText", ReadDoor32Emulation, nullptr},
    {11, "NodeNumber", Read16<&Session::NodeNumber>, nullptr},
};

}  // namespace

std::span<const LineRule> Door32SysLineTable() { return kDoor32Table; }

void ParseDoor32Sys(Session& s, platform::Clock& clock, std::string_view contents) {
  s.DropFileType = kDoor32Sys;
  ReadLineTable(kDoor32Table, s, SplitDropLines(contents, kDoor32Lines, true));
  s.LocalDisplay = -1;
  LogonNow(s, platform::TimeText(clock.Now()));
}

ReadResult<> ReadDoor32Sys(Session& s, platform::Clock& clock, const platform::Environment& env) {
  s.DropFileType = kDoor32Sys;
  return ParseDropFile(s.DropFilePath, ReadLocation(kDoor32Sys), env,
                       [&](std::string_view contents) { ParseDoor32Sys(s, clock, contents); });
}

}  // namespace kavrin::dropfiles
