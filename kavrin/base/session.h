// The session record: everything known about the caller, the line, the BBS and the door for
// one run. Plain data, no behaviour; every kit module and the door read and write it by the
// names below. Flags from the BBS hold -1 for on and 0 for off; the kit's own hold 1 and 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kavrin/base/drop_file_kinds.h"

namespace kavrin {

// Which drop file was read (0 when none): the codes of the rows of drop_file_kinds.h.
enum DropFileKind : int16_t {
  kNoDropFile = 0,
#define KAVRIN_DROP_FILE_KIND_CODE(kind, code, ...) kind = code,
  KAVRIN_DROP_FILE_KINDS(KAVRIN_DROP_FILE_KIND_CODE)
#undef KAVRIN_DROP_FILE_KIND_CODE
};

// True when the kind's row in drop_file_kinds.h has `trait`; false for kNoDropFile.
constexpr bool KindHas(int kind, DropFileTrait trait) {
#define KAVRIN_DROP_FILE_KIND_TRAITS(kind_, code, name, test, pattern, lines, readAt, writeAt, \
                                     read, write, traits, stem)                                \
  if (kind == (code)) return ((traits)&trait) != 0;
  KAVRIN_DROP_FILE_KINDS(KAVRIN_DROP_FILE_KIND_TRAITS)
#undef KAVRIN_DROP_FILE_KIND_TRAITS
  return false;
}

struct Session {
  // Door identity, set by the door before DoorStart.
  std::string DoorName;
  std::string DoorVersion;
  int16_t StatusLineOff = 0;

  // Configuration, set by DoorStart.
  std::string DropFilePath;
  std::string BbsName;
  std::string SysopFirstName;
  std::string SysopLastName;
  std::string SysopName;
  int16_t UseFossil = 0;
  int16_t ComIrq = 0;
  int16_t FossilStatus = 0;
  std::string CrLf = "\r\n";

  // Caller, set by the drop-file reader.
  std::string UserName;
  std::string FirstName;
  std::string LastName;
  std::string Alias;
  std::string City;
  std::string HomePhone;
  std::string DataPhone;
  std::string Password;
  int16_t UserRecord = 0;
  int32_t SecurityLevel = 0;
  int16_t TimesOn = 0;
  int32_t Uploads = 0;
  int32_t Downloads = 0;
  int16_t PageLength = 0;
  std::string ExpertFlag;
  std::string ProtocolLetter;
  std::string NewFilesDate;
  std::string ExpireDate;
  std::string UserComment;
  std::string LastCallDate;

  // Line and terminal.
  std::string BaudRate;
  std::string PortSpeed;
  int16_t ComPort = 0;
  std::string ComPortText;
  int16_t CommType = 0;    // DOOR32.SYS: 0 local, 1 serial, 2 telnet
  int32_t CommHandle = 0;  // DOOR32.SYS: the caller's descriptor, inherited from the BBS
  int16_t LocalMode = 0;
  int16_t ErrorCorrected = 0;
  int16_t NodeNumber = 0;
  std::string DropBbsName;
  int16_t AnsiEnabled = 0;
  int16_t ColorEnabled = 0;
  std::string GraphicsText;

  // Flags the BBS keeps for the call.
  int16_t LocalDisplay = 0;
  int16_t PrinterOn = 0;
  int16_t PageBell = 0;
  int16_t CallerAlarm = 0;
  std::string SysopFlag;

  // Time accounting: minutes since midnight or spans of minutes; seconds of the day 32-bit.
  std::string LogonTime;
  int16_t LogonMinute = 0;
  int16_t EntryTimeLeft = 0;
  int16_t DoorStartMinute = 0;
  int16_t TimeAdjust = 0;
  int16_t ExtraMinutes = 0;
  int16_t NowMinute = 0;
  int16_t MinutesInDoor = 0;
  int16_t MinutesUsed = 0;
  int16_t TimeLeft = 0;
  int32_t LastKeyTime = 0;

  // Kit working state.
  int16_t DropFileType = kNoDropFile;
  int16_t CursorRow = 0;
  int16_t CursorCol = 0;
  std::string LastInput;
  int16_t LiteralText = 0;
  int16_t SkipInputNewLine = 0;
  int16_t InChat = 0;
  int16_t ChatStartMinute = -1;  // minute of the day the running chat began; -1: none
  int16_t KeyHelpShown = 0;

  // Drop-file data held for the write-back. The PCBoard records as read:
  std::string PcbSysRecord;    // 128 bytes
  std::string PcbUserRecord;   // 400 bytes
  std::string UsersSysRecord;  // 258 bytes
  std::string PcbUserFilePath;
  // Single carried PCBoard and USERS.SYS values. Those named by their offset are fields whose
  // meaning the kit does not rely on: each is read as the record holds it, kept for dropinfo to
  // print under this name, and written back unchanged at the same offset.
  std::string PcbSysChar12;
  // PCBOARD.SYS offset 63: a 16-bit little-endian integer; both kinds read and write it back.
  int16_t PcbSysWord63 = 0;
  std::string PcbSysText80;
  int16_t UsersSysMinutesToday = 0;
  // USERS.SYS offset 154, just after the downloads count: four bytes, carried as they are
  // (held as one 32-bit value, never interpreted).
  int32_t UsersSysLong154 = 0;
  int16_t UsersSysWord226 = 0;
  int32_t UsersSysLong228 = 0;
  int32_t UsersSysLong232 = 0;
  // USERS.SYS offset 236: one byte between the 32-bit fields at 232 and the reserved area;
  // carried unchanged.
  uint8_t UsersSysByte236 = 0;
  int16_t UsersSysWord250 = 0;
  int16_t UsersSysWord254 = 0;
  // The lines of a text drop file that the kit does not use, held to be written back at the
  // same line: CarriedLines[n] is line n (index 0 unused). Only one kind is read per run.
  std::vector<std::string> CarriedLines;
  // How many lines the text drop file had, for a write-back of as many.
  int16_t DropFileLinesRead = 0;
};

}  // namespace kavrin
