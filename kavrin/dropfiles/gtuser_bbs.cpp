// GTUSER.BBS: one line of blank-separated fields read by a field table; never written back.
#include <algorithm>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/kinds.h"

namespace kavrin::dropfiles {

namespace {

// The first character is the level; fields 1 to 8 lie between the blanks b1 to b9.
int32_t GtuserLevel(char c) {
  // The three ranges join into one falling scale: '0' (48) gives 62 and '9' 53, 'A' (65) gives 52
  // and 'Z' 27, 'a' (97) gives 26 and 'z' 1. Any other character gets 63.
  if (c >= '0' && c <= '9') return 110 - c;
  if (c >= 'A' && c <= 'Z') return 117 - c;
  if (c >= 'a' && c <= 'z') return 123 - c;
  return 63;
}

// Holds fields 7 and 8 until the whole table has been read, since the time left depends on the
// smaller of the two.
struct GtuserLimits {
  int16_t first = 0;
  int16_t second = 0;
};

using GtuserRead = void (*)(Session& s, GtuserLimits& limits, const std::string& field);

void ReadGtuserLastName(Session& s, GtuserLimits&, const std::string& field) {
  s.LastName = field == ";" ? " " : field;
}

// "19200,2400" gives port speed 19200 and connect speed 2400; without a comma PortSpeed keeps the
// value it had. The LOCAL test comes last because it must override whatever the split put in
// BaudRate.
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

// `number` counts from 1 and picks the blanks around the field: field n runs from blanks[n - 1] to
// blanks[n].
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

ReadError GtuserTooShort(const char* what) {
  return BadFile(platform::kIllegalFunctionCall, ReadLocation(kGtuserBbs),
                 std::string("GTUSER.BBS line ") + what);
}

}  // namespace

ReadResult<> ParseGtuserBbs(Session& s, platform::Clock& clock, std::string_view contents) {
  s.DropFileType = kGtuserBbs;
  std::string line = SplitDropLines(contents, 1, true)[1];
  // Must come before line[0] is used as the level character.
  if (line.empty()) return GtuserTooShort("is empty");
  s.SecurityLevel = GtuserLevel(line[0]);

  // Blank positions, 0-based: b1..b6 each the first blank after the one before, b7 the first
  // at or after b6 + 2, b8 and b9 again the first after the one before.
  size_t blanks[9];
  size_t from = 0;
  // All nine blanks are found before the table runs, so a short line fails with only DropFileType
  // and SecurityLevel set. Starting two past b6 means a blank directly after b6 does not end field
  // 6; elsewhere two blanks in a row give an empty field.
  for (int k = 0; k < 9; ++k) {
    size_t at = line.find(' ', from);
    if (at == std::string::npos) return GtuserTooShort("has too few blanks for its fields");
    blanks[k] = at;
    from = at + (k == 5 ? 2 : 1);
  }
  GtuserLimits limits;
  for (const GtuserField& f : kGtuserTable) {
    size_t begin = blanks[f.number - 1];
    // The slice starts on the blank itself, which Trim takes off.
    std::string field = Trim(std::string_view(line).substr(begin, blanks[f.number] - begin));
    if (f.read) f.read(s, limits, field);
  }
  s.UserName = s.FirstName + " " + s.LastName;
  s.LogonTime = Right(line, 5);
  s.LogonMinute = MinutesFromTime(s.LogonTime);

  int sinceLogon = platform::MinuteOfDay(clock.Now()) - s.LogonMinute;
  // A negative difference means midnight has passed since logon: at 00:05 with a 23:55 logon, 5 -
  // 1435 = -1430, and adding 1440 gives 10 minutes.
  if (sinceLogon < 0) sinceLogon += 1440;
  s.EntryTimeLeft = Clamp16(int64_t{std::min(limits.first, limits.second)} - sinceLogon);
  s.LocalDisplay = -1;
  return {};
}

// Sets the kind here as well as in the parser, so the session has it even when the file cannot be
// read and the parser never runs.
ReadResult<> ReadGtuserBbs(Session& s, platform::Clock& clock, const platform::Environment& env) {
  s.DropFileType = kGtuserBbs;
  return ParseDropFile(
      s.DropFilePath, ReadLocation(kGtuserBbs), env,
      [&](std::string_view contents) { return ParseGtuserBbs(s, clock, contents); });
}

}  // namespace kavrin::dropfiles
