#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/get_sys.h"
#include "kavrin/dropfiles/session_fields.h"
#include "kavrin/dropfiles/test_support.h"
#include "kavrin/dropfiles/put_sys.h"

namespace kavrin::dropfiles {
namespace {

using test::Fixture;
using test::ScratchDrive;
using test::Slurp;
using test::Spit;
using Fields = std::vector<std::pair<const char*, std::string>>;

std::string CrLf(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* line : lines) out += std::string(line) + "\r\n";
  return out;
}

void ExpectFields(const Session& s, const Fields& fields) {
  for (const auto& [name, value] : fields) {
    EXPECT_EQ(SessionFieldText(s, name), value) << "field " << name;
  }
}

struct RoundTrip {
  const char* name;
  std::vector<std::pair<const char*, const char*>> copies;  // fixture -> place on drive C:
  const char* dosPath;                                      // as configuration line 1 gives it
  int16_t kind;
  ReadOptions options;
  Fields fields;
  const char* written;   // the file written back, relative to the drive; nullptr: none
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
    s.DropFilePath = PrepareDropFilePath(c.dosPath);
    ASSERT_EQ(SelectDropFile(s.DropFilePath), c.kind);
    ASSERT_TRUE(ReadDropFile(c.kind, s, clock, c.options).ok());
    CompleteAfterReader(s);
    ExpectFields(s, c.fields);

    s.TimeLeft = s.EntryTimeLeft;  // the caller leaves the door at once
    dropfiles::WriteResult result = dropfiles::WriteDropFile(s, clock);
    bool writes = c.kind != kChainTxt && c.kind != kGtuserBbs;
    EXPECT_EQ(result,
              writes ? dropfiles::WriteResult::kWritten : dropfiles::WriteResult::kNothingToWrite);
    EXPECT_EQ(Slurp(drive.dir() / c.written), Slurp(Fixture(c.expected)));
  }
}

TEST(TextFormatsTest, NoDropFileReadIsTheWritersErrorCase) {
  auto clock = test::FixtureClock();
  EXPECT_EQ(dropfiles::WriteDropFile(Session{}, clock), dropfiles::WriteResult::kNoDropFileRead);
}

TEST(TextFormatsTest, MissingFilesCarryTheirReadersLocation) {
  struct Case {
    const char* path;
    int location;
  } cases[] = {
      {"C:\\X\\DOOR.SYS", 30},   {"C:\\X\\USERINFO.DAT", 30}, {"C:\\X\\CALLINFO.BBS", 20},
      {"C:\\X\\CHAIN.TXT", 130}, {"C:\\X\\DORINFO1.DEF", 40}, {"C:\\X\\SFDOORS.DAT", 120},
      {"C:\\X\\GTUSER.BBS", 45}, {"C:\\X\\TRIBBS.SYS", 73},   {"C:\\X\\PCBOARD.SYS", 50},
  };
  ScratchDrive drive;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto clock = test::FixtureClock();
    Session s;
    s.DropFilePath = c.path;
    ReadResult<> read = ReadDropFile(SelectDropFile(c.path), s, clock);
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
  ReadResult<> read = ReadDropFile(kUserinfoDat, s, clock);
  ASSERT_FALSE(read.ok()) << "read a missing USERINFO.DAT";
  EXPECT_EQ(read.error().failure, ReadFailure::kMissing);
  EXPECT_EQ(read.error().location, 75);
  EXPECT_EQ(s.DropFilePath, "C:\\X\\USERINFO.DAT");
}

// --- DOOR.SYS and USERINFO.DAT ------------------------------------------------------------------

Session DoorSys(const std::string& contents) {
  auto clock = test::FixtureClock();
  Session s;
  ParseDoorSys(s, clock, contents);
  return s;
}

std::string DoorSysLines(int count, std::map<int, std::string> lines = {}) {
  std::string out;
  for (int n = 1; n <= count; ++n)
    out += (lines.count(n) ? lines[n] : "L" + std::to_string(n)) + "\r\n";
  return out;
}

