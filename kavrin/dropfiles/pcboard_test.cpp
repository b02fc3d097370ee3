/*
 * Checks how a PCBoard set (PCBOARD.SYS, PCBOARD.DAT, the user file and USERS.SYS) is read into a
 * Session and written back. Fixture tests lay out the files on a scratch drive, read them by DOS
 * path with ReadDropFile, change the Session, and let WriteDropFile pick the writer from the
 * DropFileType that the read set. Results are compared as whole files, so a stray byte anywhere
 * fails. The read errors are checked by failure kind, run-time error number and location. The
 * PcboardRecordTest cases need no drive and call the record parsers and composers directly.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <optional>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/get_sys.h"
#include "kavrin/dropfiles/put_sys.h"
#include "kavrin/dropfiles/session_fields.h"
#include "kavrin/dropfiles/test_support.h"
#include "testing/non_regular_files.h"

namespace kavrin::dropfiles {
namespace {

using test::Fixture;
using test::ScratchDrive;
using test::Slurp;
using test::Spit;

// Reads a little-endian signed word. The casts to uint8_t stop a low byte of 0x80 or more from
// being sign-extended over the high one: FE FF gives 0xFFFE, which is -2. Both bytes, at and at +
// 1, must lie inside the string.
int16_t Int16At(const std::string& b, size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
// The braces build a two-character string, low byte first, so a zero byte is kept. Negative values
// work as two's complement: -3 gives FD FF. Bits above the sixteenth are dropped.
std::string Le16(int v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)}; }

// A PCBoard directory on drive C:: C:\PCB holds PCBOARD.SYS (with bytes after record 1),
// PCBOARD.DAT whose line 29 names C:\PCB\MAIN\USERS (three records; the caller is record 2).
class PcboardTest : public ::testing::Test {
 protected:
  // Also called by hand inside loops, to lay fresh files over those the previous case spoiled.
  void SetUp() override {
    drive_.Copy("pcboard_sys", "pcb");
    drive_.Copy("users_sys/USERS.SYS", "pcb/users.sys");
  }

  // Why the PCBoard set could not be read; nullopt when it was.
  std::optional<ReadError> Unread(int kind) {
    // Stops at the reader's own result and skips CompleteAfterReader, since a failed read leaves
    // nothing to complete.
    Session s;
    s.DropFilePath = kind == kPcboardSys ? "C:\\PCB\\PCBOARD.SYS" : "C:\\PCB\\USERS.SYS";
    ReadResult<> read = ReadDropFile(kind, s, clock_, env_);
    if (read.ok()) return std::nullopt;
    return read.error();
  }
  Session Read(int kind) {
    Session s;
    s.DropFilePath = kind == kPcboardSys ? "C:\\PCB\\PCBOARD.SYS" : "C:\\PCB\\USERS.SYS";
    ReadResult<> read = ReadDropFile(kind, s, clock_, env_);
    // ADD_FAILURE is used because FAIL returns from a void function only. The test therefore goes
    // on with whatever the Session holds after a failed read.
    if (!read.ok()) ADD_FAILURE() << "not read: " << read.error().message;
    CompleteAfterReader(s);
    return s;
  }

 public:
  // Public because the spoil lambdas reach it through a PcboardTest reference; a TEST_F body is in
  // a derived class, which may not use protected members through a reference to the base.
  test::fs::path Pcb(const char* name) const { return drive_.dir() / "pcb" / name; }
  void Patch(const char* name, size_t offset, const std::string& bytes) {
    std::string contents = Slurp(Pcb(name));
    // Replaces as many bytes as it inserts, so the file length and all later offsets stay put as
    // long as the patch ends inside the file.
    contents.replace(offset, bytes.size(), bytes);
    Spit(Pcb(name), contents);
  }

 protected:
  // Must be declared before env_, whose initializer calls drive_.env().
  ScratchDrive drive_;
  platform::Environment env_ = drive_.env();
  testing_fakes::FakeClock clock_ = test::FixtureClock();
};

// Compares by field name through SessionFieldText. The two logon values agree: 14:05 is 14 * 60 +
// 5 = minute 845. DropFileType 1 is what later leads WriteDropFile to the PCBOARD.SYS writer.
TEST_F(PcboardTest, KindOneReadsPcboardSysAndTheUserRecord) {
  Session s = Read(kPcboardSys);
  std::pair<const char*, const char*> fields[] = {
      {"LocalDisplay", "-1"},
      {"PrinterOn", "0"},
      {"PageBell", "-1"},
      {"CallerAlarm", "0"},
      {"SysopFlag", "S"},
      {"ErrorCorrected", "1"},
      {"GraphicsText", "Y"},
      {"ColorEnabled", "-1"},
      {"PcbSysChar12", "1"},
      {"PortSpeed", "38400"},
      {"BaudRate", "2400"},
      {"UserRecord", "2"},
      {"FirstName", "JOHN"},
      {"Password", "SECRET"},
      {"LogonMinute", "845"},
      {"MinutesUsed", "12"},
      {"LogonTime", "14:05"},
      {"PcbSysWord63", "77"},
      {"PcbSysText80", "ABCD"},
      {"UserName", "JOHN Q PUBLIC"},
      {"EntryTimeLeft", "45"},
      {"NodeNumber", "3"},
      {"ComPort", "2"},
      {"PcbUserFilePath", "C:\\PCB\\MAIN\\USERS"},
      {"City", "SPRINGFIELD, IL"},
      {"DataPhone", "217-555-1313"},
      {"HomePhone", "217-555-1212"},
      {"LastCallDate", "12-21-93"},
      {"ExpertFlag", "Y"},
      {"ProtocolLetter", "Z"},
      {"NewFilesDate", "931201"},
      {"SecurityLevel", "110"},
      {"TimesOn", "42"},
      {"PageLength", "24"},
      {"Uploads", "5"},
      {"Downloads", "12"},
      {"UserComment", "A fine caller                 "},
      {"ExpireDate", "991231"},
      {"DropFileType", "1"},
  };
  // An unknown name gives empty text, and no expected value here is empty, so a misspelled or
  // dropped field fails too.
  for (const auto& [name, value] : fields) EXPECT_EQ(SessionFieldText(s, name), value) << name;
}

TEST_F(PcboardTest, KindOneUnchangedWritesBackEveryByteAsRead) {
  std::string pcbSys = Slurp(Pcb("PCBOARD.SYS"));
  std::string users = Slurp(Pcb("MAIN/USERS"));
  Session s = Read(kPcboardSys);
  // The writer stores TimeLeft in the word at 109, so it must equal the minutes read at entry for
  // the file to come back the same.
  s.TimeLeft = s.EntryTimeLeft;
  ASSERT_EQ(dropfiles::WriteDropFile(s, clock_, env_), dropfiles::WriteResult::kWritten);
  EXPECT_EQ(Slurp(Pcb("PCBOARD.SYS")), pcbSys);  // the bytes after record 1 included
  EXPECT_EQ(Slurp(Pcb("MAIN/USERS")), users);
}

// The expected files are the old bytes with just the changed fields patched in, so a writer that
// touches anything else fails.
TEST_F(PcboardTest, KindOneChangedWritesOnlyTheFieldsAndTheFlagTexts) {
  Patch("PCBOARD.SYS", 2, "0 ");  // a flag PCBoard wrote as "0 " comes back " 0"
  std::string pcbSys = Slurp(Pcb("PCBOARD.SYS"));
  std::string users = Slurp(Pcb("MAIN/USERS"));
  Session s = Read(kPcboardSys);
  s.TimeLeft = 17;
  s.MinutesUsed = 40;
  s.PageBell = 0;
  s.SecurityLevel = 120;
  s.Downloads = 13;
  dropfiles::WriteDropFile(s, clock_, env_);

  // Flags are two characters wide: the one at 2 is normalized from "0 " to " 0", and PageBell at 4
  // goes from "-1" to " 0". MinutesUsed is the word at 54 and TimeLeft the word at 109.
  std::string expected = pcbSys;
  expected.replace(2, 2, " 0");
  expected.replace(4, 2, " 0");
  expected.replace(54, 2, Le16(40));
  expected.replace(109, 2, Le16(17));
  EXPECT_EQ(Slurp(Pcb("PCBOARD.SYS")), expected);
  std::string expectedUsers = users;
  // The caller is record 2 and records are 400 bytes long, so his starts at (2 - 1) * 400 = 400.
  // The security level is the single byte at 107 and Downloads the word at 113 within it.
  expectedUsers[400 + 107] = static_cast<char>(120);
  expectedUsers.replace(400 + 113, 2, Le16(13));
  EXPECT_EQ(Slurp(Pcb("MAIN/USERS")), expectedUsers);
}

TEST_F(PcboardTest, ByteFieldOutOfRangeStopsBeforeAnyFileIsWritten) {
  std::string pcbSys = Slurp(Pcb("PCBOARD.SYS"));
  std::string users = Slurp(Pcb("MAIN/USERS"));
  // The two values just outside what a byte holds, 0 to 255.
  for (int32_t level : {256, -1}) {
    Session s = Read(kPcboardSys);
    s.SecurityLevel = level;
    try {
      dropfiles::WriteDropFile(s, clock_, env_);
      FAIL() << "wrote level " << level << " into a byte";
    } catch (const platform::RunTimeError& e) {
      EXPECT_EQ(e.number(), platform::kOverflow);
    }
  }
  // Compared with the bytes from before the loop: the level belongs to the user file, yet
  // PCBOARD.SYS must be untouched too, so the overflow has to be found before the first write.
  EXPECT_EQ(Slurp(Pcb("PCBOARD.SYS")), pcbSys);
  EXPECT_EQ(Slurp(Pcb("MAIN/USERS")), users);
}

// Each is a bad file for the error trap, with the error and the location of the file at fault:
// a missing user file or PCBOARD.DAT is not a missing drop file.
TEST_F(PcboardTest, BadFilesAreRunTimeErrorsForTheErrorTrap) {
  // spoil is a plain function pointer, so its lambdas capture nothing and get the fixture as an
  // argument. The user file has three 400-byte records, so record 4 would start at 1200, its very
  // end. The 118 newlines make one line fewer than the 119 that PCBOARD.DAT needs.
  struct Case {
    const char* name;
    void (*spoil)(PcboardTest& t);
    int number;
    int location;
  } cases[] = {
      {"user record 0", [](PcboardTest& t) { t.Patch("PCBOARD.SYS", 23, Le16(0)); }, 63, 56},
      {"user record -3", [](PcboardTest& t) { t.Patch("PCBOARD.SYS", 23, Le16(-3)); }, 63, 56},
      {"user record past the end", [](PcboardTest& t) { t.Patch("PCBOARD.SYS", 23, Le16(4)); }, 63,
       56},
      {"short PCBOARD.DAT",
       [](PcboardTest& t) { Spit(t.Pcb("PCBOARD.DAT"), std::string(118, '\n')); }, 62, 55},
      {"missing user file", [](PcboardTest& t) { test::fs::remove(t.Pcb("MAIN/USERS")); }, 53, 56},
      {"missing PCBOARD.DAT", [](PcboardTest& t) { test::fs::remove(t.Pcb("PCBOARD.DAT")); }, 53,
       55},
      {"short PCBOARD.SYS",
       [](PcboardTest& t) { Spit(t.Pcb("PCBOARD.SYS"), std::string(127, ' ')); }, 62, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.spoil(*this);
    std::optional<ReadError> error = Unread(kPcboardSys);
    // Must be an ASSERT, as the lines below dereference the optional.
    ASSERT_TRUE(error) << "read a bad PCBoard set";
    EXPECT_EQ(error->failure, ReadFailure::kBadFile);
    EXPECT_EQ(error->number, c.number);
    EXPECT_EQ(error->location, c.location);
  }
}

TEST_F(PcboardTest, ConnectSpeedDecidesLocalOrTheSilentEnd) {
  // The connect speed is the five characters at 18. "Local" in any place of a number turns on
  // LocalMode and comes back in capitals as BaudRate; five blanks are no speed at all.
  Patch("PCBOARD.SYS", 18, "Local");
  EXPECT_EQ(Read(kPcboardSys).LocalMode, 1);
  EXPECT_EQ(Read(kPcboardSys).BaudRate, "LOCAL");
  Patch("PCBOARD.SYS", 18, "     ");
  std::optional<ReadError> error = Unread(kPcboardSys);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->failure, ReadFailure::kNoConnectSpeed);
}

TEST_F(PcboardTest, PcbdatNamesTheDataFileWhateverTheDropFilePath) {
  std::string dat = Slurp(Pcb("PCBOARD.DAT"));
  // 17 is the length of the old path. The new one is a character shorter, which does no harm
  // because PCBOARD.DAT is read by lines, not by offsets.
  dat.replace(dat.find("C:\\PCB\\MAIN\\USERS"), 17, "C:\\PCB\\OTHER\\USR");
  Spit(drive_.dir() / "elsewhere" / "pcb.dat", dat);
  test::fs::create_directories(Pcb("OTHER"));
  // The user file has to exist at the new path, or the read would end in error 53 at location 56.
  test::fs::copy(Pcb("MAIN/USERS"), Pcb("OTHER/USR"));
  env_ = drive_.env({{"PCBDAT", "C:\\ELSEWHERE\\PCB.DAT"}});
  EXPECT_EQ(Read(kPcboardSys).PcbUserFilePath, "C:\\PCB\\OTHER\\USR");
}

// Shows which file wins: name, city and phones come from USERS.SYS, while FirstName and BaudRate
// still come from PCBOARD.SYS. MinutesUsed is 0 although PCBOARD.SYS holds 12. UsersSysLong154 is
// 0x04030201, so bytes read in the wrong order would show.
TEST_F(PcboardTest, KindTwoTakesTheCallerFromUsersSys) {
  Session s = Read(kUsersSys);
  std::pair<const char*, const char*> fields[] = {
      {"UserName", "JANE ROE"},
      {"City", "SHELBYVILLE"},
      {"Password", "PASSWORD"},
      {"DataPhone", "555-0101"},
      {"HomePhone", "555-0202"},
      {"ExpertFlag", "Y"},
      {"ProtocolLetter", "X"},
      {"SecurityLevel", "100"},
      {"TimesOn", "9"},
      {"PageLength", "23"},
      {"Uploads", "4"},
      {"Downloads", "8"},
      {"UsersSysLong154", "67305985"},
      {"UserComment", "Another caller"},
      {"UsersSysMinutesToday", "30"},
      {"UsersSysWord226", "-2"},
      {"UsersSysLong228", "123456"},
      {"UsersSysLong232", "-654321"},
      {"UsersSysByte236", "200"},
      {"UsersSysWord250", "-5"},
      {"UsersSysWord254", "4464"},
      {"LastCallDate", "12-21-93"},
      {"NewFilesDate", "931201"},
      {"ExpireDate", "991231"},
      {"FirstName", "JOHN"},
      {"BaudRate", "2400"},
      {"MinutesUsed", "0"},
      {"DropFileType", "2"},
  };
  for (const auto& [name, value] : fields) EXPECT_EQ(SessionFieldText(s, name), value) << name;
}

TEST_F(PcboardTest, KindTwoWritesUsersSysTheUserRecordAndPcboardSys) {
  std::string usersSys = Slurp(Pcb("users.sys"));
  std::string pcbSys = Slurp(Pcb("PCBOARD.SYS"));
  Session s = Read(kUsersSys);
  // These two equal what PCBOARD.SYS already holds at 109 and 54, which is why that file is
  // expected back unchanged below.
  s.TimeLeft = 45;
  s.MinutesUsed = 12;
  s.TimeAdjust = 5;
  s.UsersSysWord254 = -7;
  dropfiles::WriteDropFile(s, clock_, env_);

  std::string expected = usersSys;
  expected[39] = 1;
  expected.replace(134, 6, "10:57 ");
  expected.replace(220, 2, Le16(35));
  // 36524 is the day number of 991231, the caller's ExpireDate; it is above 32767 and so needs an
  // unsigned word.
  expected.replace(222, 2, Le16(36524));
  // The values at 250 and 254 are written as four bytes with the sign carried through: -5 becomes
  // FB FF FF FF and -7 becomes F9 FF FF FF.
  expected.replace(250, 4, std::string("\xfb\xff\xff\xff", 4));
  expected.replace(254, 4, std::string("\xf9\xff\xff\xff", 4));
  EXPECT_EQ(Slurp(Pcb("users.sys")), expected);
  EXPECT_EQ(Slurp(Pcb("PCBOARD.SYS")), pcbSys);  // kind 2 leaves offset 80 alone

  // Record 2 again, from byte 400. Text fields are padded with blanks to their full width, and
  // LastCallDate 12-21-93 is stored year first as 931221.
  std::string user = Slurp(Pcb("MAIN/USERS")).substr(400, 400);
  EXPECT_EQ(user.substr(25, 24), "SHELBYVILLE             ");
  EXPECT_EQ(user.substr(61, 13), "555-0101     ");
  EXPECT_EQ(user.substr(87, 6), "931221");
  EXPECT_EQ(user[98], 'Y');
  EXPECT_EQ(user[107], 100);
  EXPECT_EQ(Int16At(user, 108), 9);
  EXPECT_EQ(user.substr(123, 30), "Another caller                ");
}

TEST_F(PcboardTest, KindTwoWithoutAWholePcboardSys) {
  // The same short file is a bad file, error 62, for kind 1; for kind 2 it has a failure of its
  // own, the same as when the file is missing.
  Spit(Pcb("PCBOARD.SYS"), std::string(100, ' '));
  std::optional<ReadError> shortRecord = Unread(kUsersSys);
  ASSERT_TRUE(shortRecord);
  EXPECT_EQ(shortRecord->failure, ReadFailure::kPcboardSysUnreadable);
  test::fs::remove(Pcb("PCBOARD.SYS"));
  std::optional<ReadError> missing = Unread(kUsersSys);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->failure, ReadFailure::kPcboardSysUnreadable);
}

// USERS.SYS itself missing is the missing drop file; cut short, a bad file. Both at its own
// location, 57, after PCBOARD.SYS and the user record were read.
TEST_F(PcboardTest, KindTwoWithoutAWholeUsersSys) {
  // One byte short: the last four-byte value starts at 254 and ends with byte 257, so a whole
  // record takes 258 bytes.
  Spit(Pcb("users.sys"), std::string(257, ' '));
  std::optional<ReadError> shortRecord = Unread(kUsersSys);
  ASSERT_TRUE(shortRecord);
  EXPECT_EQ(shortRecord->failure, ReadFailure::kBadFile);
  EXPECT_EQ(shortRecord->number, 62);
  EXPECT_EQ(shortRecord->location, 57);
  test::fs::remove(Pcb("users.sys"));
  std::optional<ReadError> missing = Unread(kUsersSys);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->failure, ReadFailure::kMissing);
  EXPECT_EQ(missing->number, 53);
  EXPECT_EQ(missing->location, 57);
}

// What is no regular file in the place of one of the set fails at once, as that file missing
// does: USERS.SYS at /dev/zero at the start, not at the write-back.
TEST_F(PcboardTest, WhatIsNoFileInThePlaceOfOneFailsAsAMissingOne) {
  struct Case {
    const char* file;
    ReadFailure failure;
    int location;
  } cases[] = {
      {"users.sys", ReadFailure::kMissing, 57},
      {"PCBOARD.DAT", ReadFailure::kBadFile, 55},
      {"MAIN/USERS", ReadFailure::kBadFile, 56},
  };
  testing_fakes::ScratchDir elsewhere("pcboard_test_");
  const auto things = testing_fakes::MakeNonRegularFiles(elsewhere.path(), "thing");
  for (const Case& c : cases) {
    for (const testing_fakes::NonRegularFile& thing : things) {
      SCOPED_TRACE(std::string(c.file) + " is " + thing.what);
      SetUp();
      // create_symlink fails if the name is taken, so the regular file goes first.
      test::fs::remove(Pcb(c.file));
      test::fs::create_symlink(thing.path, Pcb(c.file));
      // Set up just before the read, since a source such as /dev/zero has no end and a reader that
      // tried to take it whole would not come back.
      testing_fakes::OneSecondAtMost deadline;
      std::optional<ReadError> error = Unread(kUsersSys);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->failure, c.failure);
      EXPECT_EQ(error->number, 53);
      EXPECT_EQ(error->location, c.location);
      test::fs::remove(Pcb(c.file));  // the link only, before the set is laid out again
    }
  }
}

// Days count from 1900 as year 0, taken as a common year: 000301 is 31 + 28 + 1 = 60. For 991231
// it is 99 * 365 + 24 leap days + 365 = 36524. Month 13 adds no month days, so 001301 gives 1, and
// text that is no date gives 0.
TEST(PcboardRecordTest, DayNumbers) {
  struct Case {
    const char* yymmdd;
    uint16_t day;
  } cases[] = {
      {"000301", 60}, {"000000", 0}, {"991231", 36524}, {"930415", 34073},
      {"000113", 13}, {"001301", 1}, {"", 0},           {"xx", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yymmdd);
    EXPECT_EQ(DayNumber(c.yymmdd), c.day);
  }
}

TEST(PcboardRecordTest, DatesOfTheUserRecord) {
  struct Case {
    const char* stored;
    const char* lastCall;
    const char* written;
  } cases[] = {
      {"930415", "04-15-93", "930415"},
      {"000000", "00-00-00", "000000"},
      {"      ", "--", "      "},  // a blank date is kept as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string record(kPcbUserRecordLength, ' ');
    record.replace(87, 6, c.stored);
    Session s;
    ParsePcbUserRecord(s, kPcboardSys, record);
    EXPECT_EQ(s.LastCallDate, c.lastCall);
    // Composes from the Session just parsed, so each case is a round trip from yymmdd to mm-dd-yy
    // and back.
    EXPECT_EQ(ComposePcbUserRecord(s).substr(87, 6), c.written);
  }
}

TEST(PcboardRecordTest, FlagsAndSysopFlag) {
  std::string record(kPcbSysRecordLength, ' ');
  // Four flags of two characters each, at 0, 2, 4 and 6: -1, 0, -1, -1. The sysop flag at 8 stays
  // blank.
  record.replace(0, 8, "-1 0-1-1");
  record[11] = 'N';
  Session s;
  ParsePcbSysRecord(s, kPcboardSys, record);
  EXPECT_EQ(s.SysopFlag, "");  // a blank gives empty text, written back as a blank
  EXPECT_EQ(s.GraphicsText, "N");
  EXPECT_EQ(s.ColorEnabled, 0);
  // Changes the fourth flag alone, so only the characters at 6 and 7 may differ in the result.
  s.CallerAlarm = 0;
  std::string written = ComposePcbSysRecord(s, kPcboardSys);
  EXPECT_EQ(written.substr(0, 9), "-1 0-1 0 ");
}

}  // namespace
}  // namespace kavrin::dropfiles
