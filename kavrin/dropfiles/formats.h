// Every drop-file format, both directions, one file each (door_sys.cpp, ...): ParseX fills the
// session from a file's contents, ReadX reads the file at `DropFilePath` (or says why it could
// not: read_result.h), ComposeX gives the bytes the writer puts back and WriteX writes them in
// place of the file; XLineTable gives a text format's line table, the one table behind both
// directions. kinds.h ties each kind to its functions here.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "kavrin/base/session.h"
#include "kavrin/dropfiles/line_table.h"
#include "kavrin/dropfiles/read_result.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace kavrin::dropfiles {

// DOOR.SYS, kind 3, up to 52 lines; written back with 32, 33 or 52 lines.
std::span<const LineRule> DoorSysLineTable();
void ParseDoorSys(Session& s, platform::Clock& clock, std::string_view contents);
ReadResult<> ReadDoorSys(Session& s, platform::Clock& clock, const platform::Environment& env);
std::string ComposeDoorSys(const Session& s);
void WriteDoorSys(const Session& s, platform::Clock& clock, const platform::Environment& env);

// DOOR32.SYS, kind 11, 11 lines; never written back. Lines 1 and 2 (comm type and handle)
// say where the caller is.
std::span<const LineRule> Door32SysLineTable();
void ParseDoor32Sys(Session& s, platform::Clock& clock, std::string_view contents);
ReadResult<> ReadDoor32Sys(Session& s, platform::Clock& clock, const platform::Environment& env);

// USERINFO.DAT, kind 8, 19 lines over the DOOR.SYS of its directory (read first by
// ReadUserinfoDat); only USERINFO.DAT is written back.
std::span<const LineRule> UserinfoDatLineTable();
void ParseUserinfoDat(Session& s, std::string_view contents);
ReadResult<> ReadUserinfoDat(Session& s, platform::Clock& clock, const platform::Environment& env);
std::string ComposeUserinfoDat(const Session& s);
void WriteUserinfoDat(const Session& s, platform::Clock& clock, const platform::Environment& env);

// CALLINFO.BBS, kind 4, 36 lines, speed codes on line 2.
std::span<const LineRule> CallinfoBbsLineTable();
void ParseCallinfoBbs(Session& s, std::string_view contents);
ReadResult<> ReadCallinfoBbs(Session& s, platform::Clock& clock, const platform::Environment& env);
std::string ComposeCallinfoBbs(const Session& s);
void WriteCallinfoBbs(const Session& s, platform::Clock& clock, const platform::Environment& env);

// CHAIN.TXT, kind 5, 29 lines, times in seconds; never written back.
std::span<const LineRule> ChainTxtLineTable();
void ParseChainTxt(Session& s, std::string_view contents);
ReadResult<> ReadChainTxt(Session& s, platform::Clock& clock, const platform::Environment& env);

// SFDOORS.DAT, kind 7, up to 33 lines. Line 16 (seconds) is held as its whole minutes,
// the remainder dropped, in CarriedLines[16]; the writer puts back (held - ExtraMinutes) x 60.
std::span<const LineRule> SfdoorsDatLineTable();
void ParseSfdoorsDat(Session& s, platform::Clock& clock, std::string_view contents);
ReadResult<> ReadSfdoorsDat(Session& s, platform::Clock& clock, const platform::Environment& env);
std::string ComposeSfdoorsDat(const Session& s);
void WriteSfdoorsDat(const Session& s, platform::Clock& clock, const platform::Environment& env);

// TRIBBS.SYS, kind 10, 18 lines used as read (not trimmed).
std::span<const LineRule> TribbsSysLineTable();
void ParseTribbsSys(Session& s, platform::Clock& clock, std::string_view contents);
ReadResult<> ReadTribbsSys(Session& s, platform::Clock& clock, const platform::Environment& env);
std::string ComposeTribbsSys(const Session& s);
void WriteTribbsSys(const Session& s, platform::Clock& clock, const platform::Environment& env);

// DORINFOx.DEF, kind 6, 13 lines; the node is the x of the name in `DropFilePath`.
std::span<const LineRule> DorinfoDefLineTable();
void ParseDorinfoDef(Session& s, platform::Clock& clock, std::string_view contents);
ReadResult<> ReadDorinfoDef(Session& s, platform::Clock& clock, const platform::Environment& env);
std::string ComposeDorinfoDef(const Session& s);
void WriteDorinfoDef(const Session& s, platform::Clock& clock, const platform::Environment& env);

// GTUSER.BBS, kind 9, one line of blank-separated fields; never written back. A line with
// too few blanks is a bad file: error 5 (illegal function call) at location 45.
ReadResult<> ParseGtuserBbs(Session& s, platform::Clock& clock, std::string_view contents);
ReadResult<> ReadGtuserBbs(Session& s, platform::Clock& clock, const platform::Environment& env);

// PCBoard, kinds 1 (PCBOARD.SYS) and 2 (USERS.SYS): fixed records read and written back in
// place with every byte that is not a written field kept as read.
inline constexpr size_t kPcbSysRecordLength = 128;
inline constexpr size_t kPcbUserRecordLength = 400;
inline constexpr size_t kUsersSysRecordLength = 258;
// Fields of record 1 of PCBOARD.SYS (exactly 128 bytes) for `kind`; keeps the record.
void ParsePcbSysRecord(Session& s, int kind, std::string_view record);
// Fields of the caller's user-file record (exactly 400 bytes) for `kind`; keeps the record.
void ParsePcbUserRecord(Session& s, int kind, std::string_view record);
// Fields of record 1 of USERS.SYS (exactly 258 bytes); keeps the record.
void ParseUsersSysRecord(Session& s, std::string_view record);
// The records as the writer puts them back; RunTimeError 6 (overflow) for a byte field given
// a value outside 0 to 255, RunTimeError 5 when the held record is not there.
std::string ComposePcbSysRecord(const Session& s, int kind);
std::string ComposePcbUserRecord(const Session& s);
std::string ComposeUsersSysRecord(const Session& s, const std::string& timeText);
// The day number that USERS.SYS keeps for a "yymmdd" date, as its unsigned 16-bit word
// (dates from late 1989 on pass 32767).
uint16_t DayNumber(std::string_view yymmdd);
// The whole reading and writing of kinds 1 (pcboard_sys.cpp) and 2 (users_sys.cpp), PCBOARD.DAT
// by $PCBDAT or beside the file.
ReadResult<> ReadPcboardSys(Session& s, platform::Clock& clock, const platform::Environment& env);
ReadResult<> ReadUsersSys(Session& s, platform::Clock& clock, const platform::Environment& env);
void WritePcboardSys(const Session& s, platform::Clock& clock, const platform::Environment& env);
void WriteUsersSys(const Session& s, platform::Clock& clock, const platform::Environment& env);

}  // namespace kavrin::dropfiles
