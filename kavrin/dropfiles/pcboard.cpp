// PCBoard's fixed records, shared by kinds 1 (PCBOARD.SYS) and 2 (USERS.SYS): record 1 of
// PCBOARD.SYS, the caller's record in the user file and record 1 of USERS.SYS, and the files
// around them. Each record has one field table (offset, width, field, how read, how written,
// for which kinds); the reader and the writer walk it, and bytes no row names are kept as read.
// The readers and writers of the two kinds are in pcboard_sys.cpp and users_sys.cpp.
#include <cstring>
#include <iterator>
#include <span>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/dropfiles/pcboard.h"
#include "platform/dos_path.h"
#include "platform/file.h"

namespace kavrin::dropfiles {

namespace {

// The record's bytes at the field; the reader gets exactly `width` of them.
using FieldRead = void (*)(Session& s, std::string_view bytes);
// Puts the field into its `width` bytes of the record being written.
struct FieldOut {
  const Session& s;
  const std::string& timeText;  // "hh:mm:ss" of the write, for USERS.SYS
  // Points straight into the record copy held by WriteRecord; nothing checks a write past `width`,
  // so each writer must stay inside it.
  char* bytes;
  size_t width;
};
using FieldWrite = void (*)(const FieldOut& out);

enum KindMask : uint8_t { kNone = 0, kKind1 = 1, kKind2 = 2, kBoth = 3 };

// Offsets count from 0. A row may read for one kind and write for another, and a null `read` or
// `write` skips that direction whatever the mask says.
struct RecordField {
  size_t offset;
  size_t width;
  const char* field;
  FieldRead read;
  FieldWrite write;
  uint8_t readKinds;
  uint8_t writeKinds;
};

uint8_t MaskOf(int kind) { return kind == kPcboardSys ? kKind1 : kKind2; }

int16_t Int16At(std::string_view b, size_t at = 0) {
  // The low byte comes first. Each char passes through uint8_t because a signed char with its top
  // bit set would spread its sign over the high byte: 0x2C 0x01 gives 300, and 0xFF 0xFF gives -1.
  return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
int32_t Int32At(std::string_view b) {
  uint32_t v = 0;
  for (size_t i = 4; i-- > 0;) v = v << 8 | static_cast<uint8_t>(b[i]);
  return static_cast<int32_t>(v);
}
void PutLittleEndian(const FieldOut& out, int64_t value) {
  auto v = static_cast<uint64_t>(value);
  for (size_t i = 0; i < out.width; ++i) out.bytes[i] = static_cast<char>(v >> (8 * i) & 0xff);
}
// Text cut to the field's width or padded with blanks.
void PutText(const FieldOut& out, std::string_view text) {
  // The blanks go in first so that a short text leaves no old bytes behind it; a text longer than
  // the field loses its end.
  std::memset(out.bytes, ' ', out.width);
  std::memcpy(out.bytes, text.data(), std::min(text.size(), out.width));
}
// Throws on a value outside 0 to 255, since the cast would quietly store 256 as 0. This happens
// while the record is being composed, which is a separate step from writing the file.
void PutByte(const FieldOut& out, int64_t value, const char* field) {
  if (value < 0 || value > 255) {
    throw platform::RunTimeError(platform::kOverflow, kPcbUserFileWriteLocation,
                                 std::string(field) + " " + std::to_string(value) +
                                     " does not fit the byte of the PCBoard record");
  }
  out.bytes[0] = static_cast<char>(value);
}
// A NUL counts as a blank here, not as the end of the text, so the bytes A, NUL, B give "A B".
std::string NulsToBlanksTrimmed(std::string_view bytes) {
  std::string text(bytes);
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return Trim(text);
}

// Building blocks for the rows.
template <std::string Session::*F>
void TrimmedText(Session& s, std::string_view b) {
  s.*F = Trim(b);
}
template <std::string Session::*F>
void RawText(Session& s, std::string_view b) {
  s.*F = std::string(b);
}
template <std::string Session::*F>
void NulText(Session& s, std::string_view b) {
  s.*F = NulsToBlanksTrimmed(b);
}
template <std::string Session::*F>
void PutTextField(const FieldOut& o) {
  PutText(o, o.s.*F);
}
template <auto F>
void Integer(Session& s, std::string_view b) {
  s.*F = Int16At(b);
}
template <auto F>
void PutInteger(const FieldOut& o) {
  PutLittleEndian(o, static_cast<int16_t>(o.s.*F));
}
// The byte is unsigned, so 0xC8 is 200 and not -56, matching the 0 to 255 that PutByte accepts.
template <auto F>
void Byte(Session& s, std::string_view b) {
  s.*F = static_cast<uint8_t>(b[0]);
}
template <auto F>
void PutByteField(const FieldOut& o) {
  PutByte(o, o.s.*F, "a byte field");
}
// Flags as PCBoard keeps them: the text "-1" on, anything else off; written "-1" or " 0".
template <int16_t Session::*F>
void FlagText(Session& s, std::string_view b) {
  s.*F = b == "-1" ? -1 : 0;
}
template <int16_t Session::*F>
void PutFlagText(const FieldOut& o) {
  PutText(o, o.s.*F == -1 ? "-1" : SignPadded(o.s.*F));
}

// On is 1 here, not the -1 of the other flags; 1 is the value WriteErrorCorrectedY tests for.
void ReadErrorCorrected(Session& s, std::string_view b) { s.ErrorCorrected = b == "-1" ? 1 : 0; }
void ReadGraphics(Session& s, std::string_view b) {
  bool yes = b == "Y";
  s.GraphicsText = yes ? "Y" : "N";
  s.ColorEnabled = yes ? -1 : 0;
}
// Upper case lets a test such as the one against "LOCAL" in WriteSpeedOrZero match however the
// file spells it. A blank field gives empty text, which ReadAfterPcbSysRecord reports as no
// connect speed.
void ReadBaudRate(Session& s, std::string_view b) { s.BaudRate = platform::UpperCase(Trim(b)); }
void ReadComPort(Session& s, std::string_view b) { s.ComPort = Number16(b); }
// The row reads this field into EntryTimeLeft but writes TimeLeft, so the time at entry stays
// available in the session while the file receives the time now left.
void PutTimeLeft(const FieldOut& o) { PutLittleEndian(o, o.s.TimeLeft); }
void PutPcbSysText80(const FieldOut& o) { PutText(o, Trim(o.s.PcbSysText80)); }

// Password and UserName are read here only for kind 1, since kUsersSysFields supplies them for
// kind 2. MinutesUsed is written for both kinds but read only for kind 1. Rows without a writer
// leave their bytes as read.
constexpr RecordField kPcbSysFields[] = {
    {0, 2, "LocalDisplay", FlagText<&Session::LocalDisplay>, PutFlagText<&Session::LocalDisplay>,
     kBoth, kBoth},
    {2, 2, "PrinterOn", FlagText<&Session::PrinterOn>, PutFlagText<&Session::PrinterOn>, kBoth,
     kBoth},
    {4, 2, "PageBell", FlagText<&Session::PageBell>, PutFlagText<&Session::PageBell>, kBoth, kBoth},
    {6, 2, "CallerAlarm", FlagText<&Session::CallerAlarm>, PutFlagText<&Session::CallerAlarm>,
     kBoth, kBoth},
    {8, 1, "SysopFlag", TrimmedText<&Session::SysopFlag>, PutTextField<&Session::SysopFlag>, kBoth,
     kBoth},
    {9, 2, "ErrorCorrected", ReadErrorCorrected, nullptr, kBoth, kNone},
    {11, 1, "GraphicsText", ReadGraphics, PutTextField<&Session::GraphicsText>, kBoth, kBoth},
    {12, 1, "PcbSysChar12", RawText<&Session::PcbSysChar12>, PutTextField<&Session::PcbSysChar12>,
     kBoth, kBoth},
    {13, 5, "PortSpeed", TrimmedText<&Session::PortSpeed>, nullptr, kBoth, kNone},
    {18, 5, "BaudRate", ReadBaudRate, nullptr, kBoth, kNone},
    {23, 2, "UserRecord", Integer<&Session::UserRecord>, nullptr, kBoth, kNone},
    {25, 15, "FirstName", TrimmedText<&Session::FirstName>, nullptr, kBoth, kNone},
    {40, 12, "Password", TrimmedText<&Session::Password>, nullptr, kKind1, kNone},
    {52, 2, "LogonMinute", Integer<&Session::LogonMinute>, nullptr, kBoth, kNone},
    {54, 2, "MinutesUsed", Integer<&Session::MinutesUsed>, PutInteger<&Session::MinutesUsed>,
     kKind1, kBoth},
    {56, 5, "LogonTime", RawText<&Session::LogonTime>, nullptr, kBoth, kNone},
    {63, 2, "PcbSysWord63", Integer<&Session::PcbSysWord63>, PutInteger<&Session::PcbSysWord63>,
     kBoth, kBoth},
    {80, 4, "PcbSysText80", RawText<&Session::PcbSysText80>, PutPcbSysText80, kKind1, kKind1},
    {84, 25, "UserName", TrimmedText<&Session::UserName>, nullptr, kKind1, kNone},
    {109, 2, "EntryTimeLeft", Integer<&Session::EntryTimeLeft>, PutTimeLeft, kBoth, kBoth},
    {111, 1, "NodeNumber", Byte<&Session::NodeNumber>, nullptr, kBoth, kNone},
    {125, 1, "ComPort", ReadComPort, nullptr, kBoth, kNone},
};

// The last call "yymmdd" is kept as "mm-dd-yy" and turned back on the write.
void ReadLastCall(Session& s, std::string_view b) {
  std::string d = Trim(b);
  s.LastCallDate = Mid(d, 3, 2) + "-" + Mid(d, 5, 2) + "-" + Mid(d, 1, 2);
}
void PutLastCall(const FieldOut& o) {
  const std::string& d = o.s.LastCallDate;
  // A date that is not "mm-dd-yy" (a blank field read as "--") keeps the bytes as read rather
  // than writing a mangled date into the user file.
  if (d.size() != 8) return;
  // Mid counts from 1 and steps over the hyphens at places 3 and 6: "03-15-94" goes back as
  // "940315", filling the six bytes.
  PutText(o, Mid(d, 7, 2) + Mid(d, 1, 2) + Mid(d, 4, 2));
}
// USERS.SYS holds the level in two bytes but the user file in one, so a level of 300 from there
// makes PutByte throw when the user record is composed.
void PutSecurityByte(const FieldOut& o) { PutByte(o, o.s.SecurityLevel, "SecurityLevel"); }
void PutPageLengthByte(const FieldOut& o) { PutByte(o, o.s.PageLength, "PageLength"); }

// Each row read only for kind 1 has a counterpart in kUsersSysFields that fills the same session
// field for kind 2. The three dates have none, so they are read for both. All rows are written for
// both, so values from USERS.SYS reach the user file too.
constexpr RecordField kPcbUserFields[] = {
    {25, 24, "City", TrimmedText<&Session::City>, PutTextField<&Session::City>, kKind1, kBoth},
    {61, 13, "DataPhone", TrimmedText<&Session::DataPhone>, PutTextField<&Session::DataPhone>,
     kKind1, kBoth},
    {74, 13, "HomePhone", TrimmedText<&Session::HomePhone>, PutTextField<&Session::HomePhone>,
     kKind1, kBoth},
    {87, 6, "LastCallDate", ReadLastCall, PutLastCall, kBoth, kBoth},
    {98, 1, "ExpertFlag", RawText<&Session::ExpertFlag>, PutTextField<&Session::ExpertFlag>, kKind1,
     kBoth},
    {99, 1, "ProtocolLetter", RawText<&Session::ProtocolLetter>,
     PutTextField<&Session::ProtocolLetter>, kKind1, kBoth},
    {101, 6, "NewFilesDate", RawText<&Session::NewFilesDate>, PutTextField<&Session::NewFilesDate>,
     kBoth, kBoth},
    {107, 1, "SecurityLevel", Byte<&Session::SecurityLevel>, PutSecurityByte, kKind1, kBoth},
    {108, 2, "TimesOn", Integer<&Session::TimesOn>, PutInteger<&Session::TimesOn>, kKind1, kBoth},
    {110, 1, "PageLength", Byte<&Session::PageLength>, PutPageLengthByte, kKind1, kBoth},
    {111, 2, "Uploads", Integer<&Session::Uploads>, PutInteger<&Session::Uploads>, kKind1, kBoth},
    {113, 2, "Downloads", Integer<&Session::Downloads>, PutInteger<&Session::Downloads>, kKind1,
     kBoth},
    {123, 30, "UserComment", RawText<&Session::UserComment>, PutTextField<&Session::UserComment>,
     kKind1, kBoth},
    {185, 6, "ExpireDate", RawText<&Session::ExpireDate>, PutTextField<&Session::ExpireDate>, kBoth,
     kBoth},
};

void ReadExpertByte(Session& s, std::string_view b) { s.ExpertFlag = b[0] == 1 ? "Y" : "N"; }
void PutOne(const FieldOut& o) { o.bytes[0] = 1; }
// Hours, minutes and one blank fill the six bytes: "14:05:37" gives "14:05 ".
void PutLogonClock(const FieldOut& o) { PutText(o, Mid(o.timeText, 1, 5) + " "); }
void ReadLong154(Session& s, std::string_view b) { s.UsersSysLong154 = Int32At(b); }
void PutLong154(const FieldOut& o) { PutLittleEndian(o, o.s.UsersSysLong154); }
// The sum goes only into the record while the held minutes stay as read, so composing twice from
// one session does not add the extra minutes twice. With 40 held, 10 extra and an adjustment of
// -5, the field gets 45.
void PutMinutesToday(const FieldOut& o) {
  PutLittleEndian(
      o, static_cast<int16_t>(o.s.TimeAdjust + o.s.UsersSysMinutesToday + o.s.ExtraMinutes));
}
void PutExpireDay(const FieldOut& o) { PutLittleEndian(o, DayNumber(o.s.ExpireDate)); }
template <int32_t Session::*F>
void Long(Session& s, std::string_view b) {
  s.*F = Int32At(b);
}
template <int32_t Session::*F>
void PutLong(const FieldOut& o) {
  PutLittleEndian(o, o.s.*F);
}
void ReadByte236(Session& s, std::string_view b) { s.UsersSysByte236 = static_cast<uint8_t>(b[0]); }
void PutByte236(const FieldOut& o) { o.bytes[0] = static_cast<char>(o.s.UsersSysByte236); }
// The 32-bit fields at 250 and 254: their low half is kept, written back sign-extended.
template <int16_t Session::*F>
void LowHalf(Session& s, std::string_view b) {
  s.*F = Int16At(b);
}
template <int16_t Session::*F>
void PutSignExtended(const FieldOut& o) {
  // The int16_t widens with its sign, so all four bytes are replaced: -2 becomes FE FF FF FF.
  PutLittleEndian(o, o.s.*F);
}

constexpr uint8_t kRead = kKind2;
constexpr uint8_t kWrite = kKind2;

// Labels in parentheses mark bytes that are made at the write and fill no session field. A changed
// City or TimesOn reaches the user file but not this record, because those rows have no writer
// here.
constexpr RecordField kUsersSysFields[] = {
    {39, 1, "(the byte 1)", nullptr, PutOne, kNone, kWrite},
    {40, 26, "UserName", NulText<&Session::UserName>, nullptr, kRead, kNone},
    {66, 25, "City", NulText<&Session::City>, nullptr, kRead, kNone},
    {91, 13, "Password", NulText<&Session::Password>, nullptr, kRead, kNone},
    {104, 14, "DataPhone", TrimmedText<&Session::DataPhone>, nullptr, kRead, kNone},
    {118, 14, "HomePhone", TrimmedText<&Session::HomePhone>, nullptr, kRead, kNone},
    {134, 6, "(time of the write)", nullptr, PutLogonClock, kNone, kWrite},
    {140, 1, "ExpertFlag", ReadExpertByte, nullptr, kRead, kNone},
    {141, 1, "ProtocolLetter", RawText<&Session::ProtocolLetter>,
     PutTextField<&Session::ProtocolLetter>, kRead, kWrite},
    {145, 2, "SecurityLevel", Integer<&Session::SecurityLevel>, PutInteger<&Session::SecurityLevel>,
     kRead, kWrite},
    {147, 2, "TimesOn", Integer<&Session::TimesOn>, nullptr, kRead, kNone},
    {149, 1, "PageLength", Byte<&Session::PageLength>, PutPageLengthByte, kRead, kWrite},
    {150, 2, "Uploads", Integer<&Session::Uploads>, PutInteger<&Session::Uploads>, kRead, kWrite},
    {152, 2, "Downloads", Integer<&Session::Downloads>, PutInteger<&Session::Downloads>, kRead,
     kWrite},
    {154, 4, "UsersSysLong154", ReadLong154, PutLong154, kRead, kWrite},
    {158, 31, "UserComment", NulText<&Session::UserComment>, nullptr, kRead, kNone},
    {220, 2, "UsersSysMinutesToday", Integer<&Session::UsersSysMinutesToday>, PutMinutesToday,
     kRead, kWrite},
    {222, 2, "(day number of ExpireDate)", nullptr, PutExpireDay, kNone, kWrite},
    {226, 2, "UsersSysWord226", Integer<&Session::UsersSysWord226>,
     PutInteger<&Session::UsersSysWord226>, kRead, kWrite},
    {228, 4, "UsersSysLong228", Long<&Session::UsersSysLong228>, PutLong<&Session::UsersSysLong228>,
     kRead, kWrite},
    {232, 4, "UsersSysLong232", Long<&Session::UsersSysLong232>, PutLong<&Session::UsersSysLong232>,
     kRead, kWrite},
    {236, 1, "UsersSysByte236", ReadByte236, PutByte236, kRead, kWrite},
    {250, 4, "UsersSysWord250", LowHalf<&Session::UsersSysWord250>,
     PutSignExtended<&Session::UsersSysWord250>, kRead, kWrite},
    {254, 4, "UsersSysWord254", LowHalf<&Session::UsersSysWord254>,
     PutSignExtended<&Session::UsersSysWord254>, kRead, kWrite},
};

// The caller must have checked the record's length: readers such as Int16At index their bytes
// unchecked, and a row past the end would give them too few or make substr throw.
void ReadRecord(std::span<const RecordField> table, Session& s, uint8_t kind,
                std::string_view record) {
  for (const RecordField& f : table) {
    if ((f.readKinds & kind) && f.read) f.read(s, record.substr(f.offset, f.width));
  }
}

// `record` is a copy of the bytes as read, and each row overwrites just its own part. Bytes that
// no row names therefore survive, as do those of a writer that returns early, as PutLastCall can.
std::string WriteRecord(std::span<const RecordField> table, const Session& s, uint8_t kind,
                        std::string record, const std::string& timeText) {
  for (const RecordField& f : table) {
    if ((f.writeKinds & kind) && f.write)
      f.write(FieldOut{s, timeText, record.data() + f.offset, f.width});
  }
  return record;
}

// A session that holds no record has 0 bytes here, so composing fails at this check instead of
// letting the writers store past the end of an empty string.
void RequireLength(std::string_view record, size_t length, const char* what) {
  if (record.size() != length) {
    throw platform::RunTimeError(platform::kIllegalFunctionCall, 0,
                                 std::string("the held ") + what + " record is " +
                                     std::to_string(record.size()) + " bytes, not " +
                                     std::to_string(length));
  }
}

}  // namespace

// Record `number` (from 1) of a file of fixed records; error 63 when it is not there.
ReadResult<std::string> ReadFixedRecord(const std::string& dosPath, long number, size_t length,
                                        int location, const platform::Environment& env) {
  ReadResult<platform::File> file = OpenForReading(dosPath, location, env);
  if (!file.ok()) return file.error();
  // The number can come from UserRecord, a signed 16-bit value in PCBOARD.SYS, so 0 and negatives
  // are stopped before they make an offset in front of the file.
  if (number <= 0) {
    return BadFile(platform::kBadRecordNumber, location,
                   "record " + std::to_string(number) + " of " + dosPath);
  }
  std::string record(length, '\0');
  // Records lie end to end, so record 3 of length 400 starts at byte 800. A last record cut short
  // counts as missing.
  size_t n = file.value().ReadAt(record.data(), length,
                                 static_cast<off_t>((number - 1) * static_cast<long>(length)));
  if (n < length) {
    return BadFile(platform::kBadRecordNumber, location,
                   "record " + std::to_string(number) + " is past the end of " + dosPath);
  }
  return record;
}

void WriteFixedRecord(const std::string& dosPath, long number, std::string_view record,
                      int location, const platform::Environment& env) {
  if (number <= 0) {
    throw platform::RunTimeError(platform::kBadRecordNumber, location,
                                 "record " + std::to_string(number) + " of " + dosPath);
  }
  platform::File file = platform::File::Open(platform::ResolveDosPath(dosPath, env),
                                             platform::OpenMode::kReadWrite, location);
  // The position is worked out from the record's own size, so `record` must be a whole record: a
  // shorter one would land at the wrong place for each number above 1.
  file.WriteAllAt(record, static_cast<off_t>((number - 1) * static_cast<long>(record.size())));
  file.Sync();
  file.Close();
}

// With a count of 3 and "DAT", PCBOARD.SYS becomes PCBOARD.DAT in the same directory; a path
// shorter than `count` gives `with` alone.
std::string ReplaceEnd(const std::string& path, size_t count, std::string_view with) {
  return path.substr(0, path.size() >= count ? path.size() - count : 0) + std::string(with);
}

namespace {

// PCBOARD.DAT: PCBDAT of env when set and not empty, else beside the drop file. Line 29 names the
// user file; a file of fewer than 119 lines is "Input past end".
ReadResult<> ReadPcboardDat(Session& s, const std::string& besideDropFile,
                            const platform::Environment& env) {
  std::string path = platform::EnvironmentValue(env, "PCBDAT", besideDropFile);
  ReadResult<platform::File> file = OpenForReading(path, kPcboardDatLocation, env);
  if (!file.ok()) return file.error();
  ReadResult<std::string> read = ReadRest(file.value());
  if (!read.ok()) return read.error();
  const std::string& contents = read.value();
  if (CountDropLines(contents) < 119) {
    return BadFile(platform::kInputPastEnd, kPcboardDatLocation,
                   path + " has fewer than 119 lines");
  }
  // Kept in the session because WritePcbSysAndUser needs the same path when the caller's record
  // goes back.
  s.PcbUserFilePath = SplitDropLines(contents, 29, false)[29];
  return {};
}

}  // namespace

// Holds on to the whole record as well as its fields, because ComposePcbSysRecord starts from
// these bytes. The length is checked first, so a wrong one leaves the session untouched.
void ParsePcbSysRecord(Session& s, int kind, std::string_view record) {
  RequireLength(record, kPcbSysRecordLength, "PCBOARD.SYS");
  s.PcbSysRecord = std::string(record);
  ReadRecord(kPcbSysFields, s, MaskOf(kind), record);
}

void ParsePcbUserRecord(Session& s, int kind, std::string_view record) {
  RequireLength(record, kPcbUserRecordLength, "user file");
  s.PcbUserRecord = std::string(record);
  ReadRecord(kPcbUserFields, s, MaskOf(kind), record);
}

void ParseUsersSysRecord(Session& s, std::string_view record) {
  RequireLength(record, kUsersSysRecordLength, "USERS.SYS");
  s.UsersSysRecord = std::string(record);
  ReadRecord(kUsersSysFields, s, kKind2, record);
}

std::string ComposePcbSysRecord(const Session& s, int kind) {
  RequireLength(s.PcbSysRecord, kPcbSysRecordLength, "PCBOARD.SYS");
  return WriteRecord(kPcbSysFields, s, MaskOf(kind), s.PcbSysRecord, {});
}

// Passing kBoth instead of one kind works because each row here is written for both, so the result
// is the same for either.
std::string ComposePcbUserRecord(const Session& s) {
  RequireLength(s.PcbUserRecord, kPcbUserRecordLength, "user file");
  return WriteRecord(kPcbUserFields, s, kBoth, s.PcbUserRecord, {});
}

std::string ComposeUsersSysRecord(const Session& s, const std::string& timeText) {
  RequireLength(s.UsersSysRecord, kUsersSysRecordLength, "USERS.SYS");
  return WriteRecord(kUsersSysFields, s, kKind2, s.UsersSysRecord, timeText);
}

// Turns "yymmdd" into a day count in which 1 January 1900 is 1. The two-digit year is read as
// 19yy, so 00 means 1900.
uint16_t DayNumber(std::string_view yymmdd) {
  // Days before each month; leap years get no extra day.
  static constexpr int kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int64_t year = 1900 + NumberFromText(Mid(yymmdd, 1, 2));
  int64_t month = NumberFromText(Mid(yymmdd, 3, 2));
  int64_t day = NumberFromText(Mid(yymmdd, 5, 2));
  // Counts 365.25 days a year from 1900, in hundredths so that integers suffice; the division
  // drops the fraction. For "940315" that is (72830850 - 69397500) / 100 = 34333, plus 15 gives
  // 34348, and the 59 days before March make 34407.
  int64_t n = (year * 36525 - 69397500) / 100 + day;
  // Entry 0 is filler so that the month can be the index; a month outside 1 to 12 adds nothing
  // instead of reading outside the table.
  if (month >= 1 && month <= 12) n += kDaysBefore[month];
  return static_cast<uint16_t>(n);
}

// The order follows from what each step supplies: PCBOARD.SYS gives the speed and UserRecord,
// PCBOARD.DAT gives PcbUserFilePath, and the last read needs both the path and the number. An
// error stops the chain but leaves the fields set so far in the session.
ReadResult<> ReadAfterPcbSysRecord(Session& s, int kind, std::string_view record,
                                   const std::string& pcbSysPath,
                                   const std::string& pcboardDatBeside,
                                   const platform::Environment& env) {
  ParsePcbSysRecord(s, kind, record);
  if (s.BaudRate.empty()) {
    return ReadError{ReadFailure::kNoConnectSpeed, 0, 0, pcbSysPath + " gives no connect speed"};
  }
  if (ReadResult<> dat = ReadPcboardDat(s, pcboardDatBeside, env); !dat.ok()) return dat;
  ReadResult<std::string> user = ReadFixedRecord(s.PcbUserFilePath, s.UserRecord,
                                                 kPcbUserRecordLength, kPcbUserFileLocation, env);
  if (!user.ok()) return user.error();
  ParsePcbUserRecord(s, kind, user.value());
  return {};
}

// Both records arrive already composed. If the user file cannot be written, the throw leaves
// PCBOARD.SYS untouched; if PCBOARD.SYS then fails, the user file has already been changed.
void WritePcbSysAndUser(const Session& s, const std::string& pcbSysPath, std::string_view pcbSys,
                        std::string_view user, const platform::Environment& env) {
  WriteFixedRecord(s.PcbUserFilePath, s.UserRecord, user, kPcbUserFileWriteLocation, env);
  WriteFixedRecord(pcbSysPath, 1, pcbSys, WriteLocation(kPcboardSys), env);
}

}  // namespace kavrin::dropfiles