TEST(DoorSysTest, ShortFilesReadTheMissingLinesEmptyAndWriteBackThirtyTwo) {
  std::string door31 = Slurp(Fixture("door_sys/DOOR31.SYS"));  // LF ends, no last, Ctrl-Z
  Session s = DoorSys(door31);
  EXPECT_EQ(s.UserName, "JOHN Q PUBLIC");
  EXPECT_EQ(s.Downloads, 12);
  EXPECT_EQ(s.Alias, "");
  EXPECT_EQ(s.ErrorCorrected, 0);
  EXPECT_EQ(s.LogonTime, "10:57");  // no line 44: the clock's time
  EXPECT_EQ(s.LogonMinute, 657);
  std::string written = ComposeDoorSys(s);
  EXPECT_EQ(CountDropLines(written), 32);
  EXPECT_EQ(written.substr(written.size() - 4), "\r\n\r\n");  // line 32 empty

  Session s16 = DoorSys(DoorSysLines(16, {{1, "COM1"}, {2, "2400"}, {16, "16"}}));
  EXPECT_EQ(s16.ComPort, 1);
  EXPECT_EQ(s16.TimesOn, 16);
  EXPECT_EQ(s16.EntryTimeLeft, 0);
}

TEST(DoorSysTest, WritesBackAsManyLinesAsWereRead) {
  struct Case {
    const char* name;
    int read;
    std::string line33, line34;
    int written;
  } cases[] = {
      {"52 lines, 33 and 34 empty", 52, "", "", 52},
      {"52 lines, 33 empty", 52, "", "L34", 52},
      {"52 lines, all there", 52, "L33", "L34", 52},
      {"40 lines", 40, "L33", "L34", 40},
      {"33 lines", 33, "", "", 33},
      {"20 lines: the format's 32 at least", 20, "", "", 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = DoorSys(DoorSysLines(c.read, {{1, "COM1"}, {33, c.line33}, {34, c.line34}}));
    std::string written = ComposeDoorSys(s);
    EXPECT_EQ(CountDropLines(written), c.written);
    std::vector<std::string> lines = SplitDropLines(written, 52, false);
    if (c.read >= 36) {
      EXPECT_EQ(lines[36], "L36");  // the alias
    }
    if (c.read == 52) {
      EXPECT_EQ(lines[50], "L50");
    }
  }
}

TEST(DoorSysTest, LastCallDateGoesBackAsTheBbsWroteIt) {
  struct Case {
    const char* line17;
    const char* kit;
  } cases[] = {
      {"03/12/25", "03-12-25"},
      {"03/12/2025", "03-12-25"},
      {"03-12-25", "03-12-25"},
      {"3/1/25", "3/1/25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line17);
    Session s = DoorSys(DoorSysLines(52, {{1, "COM1"}, {17, c.line17}}));
    EXPECT_EQ(s.LastCallDate, c.kit);
    EXPECT_EQ(SplitDropLines(ComposeDoorSys(s), 52, false)[17], c.line17);
  }
}

TEST(DoorSysTest, EdgeLines) {
  struct Case {
    const char* name;
    std::map<int, std::string> lines;
    Fields fields;
  } cases[] = {
      {"port 0 is local, speed kept for the write-back",
       {{1, "COM0:"}, {2, "2400"}},
       {{"ComPort", "0"}, {"BaudRate", "LOCAL"}}},
      {"port 16 is local", {{1, "COM16"}, {2, "2400"}}, {{"ComPort", "0"}, {"BaudRate", "LOCAL"}}},
      {"LOCAL port", {{1, "LOCAL"}, {2, "0"}}, {{"ComPort", "0"}, {"BaudRate", "LOCAL"}}},
      {"port 15", {{1, "COM15"}, {2, "2400"}}, {{"ComPort", "15"}, {"BaudRate", "2400"}}},
      {"GR in small letters is no colour", {{1, "COM1"}, {20, "gr"}}, {{"ColorEnabled", "0"}}},
      {"GR", {{1, "COM1"}, {20, "GR"}}, {{"ColorEnabled", "-1"}}},
      {"node 0 stays 0", {{1, "COM1"}, {4, "0"}}, {{"NodeNumber", "0"}}},
      {"local display off", {{1, "COM1"}, {6, "N"}}, {{"LocalDisplay", "0"}}},
      {"y is not Y",
       {{1, "COM1"}, {6, "y"}, {38, "y"}},
       {{"LocalDisplay", "0"}, {"ErrorCorrected", "0"}}},
      {"huge numbers clamp",
       {{1, "COM1"}, {15, "99999999999"}, {16, "99999"}, {28, "-99999999999"}},
       {{"SecurityLevel", "2147483647"}, {"TimesOn", "32767"}, {"Uploads", "-2147483648"}}},
      {"blanks trimmed",
       {{1, "  COM3  "}, {10, "  JOHN  "}},
       {{"ComPort", "3"}, {"UserName", "JOHN"}}},
      {"four-digit year", {{1, "COM1"}, {17, "12/31/1993"}}, {{"LastCallDate", "12-31-93"}}},
      {"short date kept", {{1, "COM1"}, {17, "1/2/93"}}, {{"LastCallDate", "1/2/93"}}},
      {"no date", {{1, "COM1"}, {17, ""}}, {{"LastCallDate", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFields(DoorSys(DoorSysLines(52, c.lines)), c.fields);
  }
  std::vector<std::string> written = SplitDropLines(
      ComposeDoorSys(DoorSys(DoorSysLines(52, {{1, "COM0:"}, {2, "2400"}}))), 52, false);
  EXPECT_EQ(written[1], "COM0:");
  EXPECT_EQ(written[2], "2400");
}

TEST(DoorSysTest, BinaryGarbageReadsWithoutHarm) {
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 37 + 11) % 256);
  Session s = DoorSys(garbage);
  EXPECT_EQ(s.DropFileType, kDoorSys);
  EXPECT_FALSE(ComposeDoorSys(s).empty());
}

TEST(UserinfoDatTest, ItsValuesReplaceDoorSysOnesAndOnlyItIsWrittenBack) {
  ScratchDrive drive;
  drive.Copy("userinfo_dat/DOOR.SYS", "bbs/door.sys");
  Spit(drive.dir() / "bbs" / "USERINFO.DAT", CrLf({"JANE ROE", "9600"}));
  auto clock = test::FixtureClock();
  Session s;
  s.DropFilePath = "C:\\BBS\\USERINFO.DAT";
  ASSERT_TRUE(ReadDropFile(kUserinfoDat, s, clock).ok());
  EXPECT_EQ(s.BaudRate, "9600");
  EXPECT_EQ(s.ComPort, 2);
  EXPECT_EQ(s.LogonTime, "");  // USERINFO.DAT line 6 is empty
  EXPECT_EQ(s.EntryTimeLeft, 0);
  s.TimeLeft = 20;
  dropfiles::WriteDropFile(s, clock);
  EXPECT_EQ(Slurp(drive.dir() / "bbs" / "door.sys"), Slurp(Fixture("userinfo_dat/DOOR.SYS")));
  std::vector<std::string> lines =
      SplitDropLines(Slurp(drive.dir() / "bbs" / "USERINFO.DAT"), 19, false);
  EXPECT_EQ(lines[2], "9600");
  EXPECT_EQ(lines[8], "20");
  EXPECT_EQ(CountDropLines(Slurp(drive.dir() / "bbs" / "USERINFO.DAT")), 19);
}

// --- CALLINFO.BBS and CHAIN.TXT
// -------------------------------------------------------------------

TEST(CallinfoBbsTest, SpeedCodesReadAndWrittenBack) {
  struct Case {
    const char* line2;
    const char* baudRate;
    const char* written;
  } cases[] = {
      {"0", "2400", "0"}, {"1", "300", "1"},   {"2", "1200", "2"},
      {"3", "9600", "3"}, {"4", "19200", "4"}, {"5", "LOCAL", "5"},
      {"7", "7", "7"},    {"", "", ""},        {"9600", "9600", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line2);
    Session s;
    ParseCallinfoBbs(s, DoorSysLines(36, {{2, c.line2}, {29, "COM1"}}));
    EXPECT_EQ(s.BaudRate, c.baudRate);
    EXPECT_EQ(SplitDropLines(ComposeCallinfoBbs(s), 2, false)[2], c.written);
  }
}

TEST(CallinfoBbsTest, EdgeLines) {
  struct Case {
    const char* name;
    std::string contents;
    Fields fields;
  } cases[] = {
      {"COLOR", DoorSysLines(36, {{6, "COLOR"}, {29, "COM1"}}), {{"ColorEnabled", "-1"}}},
      {"color in small letters",
       DoorSysLines(36, {{6, "color"}, {29, "COM1"}}),
       {{"ColorEnabled", "0"}}},
      {"node 0 gives 1", DoorSysLines(36, {{35, "0"}, {29, "COM1"}}), {{"NodeNumber", "1"}}},
      {"30 lines",
       DoorSysLines(30, {{29, "COM1"}}),
       {{"NodeNumber", "1"}, {"PortSpeed", ""}, {"ErrorCorrected", "0"}}},
      {"line 28 local",
       DoorSysLines(36, {{2, "3"}, {28, "local "}, {29, "COM1"}}),
       {{"BaudRate", "LOCAL"}}},
      {"line 29 bad port",
       DoorSysLines(36, {{2, "3"}, {29, "COM0"}}),
       {{"BaudRate", "LOCAL"}, {"ComPort", "0"}}},
      {"date with slashes",
       DoorSysLines(36, {{18, "04/15/93"}, {29, "COM1"}}),
       {{"LastCallDate", "04-15-93"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ParseCallinfoBbs(s, c.contents);
    ExpectFields(s, c.fields);
  }
  Session s;
  ParseCallinfoBbs(s, DoorSysLines(30, {{18, "04/15/93"}, {29, "COM1"}}));
  std::string written = ComposeCallinfoBbs(s);
  EXPECT_EQ(CountDropLines(written), 36);  // all 36 lines even when fewer were read
  EXPECT_EQ(SplitDropLines(written, 36, false)[18], "04/15/93");
  EXPECT_EQ(SplitDropLines(written, 36, false)[35], "1");
}

TEST(ChainTxtTest, SecondsAndSpeeds) {
  struct Case {
    const char* name;
    std::map<int, std::string> lines;
    int count;
    Fields fields;
  } cases[] = {
      {"an hour less a second", {{16, "3599"}}, 29, {{"EntryTimeLeft", "59"}}},
      {"KB is local", {{20, "KB"}}, 29, {{"BaudRate", "LOCAL"}}},
      {"LOCAL KB is local", {{20, "LOCAL KB"}}, 29, {{"BaudRate", "LOCAL"}}},
      {"colour by a 1 anywhere", {{14, "x1x"}}, 29, {{"ColorEnabled", "-1"}}},
      {"no colour", {{14, "0"}}, 29, {{"ColorEnabled", "0"}}},
      {"port without range test", {{21, "20"}}, 29, {{"ComPort", "20"}}},
      {"37 lines", {{29, "12"}, {30, "99"}}, 37, {{"Downloads", "12"}}},
      {"huge seconds", {{16, "99999999999"}}, 29, {{"EntryTimeLeft", "32767"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ParseChainTxt(s, DoorSysLines(c.count, c.lines));
    ExpectFields(s, c.fields);
  }
}

// --- SFDOORS.DAT and TRIBBS.SYS
// -------------------------------------------------------------------

TEST(SfdoorsDatTest, SpeedsTrueWordsAndTheLogonTime) {
  struct Case {
    const char* name;
    std::map<int, std::string> lines;
    Fields fields;
    std::map<int, std::string> written;
  } cases[] = {
      {"speed 0", {{5, "0"}}, {{"BaudRate", "LOCAL"}}, {{5, "0"}}},
      {"speed Local", {{5, "Local"}}, {{"BaudRate", "LOCAL"}}, {{5, "0"}}},
      {"speed empty", {{5, ""}}, {{"BaudRate", "LOCAL"}}, {{5, "0"}}},
      {"speed 2400", {{5, "2400"}}, {{"BaudRate", "2400"}}, {{5, "2400"}}},
      {"true in small letters",
       {{10, "true"}, {21, "true"}},
       {{"AnsiEnabled", "-1"}, {"ColorEnabled", "-1"}, {"ErrorCorrected", "1"}},
       {{10, "true"}, {21, "TRUE"}}},
      {"false",
       {{10, "FALSE"}, {21, "no"}},
       {{"AnsiEnabled", "0"}, {"ErrorCorrected", "0"}},
       {{10, "FALSE"}, {21, "FALSE"}}},
      {"fourteen hours and a minute",
       {{15, "50460"}},
       {{"LogonTime", "14:1"}, {"LogonMinute", "657"}},
       {{15, "50460"}}},
      {"line 33 empty is left out", {{33, ""}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = test::FixtureClock();
    Session s;
    ParseSfdoorsDat(s, clock, DoorSysLines(33, c.lines));
    ExpectFields(s, c.fields);
    std::string written = ComposeSfdoorsDat(s);
    std::vector<std::string> lines = SplitDropLines(written, 33, false);
    for (const auto& [line, text] : c.written) EXPECT_EQ(lines[line], text) << "line " << line;
    EXPECT_EQ(CountDropLines(written), c.lines.count(33) ? 32 : 33);
  }
}

TEST(SfdoorsDatTest, LineSixteenKeepsItsWholeMinutes) {
  struct Case {
    const char* line16;
    int16_t extraMinutes;
    const char* written;
  } cases[] = {
      {"3600", 0, "3600"},
      {"3630", 0, "3600"},
      {"59", 0, "0"},
      {"", 0, "0"},
      {"3600", 5, "3300"},
      {"-90", 0, "-60"},
      {"99999999999", 0, "2147483640"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line16);
    auto clock = test::FixtureClock();
    Session s;
    ParseSfdoorsDat(s, clock, DoorSysLines(33, {{16, c.line16}}));
    s.ExtraMinutes = c.extraMinutes;
    EXPECT_EQ(SplitDropLines(ComposeSfdoorsDat(s), 33, false)[16], c.written);
  }
}

TEST(TribbsSysTest, LinesAreUsedAsRead) {
  struct Case {
    const char* name;
    std::map<int, std::string> lines;
    Fields fields;
    std::map<int, std::string> written;
  } cases[] = {
      {"trailing blanks kept",
       {{2, "JOHN DOE  "}, {9, "TOWN  "}},
       {{"UserName", "JOHN DOE  "}, {"FirstName", "JOHN"}, {"City", "TOWN  "}},
       {{2, "JOHN DOE  "}, {9, "TOWN  "}}},
      {"no blank in the name", {{2, "SYSOP"}}, {{"FirstName", ""}}, {}},
      {"y is not Y",
       {{6, "y"}, {16, "y"}},
       {{"AnsiEnabled", "0"}, {"ErrorCorrected", "0"}},
       {{6, "N"}, {16, "N"}}},
      {"Y with blanks",
       {{6, " Y "}, {16, "Y "}},
       {{"AnsiEnabled", "-1"}, {"ErrorCorrected", "-1"}},
       {{6, "Y"}, {16, "Y"}}},
      {"both speeds 0",
       {{13, "0"}, {14, "0"}},
       {{"BaudRate", "LOCAL"}, {"PortSpeed", "LOCAL"}},
       {{13, "0"}, {14, "0"}}},
      {"port speed 0 takes the speed",
       {{13, "2400"}, {14, "0"}},
       {{"PortSpeed", "2400"}},
       {{14, "2400"}}},
      {"speed with a blank is not 0", {{13, "0 "}}, {{"BaudRate", "0 "}}, {{13, "0 "}}},
      {"sysop name trimmed", {{18, "  JOE  "}}, {{"SysopName", "JOE"}}, {{18, "JOE"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = test::FixtureClock();
    Session s;
    ParseTribbsSys(s, clock, DoorSysLines(18, c.lines));
    ExpectFields(s, c.fields);
    std::vector<std::string> lines = SplitDropLines(ComposeTribbsSys(s), 18, false);
    for (const auto& [line, text] : c.written) EXPECT_EQ(lines[line], text) << "line " << line;
  }
}

// --- DORINFOx.DEF and GTUSER.BBS
// -------------------------------------------------------------------

TEST(DorinfoDefTest, NodeDigitOfTheName) {
  struct Case {
    const char* path;
    int16_t node;
  } cases[] = {
      {"C:\\BBS\\DORINFO3.DEF", 3}, {"C:\\BBS\\DORINFOA.DEF", 1}, {"C:\\BBS\\DORINFO0.DEF", 1},
      {"C:\\BBS\\DORINFO9.DEF", 9}, {"C:\\DORINFO.DEF", 1},       {"DORINFO.DEF", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto clock = test::FixtureClock();
    Session s;
    s.DropFilePath = c.path;
    ParseDorinfoDef(s, clock, DoorSysLines(13, {{4, "COM1"}}));
    EXPECT_EQ(s.NodeNumber, c.node);
  }
}

TEST(DorinfoDefTest, EdgeLines) {
  struct Case {
    const char* name;
    std::map<int, std::string> lines;
    Fields fields;
    std::map<int, std::string> written;
  } cases[] = {
      {"speed before the blank",
       {{4, "COM1"}, {5, "2400 BAUD,N,8,1"}},
       {{"BaudRate", "2400"}, {"PortSpeed", "2400"}},
       {{5, "2400 BAUD,N,8,1"}}},
      {"COM0 is local whatever line 5 says",
       {{4, "COM0"}, {5, "2400 BAUD"}},
       {{"BaudRate", "LOCAL"}, {"LocalMode", "1"}},
       {{4, "COM0"}}},
      {"line 5 without a blank", {{4, "COM1"}, {5, "2400"}}, {{"BaudRate", ""}}, {{5, "2400"}}},
      {"graphics 0", {{4, "COM1"}, {10, "0"}}, {{"ColorEnabled", "0"}}, {{10, "0"}}},
      {"graphics 2", {{4, "COM1"}, {10, "2"}}, {{"ColorEnabled", "-1"}}, {}},
      {"graphics empty", {{4, "COM1"}, {10, ""}}, {{"ColorEnabled", "-1"}}, {}},
      {"sign-padded numbers", {{4, "COM1"}, {11, "10"}, {12, "-5"}}, {}, {{11, " 10"}, {12, "-5"}}},
      {"line 13 empty is left out", {{4, "COM1"}, {13, ""}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = test::FixtureClock();
    Session s;
    s.DropFilePath = "C:\\RA\\DORINFO1.DEF";
    ParseDorinfoDef(s, clock, DoorSysLines(13, c.lines));
    CompleteAfterReader(s);
    ExpectFields(s, c.fields);
    s.TimeLeft = s.EntryTimeLeft;
    std::string written = ComposeDorinfoDef(s);
    std::vector<std::string> lines = SplitDropLines(written, 13, false);
    for (const auto& [line, text] : c.written) EXPECT_EQ(lines[line], text) << "line " << line;
    EXPECT_EQ(CountDropLines(written), c.lines.count(13) ? 12 : 13);
  }
}

TEST(GtuserBbsTest, LevelCharacters) {
  struct Case {
    char first;
    int32_t level;
  } cases[] = {
      {'0', 62}, {'9', 53}, {'A', 52}, {'Z', 27}, {'a', 26}, {'z', 1}, {'#', 63}, {'\xff', 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    auto clock = test::FixtureClock();
    Session s;
    ASSERT_TRUE(
        ParseGtuserBbs(s, clock, std::string(1, c.first) + " J D X 2400 ANSI 12-20-93 60 45 10:47")
            .ok());
    EXPECT_EQ(s.SecurityLevel, c.level);
  }
}

TEST(GtuserBbsTest, Fields) {
  struct Case {
    const char* name;
    const char* line;
    int hour, minute;
    Fields fields;
  } cases[] = {
      {"speed pair",
       "A JOHN DOE X 19200,2400 ANSI 12-20-93 60 45 10:47",
       10,
       57,
       {{"PortSpeed", "19200"}, {"BaudRate", "2400"}, {"EntryTimeLeft", "35"}}},
      {"speed alone",
       "A JOHN DOE X 9600 NONE 12-20-93 60 45 10:47",
       10,
       57,
       {{"PortSpeed", ""}, {"BaudRate", "9600"}, {"ColorEnabled", "0"}}},
      {"LOCAL", "A JOHN DOE X LOCAL ANSI 12-20-93 60 45 10:47", 10, 57, {{"BaudRate", "LOCAL"}}},
      {"semicolon last name",
       "A JOHN ; X 2400 ANSI 12-20-93 60 45 10:47",
       10,
       57,
       {{"LastName", " "}, {"UserName", "JOHN  "}}},
      {"logon before midnight",
       "A JOHN DOE X 2400 ANSI 12-20-93 60 45 23:55",
       0,
       5,
       {{"EntryTimeLeft", "35"}, {"LogonMinute", "1435"}}},
      {"the smaller limit",
       "A JOHN DOE X 2400 ANSI 12-20-93 20 90 10:47",
       10,
       57,
       {{"EntryTimeLeft", "10"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = test::FixtureClock();
    clock.Set(c.hour, c.minute, 0);
    Session s;
    ASSERT_TRUE(ParseGtuserBbs(s, clock, c.line).ok());
    ExpectFields(s, c.fields);
  }
}

TEST(GtuserBbsTest, ALineWithoutEnoughBlanksIsAnIllegalFunctionCall) {
  for (const char* line : {"", "   ", "A JOHN DOE", "A JOHN DOE X 2400 ANSI 12-20-93 60 45",
                           "A JOHN DOE X 2400 ANSI 1 6045"}) {
    SCOPED_TRACE(line);
    auto clock = test::FixtureClock();
    Session s;
    ReadResult<> read = ParseGtuserBbs(s, clock, line);
    ASSERT_FALSE(read.ok()) << "read a short GTUSER.BBS line";
    EXPECT_EQ(read.error().failure, ReadFailure::kBadFile);
    EXPECT_EQ(read.error().number, 5);
    EXPECT_EQ(read.error().location, 45);
  }
}

TEST(GtuserBbsTest, ConfigurationLinesGiveThePortAndNode) {
  struct Case {
    std::optional<std::string> line5, line6;
    int16_t port, node;
  } cases[] = {
      {std::string("3"), std::string("2"), 3, 2},
      {std::string("0"), std::string("-4"), 1, 1},
      {std::string("x"), std::nullopt, 1, 0},
      {std::nullopt, std::nullopt, 0, 0},
  };
  ScratchDrive drive;
  drive.Copy("gtuser_bbs/GTUSER.BBS", "GTUSER.BBS");
  for (const Case& c : cases) {
    auto clock = test::FixtureClock();
    Session s;
    s.DropFilePath = "C:\\GTUSER.BBS";
    ASSERT_TRUE(ReadDropFile(kGtuserBbs, s, clock, ReadOptions{c.line5, c.line6}).ok());
    EXPECT_EQ(s.ComPort, c.port);
    EXPECT_EQ(s.NodeNumber, c.node);
  }
}

}  // namespace
}  // namespace kavrin::dropfiles
