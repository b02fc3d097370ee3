// The line table of a text drop file: one row per line with the field it fills, how the line
// is read and how it is written back. Reader and writer of a format walk the same table, so
// they cannot drift apart. The rows' building blocks for the common cases are here too.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "kavrin/base/session.h"
#include "kavrin/dropfiles/drop_file.h"

namespace kavrin::dropfiles {

// Reads line `line` (its text after the format's trimming) into the session.
using LineRead = void (*)(Session& s, int line, const std::string& text);
// The text written back at line `line`.
using LineWrite = std::string (*)(const Session& s, int line);

enum class LineWriteRule {
  kAlways,        // written at its place
  kWhenNotEmpty,  // left out when its text is empty
};

struct LineRule {
  int line;
  const char* field;  // the Session field it fills, or "carried"
  LineRead read;      // nullptr: the line is not used
  LineWrite write;    // nullptr: the format is not written back
  LineWriteRule rule = LineWriteRule::kAlways;
};

// Runs every row's reader on its line (lines as SplitDropLines gives them), in table order.
void ReadLineTable(std::span<const LineRule> table, Session& s,
                   const std::vector<std::string>& lines);

// The file text of lines 1 to `lastLine`, each followed by CR LF, as the rows write them.
std::string WriteLineTable(std::span<const LineRule> table, const Session& s, int lastLine);

// --- Row building blocks -------------------------------------------------------------------------

template <std::string Session::*F>
void ReadText(Session& s, int, const std::string& text) {
  s.*F = text;
}
template <std::string Session::*F>
std::string WriteText(const Session& s, int) {
  return s.*F;
}

template <int16_t Session::*F>
void Read16(Session& s, int, const std::string& text) {
  s.*F = Number16(text);
}
template <int32_t Session::*F>
void Read32(Session& s, int, const std::string& text) {
  s.*F = Number32(text);
}
template <auto F>
std::string WriteNumber(const Session& s, int) {
  return std::to_string(s.*F);
}
template <auto F>
std::string WriteSignPadded(const Session& s, int) {
  return SignPadded(s.*F);
}

// A flag that is on (-1) when the line is exactly "Y"; written "Y" or "N".
template <int16_t Session::*F>
void ReadFlagY(Session& s, int, const std::string& text) {
  s.*F = text == "Y" ? -1 : 0;
}
template <int16_t Session::*F>
std::string WriteFlagYN(const Session& s, int) {
  return s.*F == -1 ? "Y" : "N";
}

// `ErrorCorrected` 1 when the line is exactly "Y"; written "Y" or "N" (DOOR.SYS, USERINFO.DAT).
void ReadErrorCorrectedY(Session& s, int line, const std::string& text);
std::string WriteErrorCorrectedY(const Session& s, int line);

// The connect speed, "0" for a local session (SFDOORS.DAT, TRIBBS.SYS).
std::string WriteSpeedOrZero(const Session& s, int line);

// Carried lines: held in CarriedLines at the line's number and written back as held. A carried
// number is held as its decimal text after the conversion to its width.
void ReadCarriedText(Session& s, int line, const std::string& text);
void ReadCarried16(Session& s, int line, const std::string& text);
void ReadCarried32(Session& s, int line, const std::string& text);
std::string WriteCarriedText(const Session& s, int line);
std::string WriteCarriedNumber(const Session& s, int line);
// The place of a line in CarriedLines, made when it is not there yet.
std::string& CarriedLinesAt(Session& s, int line);
// The carried text of a line, empty when none is held.
const std::string& Carried(const Session& s, int line);

// The session's carried lines made empty for a format of `maximum` lines.
void ResetCarriedLines(Session& s, int maximum);

}  // namespace kavrin::dropfiles
