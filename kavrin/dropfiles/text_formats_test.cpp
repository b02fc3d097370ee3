#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/get_sys.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/dropfiles/put_sys.h"
#include "kavrin/dropfiles/session_fields.h"
#include "kavrin/dropfiles/test_support.h"

namespace kavrin::dropfiles {
namespace {

using test::ExpectFields;
using test::Fields;
using test::Fixture;
using test::ScratchDrive;
using test::Slurp;
using test::Spit;

// The cases are filled by position, so a member added or moved here changes the meaning of each
// initializer below.
struct RoundTrip {
  const char* name;
  // A list, because USERINFO.DAT is read over the DOOR.SYS of its directory and needs both files
  // in place.
  std::vector<std::pair<const char*, const char*>> copies;  // fixture -> place on drive C:
  // Its letter case may differ from the name on the drive: "C:\WC\CALLINFO.BBS" has to find
  // wc/Callinfo.Bbs.
  const char* dosPath;                                      // as configuration line 1 gives it
  // Must equal what is selected from the path; it also picks the reader and decides whether a
  // write is expected.
  int16_t kind;
  // Handed to the reader as it is; GTUSER.BBS is the one case that fills it.
  ReadOptions options;
  // Only the fields named here are compared, so a field missing from the list can change without
  // failing the case.
  Fields fields;
  const char* written;   // the file written back, relative to the drive; nullptr: none
  // Where the format has a writer this is a ".written" fixture, since the written bytes may differ
  // from those read. Otherwise it is the fixture that was copied in, which shows that the file was
  // left as it was.
  const char* expected;  // its expected bytes (a fixture); for no writer, the file's own
};

// Each kind: one fixture that fills every field, read, checked, written back unchanged.
TEST(TextFormatsTest, EachKindReadsEveryFieldAndWritesBackTheDocumentedBytes) {
  const RoundTrip cases[] = {
      {"DOOR.SYS",
       {{"door_sys/DOOR.SYS", "bbs/door.sys"}},
       "c:\\bbs\\door.sys",
       kDoorSys,
       {},
       {{"ComPortText", "COM2:"},
        {"ComPort", "2"},
        {"BaudRate", "19200"},
        {"NodeNumber", "3"},
        {"PortSpeed", "38400"},
        {"LocalDisplay", "-1"},
        {"PrinterOn", "0"},
        {"PageBell", "-1"},
        {"CallerAlarm", "0"},
        {"UserName", "JOHN Q PUBLIC"},
        {"City", "SPRINGFIELD, IL"},
        {"HomePhone", "217-555-1212"},
        {"DataPhone", "217-555-1313"},
        {"Password", "SECRET"},
        {"SecurityLevel", "110"},
        {"TimesOn", "42"},
        {"LastCallDate", "12-31-93"},
        {"EntryTimeLeft", "30"},
        {"GraphicsText", "GR"},
        {"ColorEnabled", "-1"},
        {"PageLength", "24"},
        {"ExpertFlag", "Y"},
        {"ExpireDate", "12/31/99"},
        {"UserRecord", "17"},
        {"ProtocolLetter", "Z"},
        {"Uploads", "5"},
        {"Downloads", "12"},
        {"Alias", "JQP"},
        {"ErrorCorrected", "1"},
        {"NewFilesDate", "01/01/94"},
        {"LogonTime", "14:05"},
        {"LogonMinute", "845"},
        {"UserComment", "A fine caller"},
        {"DropFileType", "3"},
        {"FirstName", "JOHN"},
        {"LocalMode", "0"}},
       "bbs/door.sys",
       "door_sys/DOOR.SYS.written"},
      {"USERINFO.DAT over its DOOR.SYS",
       {{"userinfo_dat/DOOR.SYS", "bbs/DOOR.SYS"},
        {"userinfo_dat/USERINFO.DAT", "bbs/userinfo.dat"}},
       "C:\\BBS\\USERINFO.DAT",
       kUserinfoDat,
       {},
       {{"UserName", "JANE ROE"},
        {"BaudRate", "2400"},
        {"ErrorCorrected", "1"},
        {"LogonTime", "13:45"},
        {"LogonMinute", "825"},
        {"EntryTimeLeft", "55"},
        {"Alias", "JR"},
        {"ComPort", "2"},
        {"City", "SPRINGFIELD, IL"},
        {"SecurityLevel", "110"},
        {"DropFileType", "8"},
        {"DropFilePath", "C:\\BBS\\USERINFO.DAT"}},
       "bbs/userinfo.dat",
       "userinfo_dat/USERINFO.DAT.written"},
      {"CALLINFO.BBS",
       {{"callinfo_bbs/CALLINFO.BBS", "wc/Callinfo.Bbs"}},
       "C:\\WC\\CALLINFO.BBS",
       kCallinfoBbs,
       {},
       {{"UserName", "JOHN Q PUBLIC"},
        {"BaudRate", "9600"},
        {"City", "SPRINGFIELD"},
        {"SecurityLevel", "110"},
        {"EntryTimeLeft", "45"},
        {"GraphicsText", "COLOR"},
        {"ColorEnabled", "-1"},
        {"Password", "SECRET"},
        {"UserRecord", "17"},
        {"MinutesUsed", "12"},
        {"LogonTime", "14:05"},
        {"LogonMinute", "845"},
        {"HomePhone", "217-555-1212"},
        {"LastCallDate", "04-15-93"},
        {"ExpertFlag", "Y"},
        {"ProtocolLetter", "Z"},
        {"NewFilesDate", "01/01/94"},
        {"TimesOn", "42"},
        {"PageLength", "24"},
        {"Uploads", "5"},
        {"Downloads", "12"},
        {"ComPortText", "COM2"},
        {"ComPort", "2"},
        {"PortSpeed", "38400"},
        {"ErrorCorrected", "-1"},
        {"NodeNumber", "3"},
        {"LocalDisplay", "-1"},
        {"DropFileType", "4"}},
       "wc/Callinfo.Bbs",
       "callinfo_bbs/CALLINFO.BBS.written"},
      {"CHAIN.TXT of 30 lines",
       {{"chain_txt/CHAIN.TXT", "wwiv/chain.txt"}},
       "C:\\WWIV\\CHAIN.TXT",
       kChainTxt,
       {},
       {{"UserRecord", "17"},
        {"Alias", "JQP"},
        {"UserName", "JOHN Q PUBLIC"},
        {"LastCallDate", "12/31/93"},
        {"PageLength", "24"},
        {"SecurityLevel", "110"},
        {"ColorEnabled", "-1"},
        {"EntryTimeLeft", "59"},
        {"BaudRate", "19200"},
        {"ComPort", "2"},
        {"DropBbsName", "FINE BBS"},
        {"MinutesUsed", "12"},
        {"Uploads", "5"},
        {"Downloads", "12"},
        {"LocalDisplay", "-1"},
        {"NodeNumber", "1"},
        {"DropFileType", "5"}},
       "wwiv/chain.txt",
       "chain_txt/CHAIN.TXT"},
      {"DOOR32.SYS, found case-blind",
       {{"door32_sys/DOOR32.SYS", "mystic/temp1/door32.sys"}},
       "c:\\mystic\\temp1\\door32.sys",
       kDoor32Sys,
       {},
       {{"CommType", "2"},
        {"CommHandle", "7"},
        {"BaudRate", "38400"},
        {"DropBbsName", "Mystic BBS v1.12 A48"},
        {"UserRecord", "17"},
        {"UserName", "John Q Public"},
        {"FirstName", "John"},
        {"Alias", "JQP"},
        {"SecurityLevel", "110"},
        {"EntryTimeLeft", "45"},
        {"GraphicsText", "1"},
        {"ColorEnabled", "-1"},
        {"NodeNumber", "3"},
        {"LocalDisplay", "-1"},
        {"LogonTime", "10:57"},
        {"LogonMinute", "657"},
        {"LocalMode", "0"},
        {"DropFileType", "11"}},
       "mystic/temp1/door32.sys",
       "door32_sys/DOOR32.SYS"},
      {"DORINFO3.DEF",
       {{"dorinfo_def/DORINFO3.DEF", "ra/Dorinfo3.Def"}},
       "C:\\RA\\DORINFO3.DEF",
       kDorinfoDef,
       {},
       {{"DropBbsName", "FINE BBS"},  {"ComPortText", "COM2"},     {"ComPort", "2"},
        {"BaudRate", "2400"},         {"FirstName", "JOHN"},       {"LastName", "PUBLIC"},
        {"UserName", "JOHN PUBLIC"},  {"City", "SPRINGFIELD, IL"}, {"GraphicsText", "1"},
        {"ColorEnabled", "-1"},       {"SecurityLevel", "110"},    {"EntryTimeLeft", "45"},
        {"NodeNumber", "3"},          {"LocalDisplay", "-1"},      {"PortSpeed", "2400"},
        {"LogonTime", "10:57"},       {"LogonMinute", "657"},      {"TimesOn", "1"},
        {"LastCallDate", "01-01-80"}, {"DropFileType", "6"}},
       "ra/Dorinfo3.Def",
       "dorinfo_def/DORINFO3.DEF.written"},
      {"SFDOORS.DAT",
       {{"sfdoors_dat/SFDOORS.DAT", "sf/sfdoors.dat"}},
       "C:\\SF\\SFDOORS.DAT",
       kSfdoorsDat,
       {},
       {{"UserRecord", "17"},
        {"UserName", "JOHN Q PUBLIC"},
        {"Password", "SECRET"},
        {"FirstName", "JOHN"},
        {"BaudRate", "2400"},
        {"ComPort", "2"},
        {"EntryTimeLeft", "45"},
        {"AnsiEnabled", "-1"},
        {"ColorEnabled", "-1"},
        {"SecurityLevel", "110"},
        {"Uploads", "5"},
        {"Downloads", "12"},
        {"LogonTime", "14:1"},
        {"LogonMinute", "657"},
        {"ErrorCorrected", "1"},
        {"NodeNumber", "3"},
        {"HomePhone", "217-555-1212"},
        {"City", "SPRINGFIELD"},
        {"LastCallDate", "12-21-93"},
        {"TimesOn", "1"},
        {"LocalDisplay", "-1"},
        {"DropFileType", "7"}},
       "sf/sfdoors.dat",
       "sfdoors_dat/SFDOORS.DAT.written"},
      {"TRIBBS.SYS of 19 lines",
       {{"tribbs_sys/TRIBBS.SYS", "tri/tribbs.sys"}},
       "C:\\TRI\\TRIBBS.SYS",
       kTribbsSys,
       {},
       {{"UserRecord", "17"},          {"UserName", "JOHN Q PUBLIC "},
        {"FirstName", "JOHN"},         {"Password", "SECRET"},
        {"SecurityLevel", "110"},      {"ExpertFlag", "Y"},
        {"AnsiEnabled", "-1"},         {"EntryTimeLeft", "45"},
        {"HomePhone", "217-555-1212"}, {"City", "SPRINGFIELD  "},
        {"NodeNumber", "3"},           {"ComPort", "2"},
        {"BaudRate", "19200"},         {"PortSpeed", "38400"},
        {"ErrorCorrected", "-1"},      {"DropBbsName", "FINE BBS"},
        {"SysopName", "JOE SYSOP"},    {"LocalDisplay", "-1"},
        {"LogonTime", "10:57"},        {"TimesOn", "1"},
        {"LastCallDate", "01-01-80"},  {"DropFileType", "10"}},
       "tri/tribbs.sys",
       "tribbs_sys/TRIBBS.SYS.written"},
      {"GTUSER.BBS",
       {{"gtuser_bbs/GTUSER.BBS", "gt/gtuser.bbs"}},
       "C:\\GT\\GTUSER.BBS",
       kGtuserBbs,
       {std::string("3"), std::string("0")},
       {{"SecurityLevel", "52"},
        {"FirstName", "JOHN"},
        {"LastName", "PUBLIC"},
        {"UserName", "JOHN PUBLIC"},
        {"PortSpeed", "19200"},
        {"BaudRate", "2400"},
        {"ColorEnabled", "-1"},
        {"LastCallDate", "12-20-93"},
        {"LogonTime", "10:47"},
        {"LogonMinute", "647"},
        {"EntryTimeLeft", "35"},
        {"LocalDisplay", "-1"},
        {"ComPort", "3"},
        {"NodeNumber", "1"},
        {"DropFileType", "9"}},
       "gt/gtuser.bbs",
       "gtuser_bbs/GTUSER.BBS"},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDrive drive;
    for (const auto& [from, to] : c.copies) drive.Copy(from, to);
    auto clock = test::FixtureClock();
    Session s;
    s.DropFilePath = PrepareDropFilePath(c.dosPath, drive.env());
    ASSERT_EQ(SelectDropFile(s.DropFilePath), c.kind);
    ASSERT_TRUE(ReadDropFile(c.kind, s, clock, drive.env(), c.options).ok());
    CompleteAfterReader(s);
    ExpectFields(s, c.fields);

    s.TimeLeft = s.EntryTimeLeft;  // the caller leaves the door at once
    dropfiles::WriteResult result = dropfiles::WriteDropFile(s, clock, drive.env());
    const bool writes = FormatOf(c.kind)->write != nullptr;
    EXPECT_EQ(result,
              writes ? dropfiles::WriteResult::kWritten : dropfiles::WriteResult::kNothingToWrite);
    EXPECT_EQ(Slurp(drive.dir() / c.written), Slurp(Fixture(c.expected)));
  }
}

// A default session, which no reader has filled, must give a result of its own, distinct from
// kNothingToWrite for a kind that was read but has no writer.
TEST(TextFormatsTest, NoDropFileReadIsTheWritersErrorCase) {
  auto clock = test::FixtureClock();
  EXPECT_EQ(dropfiles::WriteDropFile(Session{}, clock, platform::Environment()),
            dropfiles::WriteResult::kNoDropFileRead);
}

// The failure and the number are the same for each path, while the location depends on the reader.
// DOOR.SYS and USERINFO.DAT share 30 because the USERINFO.DAT reader first reads DOOR.SYS in the
// same directory and returns that error unchanged.
TEST(TextFormatsTest, MissingFilesCarryTheirReadersLocation) {
  struct Case {
    const char* path;
    int location;
  } cases[] = {
      {"C:\\X\\DOOR.SYS", 30},   {"C:\\X\\USERINFO.DAT", 30}, {"C:\\X\\CALLINFO.BBS", 20},
      {"C:\\X\\CHAIN.TXT", 130}, {"C:\\X\\DORINFO1.DEF", 40}, {"C:\\X\\SFDOORS.DAT", 120},
      {"C:\\X\\GTUSER.BBS", 45}, {"C:\\X\\TRIBBS.SYS", 73},   {"C:\\X\\PCBOARD.SYS", 50},
      {"C:\\X\\DOOR32.SYS", 32},
  };
  // One drive serves the whole loop, since the cases create nothing on it and each path stays
  // missing.
  ScratchDrive drive;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto clock = test::FixtureClock();
    Session s;
    s.DropFilePath = c.path;
    // The kind comes from the path itself, so a name that is not recognized would show up here as
    // a wrong error.
    ReadResult<> read = ReadDropFile(SelectDropFile(c.path), s, clock, drive.env());
    // Has to be an ASSERT, as the checks below use the error, which a successful read does not
    // have.
    ASSERT_FALSE(read.ok()) << "read a missing file";
    EXPECT_EQ(read.error().failure, ReadFailure::kMissing);
    EXPECT_EQ(read.error().number, 53);
    EXPECT_EQ(read.error().location, c.location);
  }
  // USERINFO.DAT whose DOOR.SYS is there but not itself.
  Spit(drive.dir() / "x" / "DOOR.SYS", "COM1\r\n2400\r\n");
  Session s;
  s.DropFilePath = "C:\\X\\USERINFO.DAT";
  auto clock = test::FixtureClock();
  // With DOOR.SYS present the first read succeeds, and the reader gets as far as USERINFO.DAT
  // itself.
  ReadResult<> read = ReadDropFile(kUserinfoDat, s, clock, drive.env());
  ASSERT_FALSE(read.ok()) << "read a missing USERINFO.DAT";
  EXPECT_EQ(read.error().failure, ReadFailure::kMissing);
  // 75 is the location of USERINFO.DAT's own read, against the 30 reported above when its DOOR.SYS
  // was missing.
  EXPECT_EQ(read.error().location, 75);
  // The reader points DropFilePath at DOOR.SYS for a while: the last 12 characters of
  // "C:\X\USERINFO.DAT" are replaced, giving "C:\X\DOOR.SYS". The original path must be back in
  // the session even though the read failed.
  EXPECT_EQ(s.DropFilePath, "C:\\X\\USERINFO.DAT");
}

}  // namespace
}  // namespace kavrin::dropfiles
