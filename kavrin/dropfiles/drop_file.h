// The drop-file rules that every reader and writer shares: choosing the kind by the path's
// ending, the path's preparation, the texts and signals that start-up and the session end show,
// number and time conversions, and reading and writing text drop files. The formats themselves
// are in formats.h, the table of kinds in kinds.h; the screens are drawn by start-up and the
// session end, not here.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kavrin/base/session.h"
#include "kavrin/dropfiles/read_result.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/pc_colour.h"

namespace kavrin::dropfiles {

// Location codes passed with a run-time failure. Each kind's own (the missing file, the
// failed write-back) are in its row of kavrin/base/drop_file_kinds.h; these are the other
// files that the PCBoard kinds read and write.
enum DropFileLocation : int {
  kPcboardDatLocation = 55,
  kPcbUserFileLocation = 56,
  kPcbUserFileWriteLocation = 58,
};
// Texts of the screens that start-up and the session end draw around the drop files.
// A missing drop file: this text at row 19, column 20, light red on black, after a beep, then a
// wait of 4 seconds that a key cuts short, then the error trap with error 53.
inline constexpr std::string_view kErrorReadingSystemFile = "Error reading System File!!";
inline constexpr int kErrorReadingRow = 19;
inline constexpr int kErrorReadingCol = 20;
inline constexpr platform::PcColour kErrorReadingColour = platform::PcColour::kLightRed;
inline constexpr int kErrorReadingWaitSeconds = 4;
// No kind matches the path: a beep, an empty line, these three lines, a wait of 3 seconds.
inline constexpr std::string_view kConfigurationError[3] = {
    "Configuration error!  You must specify the path to one of the following:",
    "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
    "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS",
};
inline constexpr int kConfigurationErrorWaitSeconds = 3;
// The session end with no drop file read (kind 0): the "ERROR!" banner and this text at row
// 20, column 20, then a wait of 4 seconds.
inline constexpr std::string_view kErrorWritingSystemFile = "Error writing System File!!";
// USERS.SYS whose PCBOARD.SYS is short or missing: a beep, this text, a wait of 4 seconds that
// a key cuts short, and the door ends (exit code 0) without the error trap.
inline constexpr std::string_view kErrorReadingPcboardSys = "Error reading PCBOARD.SYS";

// The kind for a prepared drop-file path (upper-cased, tokens substituted): the first row of
// the table of kinds whose name test it passes; kNoDropFile when none does (the
// configuration-error screen).
int16_t SelectDropFile(std::string_view path);

// Configuration line 1 made ready for the selection: trimmed, a-z upper-cased, then the first
// "%PCBDRIVE%", "%PCBDIR%", "%PCBNODE%" and "%WCNODEID%" each replaced by the variable's value
// as env holds it (unset gives the empty text).
std::string PrepareDropFilePath(std::string_view line, const platform::Environment& env);

// What start-up completes after any reader: `FirstName` from `UserName` when empty, and
// `LocalMode` 1 exactly when `BaudRate` is "LOCAL".
void CompleteAfterReader(Session& s);

// --- Conversions shared by the readers -------------------------------------------------------

// The number at the start of a text (blanks skipped, a sign, digits with a decimal point),
// rounded half to even; 0 when there is none. Saturates far beyond 32 bits.
int64_t NumberFromText(std::string_view text);
int16_t Clamp16(int64_t value);
int32_t Clamp32(int64_t value);
inline int16_t Number16(std::string_view text) { return Clamp16(NumberFromText(text)); }
inline int32_t Number32(std::string_view text) { return Clamp32(NumberFromText(text)); }

// "hh:mm" as minutes: number of the first two characters x 60 + number of the last two.
int16_t MinutesFromTime(std::string_view hhmm);

// The port rule: `ComPort` is the number of the text from its fourth character on; outside
// 1 to 15 the session is local (`ComPort` 0, `BaudRate` "LOCAL").
void ApplyPortRule(Session& s, std::string_view portText);

// `LogonTime` from the first five characters of the clock's "hh:mm:ss", `LogonMinute` from it.
void LogonNow(Session& s, const std::string& timeText);

// Leading and trailing blanks (code 32 only) removed.
std::string Trim(std::string_view text);
// BASIC's MID$ and RIGHT$ on a text, clipped to what the text holds (start counts from 1).
std::string Mid(std::string_view text, size_t start, size_t length = std::string_view::npos);
std::string Right(std::string_view text, size_t length);
bool Contains(std::string_view text, std::string_view part);
// A number as the sign-padded formats write it: a blank before a non-negative number.
std::string SignPadded(int64_t value);

// --- Text drop files ---------------------------------------------------------------------------

// The lines of a text drop file, lines[1] to lines[maximum] (lines[0] unused), missing lines
// empty. A line ends at CR LF, LF or CR; the file ends at its end or at a Ctrl-Z; lines past
// the maximum are not read; with `trim`, blanks are stripped from both ends of every line.
std::vector<std::string> SplitDropLines(std::string_view contents, int maximum, bool trim);

// How many lines a text holds by the same rules (a last line without a line end counts).
int CountDropLines(std::string_view contents);

// The file at a DOS path opened for reading; a bad file with the open's error (53 missing, 70
// denied, ...) at `location` when it cannot be opened.
ReadResult<platform::File> OpenForReading(const std::string& dosPath, int location,
                                          const platform::Environment& env);

// What is left of an open file; a bad file (error 53) when it holds more than 1 MiB, far more
// than any file that the readers parse.
ReadResult<std::string> ReadRest(platform::File& file);

// The whole drop file at a DOS path; kMissing at `location` when it cannot be opened, is no
// regular file or is larger than 1 MiB.
ReadResult<std::string> ReadDropContents(const std::string& dosPath, int location,
                                         const platform::Environment& env);

// The text drop file at a DOS path handed to `parse` (which returns nothing or a ReadResult<>);
// kMissing at `location` when the file cannot be opened.
template <typename Parse>
ReadResult<> ParseDropFile(const std::string& dosPath, int location,
                           const platform::Environment& env, Parse parse) {
  ReadResult<std::string> contents = ReadDropContents(dosPath, location, env);
  if (!contents.ok()) return contents.error();
  if constexpr (std::is_void_v<decltype(parse(contents.value()))>) {
    parse(contents.value());
    return {};
  } else {
    return parse(contents.value());
  }
}

// Replaces the file at a DOS path with `contents`, written beside it and renamed over it with
// its permissions kept; RunTimeError with `location` on failure, the old file whole.
void ReplaceDropFile(const std::string& dosPath, std::string_view contents, int location,
                     const platform::Environment& env);

}  // namespace kavrin::dropfiles
