/*
 * Gives access to session fields by name: one table pairs each name with a function that turns the
 * field into text and, but for one row, a function that overwrites it with a marker value.
 * SessionFields hands out the table, PoisonSession runs the overwriting functions and
 * SessionFieldText looks up one name. Poisoning has to come before a reader runs: a field that
 * still shows the marker afterwards was left alone by it. The three held records go through
 * RecordText, which covers the password. A new session field takes part only once it has a row
 * here.
 */
#include "kavrin/dropfiles/session_fields.h"

#include <cstdio>

namespace kavrin::dropfiles {

namespace {

// The byte 1 in front keeps this apart from a field that really holds the word. The escape ends
// before the u, which is no hexadecimal digit, so the text is six bytes; a word starting with a
// digit or a to f would be drawn into the escape. In a held record it shows as 01756e736574.
constexpr const char* kPoisonText = "\x01unset";

// The caller's password inside a held record: shown as "**" per byte, like the Password field.
struct SecretBytes {
  // Counted from 0, as RecordText counts the bytes of a record.
  size_t offset;
  // Number of bytes covered, so the last one is offset + width - 1: 40 and 12 cover bytes 40 to
  // 51, and byte 52 shows again.
  size_t width;
};
// These ranges must follow the record layouts: if a layout moves and its range does not, password
// bytes come out as readable hexadecimal. In the text of this record the covered part is
// characters 80 to 103, counted from 0, since a byte takes two.
constexpr SecretBytes kPcbSysPassword{40, 12};
// The PCBoard user record keeps the password between the city (25, 24) and the data phone (61).
constexpr SecretBytes kPcbUserPassword{49, 12};
constexpr SecretBytes kUsersSysPassword{91, 13};

// A held record as hexadecimal bytes, so that every byte shows but the password's.
std::string RecordText(const std::string& record, SecretBytes secret) {
  // Grows by two characters per byte, covered or not, so byte i stands at characters 2i and 2i + 1
  // and a difference between two texts leads straight to its byte: character 126 belongs to byte
  // 63.
  std::string text;
  char hex[4];
  // The record's own size bounds the loop, so a short or empty record is shown as far as it goes:
  // 45 bytes with the range at 40 give 80 digits and then five pairs of stars.
  for (size_t i = 0; i < record.size(); ++i) {
    if (i >= secret.offset && i < secret.offset + secret.width) {
      // The cover does not depend on the byte, so the password's length does not show either. Two
      // records that differ only here give equal text, so comparing texts cannot find a wrong
      // password in them.
      text += "**";
      continue;
    }
    // The cast matters where char is signed: byte E1 would widen to a negative int and print as
    // ffffffe1, which the buffer cuts to fff. As unsigned char it prints as e1. The 02 keeps the
    // leading zero, so byte 7 is 07 and the two-character step holds.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(record[i]));
    text += hex;
  }
  return text;
}

// clang-format off
constexpr SessionField kFields[] = {
    {"DoorName", [](const Session& s) { return s.DoorName; }, false,
     [](Session& s) { s.DoorName = kPoisonText; }},
    {"DoorVersion", [](const Session& s) { return s.DoorVersion; }, false,
     [](Session& s) { s.DoorVersion = kPoisonText; }},
    {"StatusLineOff", [](const Session& s) { return std::to_string(s.StatusLineOff); }, false,
     [](Session& s) { s.StatusLineOff = 12345; }},
    {"DropFilePath", [](const Session& s) { return s.DropFilePath; }, false, nullptr},
    {"BbsName", [](const Session& s) { return s.BbsName; }, false,
     [](Session& s) { s.BbsName = kPoisonText; }},
    {"SysopFirstName", [](const Session& s) { return s.SysopFirstName; }, false,
     [](Session& s) { s.SysopFirstName = kPoisonText; }},
    {"SysopLastName", [](const Session& s) { return s.SysopLastName; }, false,
     [](Session& s) { s.SysopLastName = kPoisonText; }},
    {"SysopName", [](const Session& s) { return s.SysopName; }, false,
     [](Session& s) { s.SysopName = kPoisonText; }},
    {"UseFossil", [](const Session& s) { return std::to_string(s.UseFossil); }, false,
     [](Session& s) { s.UseFossil = 12345; }},
    {"ComIrq", [](const Session& s) { return std::to_string(s.ComIrq); }, false,
     [](Session& s) { s.ComIrq = 12345; }},
    {"FossilStatus", [](const Session& s) { return std::to_string(s.FossilStatus); }, false,
     [](Session& s) { s.FossilStatus = 12345; }},
    {"CrLf", [](const Session& s) { return s.CrLf; }, false,
     [](Session& s) { s.CrLf = kPoisonText; }},
    {"UserName", [](const Session& s) { return s.UserName; }, false,
     [](Session& s) { s.UserName = kPoisonText; }},
    {"FirstName", [](const Session& s) { return s.FirstName; }, false,
     [](Session& s) { s.FirstName = kPoisonText; }},
    {"LastName", [](const Session& s) { return s.LastName; }, false,
     [](Session& s) { s.LastName = kPoisonText; }},
    {"Alias", [](const Session& s) { return s.Alias; }, false,
     [](Session& s) { s.Alias = kPoisonText; }},
    {"City", [](const Session& s) { return s.City; }, false,
     [](Session& s) { s.City = kPoisonText; }},
    {"HomePhone", [](const Session& s) { return s.HomePhone; }, false,
     [](Session& s) { s.HomePhone = kPoisonText; }},
    {"DataPhone", [](const Session& s) { return s.DataPhone; }, false,
     [](Session& s) { s.DataPhone = kPoisonText; }},
    {"Password", [](const Session& s) { return s.Password; }, true,
     [](Session& s) { s.Password = kPoisonText; }},
    {"UserRecord", [](const Session& s) { return std::to_string(s.UserRecord); }, false,
     [](Session& s) { s.UserRecord = 12345; }},
    {"SecurityLevel", [](const Session& s) { return std::to_string(s.SecurityLevel); }, false,
     [](Session& s) { s.SecurityLevel = 12345; }},
    {"TimesOn", [](const Session& s) { return std::to_string(s.TimesOn); }, false,
     [](Session& s) { s.TimesOn = 12345; }},
    {"Uploads", [](const Session& s) { return std::to_string(s.Uploads); }, false,
     [](Session& s) { s.Uploads = 12345; }},
    {"Downloads", [](const Session& s) { return std::to_string(s.Downloads); }, false,
     [](Session& s) { s.Downloads = 12345; }},
    {"PageLength", [](const Session& s) { return std::to_string(s.PageLength); }, false,
     [](Session& s) { s.PageLength = 12345; }},
    {"ExpertFlag", [](const Session& s) { return s.ExpertFlag; }, false,
     [](Session& s) { s.ExpertFlag = kPoisonText; }},
    {"ProtocolLetter", [](const Session& s) { return s.ProtocolLetter; }, false,
     [](Session& s) { s.ProtocolLetter = kPoisonText; }},
    {"NewFilesDate", [](const Session& s) { return s.NewFilesDate; }, false,
     [](Session& s) { s.NewFilesDate = kPoisonText; }},
    {"ExpireDate", [](const Session& s) { return s.ExpireDate; }, false,
     [](Session& s) { s.ExpireDate = kPoisonText; }},
    {"UserComment", [](const Session& s) { return s.UserComment; }, false,
     [](Session& s) { s.UserComment = kPoisonText; }},
    {"LastCallDate", [](const Session& s) { return s.LastCallDate; }, false,
     [](Session& s) { s.LastCallDate = kPoisonText; }},
    {"BaudRate", [](const Session& s) { return s.BaudRate; }, false,
     [](Session& s) { s.BaudRate = kPoisonText; }},
    {"PortSpeed", [](const Session& s) { return s.PortSpeed; }, false,
     [](Session& s) { s.PortSpeed = kPoisonText; }},
    {"ComPort", [](const Session& s) { return std::to_string(s.ComPort); }, false,
     [](Session& s) { s.ComPort = 12345; }},
    {"ComPortText", [](const Session& s) { return s.ComPortText; }, false,
     [](Session& s) { s.ComPortText = kPoisonText; }},
    {"CommType", [](const Session& s) { return std::to_string(s.CommType); }, false,
     [](Session& s) { s.CommType = 12345; }},
    {"CommHandle", [](const Session& s) { return std::to_string(s.CommHandle); }, false,
     [](Session& s) { s.CommHandle = 12345; }},
    {"LocalMode", [](const Session& s) { return std::to_string(s.LocalMode); }, false,
     [](Session& s) { s.LocalMode = 12345; }},
    {"ErrorCorrected", [](const Session& s) { return std::to_string(s.ErrorCorrected); }, false,
     [](Session& s) { s.ErrorCorrected = 12345; }},
    {"NodeNumber", [](const Session& s) { return std::to_string(s.NodeNumber); }, false,
     [](Session& s) { s.NodeNumber = 12345; }},
    {"DropBbsName", [](const Session& s) { return s.DropBbsName; }, false,
     [](Session& s) { s.DropBbsName = kPoisonText; }},
    {"AnsiEnabled", [](const Session& s) { return std::to_string(s.AnsiEnabled); }, false,
     [](Session& s) { s.AnsiEnabled = 12345; }},
    {"ColorEnabled", [](const Session& s) { return std::to_string(s.ColorEnabled); }, false,
     [](Session& s) { s.ColorEnabled = 12345; }},
    {"GraphicsText", [](const Session& s) { return s.GraphicsText; }, false,
     [](Session& s) { s.GraphicsText = kPoisonText; }},
    {"LocalDisplay", [](const Session& s) { return std::to_string(s.LocalDisplay); }, false,
     [](Session& s) { s.LocalDisplay = 12345; }},
    {"PrinterOn", [](const Session& s) { return std::to_string(s.PrinterOn); }, false,
     [](Session& s) { s.PrinterOn = 12345; }},
    {"PageBell", [](const Session& s) { return std::to_string(s.PageBell); }, false,
     [](Session& s) { s.PageBell = 12345; }},
    {"CallerAlarm", [](const Session& s) { return std::to_string(s.CallerAlarm); }, false,
     [](Session& s) { s.CallerAlarm = 12345; }},
    {"SysopFlag", [](const Session& s) { return s.SysopFlag; }, false,
     [](Session& s) { s.SysopFlag = kPoisonText; }},
    {"LogonTime", [](const Session& s) { return s.LogonTime; }, false,
     [](Session& s) { s.LogonTime = kPoisonText; }},
    {"LogonMinute", [](const Session& s) { return std::to_string(s.LogonMinute); }, false,
     [](Session& s) { s.LogonMinute = 12345; }},
    {"EntryTimeLeft", [](const Session& s) { return std::to_string(s.EntryTimeLeft); }, false,
     [](Session& s) { s.EntryTimeLeft = 12345; }},
    {"DoorStartMinute", [](const Session& s) { return std::to_string(s.DoorStartMinute); }, false,
     [](Session& s) { s.DoorStartMinute = 12345; }},
    {"TimeAdjust", [](const Session& s) { return std::to_string(s.TimeAdjust); }, false,
     [](Session& s) { s.TimeAdjust = 12345; }},
    {"ExtraMinutes", [](const Session& s) { return std::to_string(s.ExtraMinutes); }, false,
     [](Session& s) { s.ExtraMinutes = 12345; }},
    {"NowMinute", [](const Session& s) { return std::to_string(s.NowMinute); }, false,
     [](Session& s) { s.NowMinute = 12345; }},
    {"MinutesInDoor", [](const Session& s) { return std::to_string(s.MinutesInDoor); }, false,
     [](Session& s) { s.MinutesInDoor = 12345; }},
    {"MinutesUsed", [](const Session& s) { return std::to_string(s.MinutesUsed); }, false,
     [](Session& s) { s.MinutesUsed = 12345; }},
    {"TimeLeft", [](const Session& s) { return std::to_string(s.TimeLeft); }, false,
     [](Session& s) { s.TimeLeft = 12345; }},
    {"LastKeyTime", [](const Session& s) { return std::to_string(s.LastKeyTime); }, false,
     [](Session& s) { s.LastKeyTime = 12345; }},
    {"DropFileType", [](const Session& s) { return std::to_string(s.DropFileType); }, false,
     [](Session& s) { s.DropFileType = 12345; }},
    {"CursorRow", [](const Session& s) { return std::to_string(s.CursorRow); }, false,
     [](Session& s) { s.CursorRow = 12345; }},
    {"CursorCol", [](const Session& s) { return std::to_string(s.CursorCol); }, false,
     [](Session& s) { s.CursorCol = 12345; }},
    {"LastInput", [](const Session& s) { return s.LastInput; }, false,
     [](Session& s) { s.LastInput = kPoisonText; }},
    {"LiteralText", [](const Session& s) { return std::to_string(s.LiteralText); }, false,
     [](Session& s) { s.LiteralText = 12345; }},
    {"SkipInputNewLine", [](const Session& s) { return std::to_string(s.SkipInputNewLine); }, false,
     [](Session& s) { s.SkipInputNewLine = 12345; }},
    {"InChat", [](const Session& s) { return std::to_string(s.InChat); }, false,
     [](Session& s) { s.InChat = 12345; }},
    {"ChatStartMinute", [](const Session& s) { return std::to_string(s.ChatStartMinute); }, false,
     [](Session& s) { s.ChatStartMinute = 12345; }},
    {"KeyHelpShown", [](const Session& s) { return std::to_string(s.KeyHelpShown); }, false,
     [](Session& s) { s.KeyHelpShown = 12345; }},
    {"PcbSysRecord",
     [](const Session& s) { return RecordText(s.PcbSysRecord, kPcbSysPassword); },
     false,
     [](Session& s) { s.PcbSysRecord = kPoisonText; }},
    {"PcbUserRecord",
     [](const Session& s) { return RecordText(s.PcbUserRecord, kPcbUserPassword); },
     false,
     [](Session& s) { s.PcbUserRecord = kPoisonText; }},
    {"UsersSysRecord",
     [](const Session& s) { return RecordText(s.UsersSysRecord, kUsersSysPassword); },
     false,
     [](Session& s) { s.UsersSysRecord = kPoisonText; }},
    {"PcbUserFilePath", [](const Session& s) { return s.PcbUserFilePath; }, false,
     [](Session& s) { s.PcbUserFilePath = kPoisonText; }},
    {"PcbSysChar12", [](const Session& s) { return s.PcbSysChar12; }, false,
     [](Session& s) { s.PcbSysChar12 = kPoisonText; }},
    {"PcbSysWord63", [](const Session& s) { return std::to_string(s.PcbSysWord63); }, false,
     [](Session& s) { s.PcbSysWord63 = 12345; }},
    {"PcbSysText80", [](const Session& s) { return s.PcbSysText80; }, false,
     [](Session& s) { s.PcbSysText80 = kPoisonText; }},
    {"UsersSysMinutesToday",
     [](const Session& s) { return std::to_string(s.UsersSysMinutesToday); }, false,
     [](Session& s) { s.UsersSysMinutesToday = 12345; }},
    {"UsersSysLong154", [](const Session& s) { return std::to_string(s.UsersSysLong154); }, false,
     [](Session& s) { s.UsersSysLong154 = 12345; }},
    {"UsersSysWord226", [](const Session& s) { return std::to_string(s.UsersSysWord226); }, false,
     [](Session& s) { s.UsersSysWord226 = 12345; }},
    {"UsersSysLong228", [](const Session& s) { return std::to_string(s.UsersSysLong228); }, false,
     [](Session& s) { s.UsersSysLong228 = 12345; }},
    {"UsersSysLong232", [](const Session& s) { return std::to_string(s.UsersSysLong232); }, false,
     [](Session& s) { s.UsersSysLong232 = 12345; }},
    {"UsersSysByte236", [](const Session& s) { return std::to_string(s.UsersSysByte236); }, false,
     [](Session& s) { s.UsersSysByte236 = 123; }},
    {"UsersSysWord250", [](const Session& s) { return std::to_string(s.UsersSysWord250); }, false,
     [](Session& s) { s.UsersSysWord250 = 12345; }},
    {"UsersSysWord254", [](const Session& s) { return std::to_string(s.UsersSysWord254); }, false,
     [](Session& s) { s.UsersSysWord254 = 12345; }},
    {"DropFileLinesRead", [](const Session& s) { return std::to_string(s.DropFileLinesRead); },
     false, [](Session& s) { s.DropFileLinesRead = 12345; }},
};
// clang-format on

}  // namespace

// A view of the table, not a copy: it stays valid as long as the program runs and nobody frees it.
// The tests check the line tables' field names against these names, so renaming a row means
// changing those tables with it; "carried" is the one name they may use without a row.
std::span<const SessionField> SessionFields() { return kFields; }

// Call this before ReadDropFile, not between its steps: it overwrites ComPort and NodeNumber,
// which ReadDropFile may set ahead of the reader. DropFileType becomes 12345, which matches no
// kind until a reader sets it. CarriedLines has no row, so it keeps what it held.
void PoisonSession(Session& s) {
  // Text fields get kPoisonText and numbers 12345, which fits a signed 16-bit field and is neither
  // the 0 nor the -1 of a flag. UsersSysByte236 gets 123 instead, since 12345 needs more than
  // eight bits.
  for (const SessionField& f : kFields) {
    // DropFilePath is the one row without a poison function: a reader opens the file it names, so
    // it must survive. Without this test a null pointer would be called.
    if (f.poison) f.poison(s);
  }
}

// The text is what the row's function makes of the field: a number in decimal, a held record in
// covered hexadecimal. A poisoned ComPort gives 12345. The result is a string of its own and does
// not follow later changes of the session.
std::string SessionFieldText(const Session& s, std::string_view name) {
  for (const SessionField& f : kFields) {
    // Compares whole names and minds case: ComPort does not find ComPortText, and comport finds
    // nothing. Were a name in the table twice, the first row would answer.
    if (name == f.name) return f.text(s);
  }
  // An unknown name gives empty text, the same as a text field that is empty, so a misspelt name
  // raises no error. A caller that must tell the two apart looks for the name in SessionFields()
  // first.
  return {};
}

}  // namespace kavrin::dropfiles
