/*
 * Checks the shared drop-file rules from the smallest up: number and time conversion, the port
 * rule, the choice of kind, path preparation and line splitting, then real files on a scratch
 * drive. The first group consists mostly of tables of input and expected result, each case run
 * under a trace that names it. The file tests reach their files through DOS paths and the drive's
 * own environment, and look at the failure kind, number and location that a reader hands back.
 * Replacing a file is checked for both success and failure.
 */
#include "kavrin/dropfiles/drop_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "kavrin/dropfiles/get_sys.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/dropfiles/test_support.h"
#include "testing/non_regular_files.h"

namespace kavrin::dropfiles {
namespace {

using test::ScratchDrive;

// The halves show the rule: .5 goes to 0 and 1.5 to 2, each the even neighbour. "0.49" stays 0
// because its first decimal is below 5, whatever follows. The last case has 26 digits and stops at
// 2^53.
TEST(NumberFromTextTest, TakesTheNumberAtTheStartRoundedHalfToEven) {
  struct Case {
    const char* text;
    int64_t number;
  } cases[] = {
      {"", 0},
      {"COM1", 0},
      {"2400 BAUD", 2400},
      {" 12 ", 12},
      {"-5", -5},
      {"+7", 7},
      {"2.5", 2},
      {"3.5", 4},
      {"2.51", 3},
      {"-2.5", -2},
      {".5", 0},
      {"1.5", 2},
      {"0.49", 0},
      {"12abc", 12},
      {"-", 0},
      {"\x01\xff", 0},
      {"99999999999999999999999999", int64_t{1} << 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NumberFromText(c.text), c.number);
  }
}

// Two limits are at work. 99999999999 is well below 2^53, so only the clamp to 32 bits changes it;
// the 23-digit number first saturates at -2^53 and is clamped after that.
TEST(NumberFromTextTest, HugeNumbersClampToTheFieldsWidth) {
  EXPECT_EQ(Number16("99999"), 32767);
  EXPECT_EQ(Number16("-99999"), -32768);
  EXPECT_EQ(Number32("99999999999"), 2147483647);
  // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(Number32("-99999999999999999999999"), -2147483647 - 1);
  EXPECT_EQ(Number16("32767"), 32767);
}

TEST(MinutesFromTimeTest, HoursTimesSixtyPlusMinutes) {
  EXPECT_EQ(MinutesFromTime("14:05"), 845);
  EXPECT_EQ(MinutesFromTime("00:00"), 0);
  EXPECT_EQ(MinutesFromTime("23:59"), 1439);
  // Without digits both halves read as 0, so an empty or broken time is midnight and no error.
  EXPECT_EQ(MinutesFromTime(""), 0);
  EXPECT_EQ(MinutesFromTime("x"), 0);
}

TEST(PortRuleTest, PortsOneToFifteenElseLocal) {
  struct Case {
    const char* text;
    int16_t port;
    bool local;
  } cases[] = {
      {"COM1", 1, false}, {"COM2:", 2, false}, {"COM15", 15, false},
      {"COM0", 0, true},  {"COM0:", 0, true},  {"COM16", 0, true},
      {"LOCAL", 0, true}, {"", 0, true},       {"COM-1", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Session s;
    // A speed set beforehand shows that a valid port leaves BaudRate alone and that a bad one
    // replaces it.
    s.BaudRate = "2400";
    ApplyPortRule(s, c.text);
    EXPECT_EQ(s.ComPort, c.port);
    EXPECT_EQ(s.BaudRate, c.local ? "LOCAL" : "2400");
  }
}

// The paths count as already prepared, so lower-case "door.sys" finds no kind. "MYDOOR.SYS" does,
// because only the ending is compared.
TEST(SelectDropFileTest, EndingsInTheFixedOrder) {
  struct Case {
    const char* path;
    int16_t kind;
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", kPcboardSys},  {"C:\\PCB\\USERS.SYS", kUsersSys},
      {"C:\\PCB\\DOOR.SYS", kDoorSys},        {"C:\\PCB\\MYDOOR.SYS", kDoorSys},
      {"C:\\WC\\CALLINFO.BBS", kCallinfoBbs}, {"C:\\W\\CHAIN.TXT", kChainTxt},
      {"C:\\RA\\DORINFO1.DEF", kDorinfoDef},  {"C:\\RA\\DORINFOA.DEF", kDorinfoDef},
      {"C:\\RA\\DORINFO.DEF", kDorinfoDef},   {"DORINFO1.DEF", kDorinfoDef},
      {"C:\\SF\\SFDOORS.DAT", kSfdoorsDat},   {"C:\\BBS\\USERINFO.DAT", kUserinfoDat},
      {"C:\\GT\\GTUSER.BBS", kGtuserBbs},     {"C:\\TRI\\TRIBBS.SYS", kTribbsSys},
      {"C:\\BBS\\door.sys", kNoDropFile},     {"C:\\DORINFO1\\X.TXT", kNoDropFile},
      {"C:\\BBS\\ZUNO.CFG", kNoDropFile},     {"", kNoDropFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SelectDropFile(c.path), c.kind);
  }
}

TEST(PrepareDropFilePathTest, UpperCasesThenSubstitutesTheFirstOfEachToken) {
  // WCNODEID is left unset on purpose: "C:\N%WCNODEID%\CALLINFO.BBS" must shrink to
  // "C:\N\CALLINFO.BBS". The lower-case "\pcb" shows that values are not upper-cased.
  const platform::Environment lookup =
      platform::MapEnvironment({{"PCBDRIVE", "C:"}, {"PCBDIR", "\\pcb"}, {"PCBNODE", "3"}});
  struct Case {
    const char* line;
    const char* path;
  } cases[] = {
      {"%PCBDRIVE%%PCBDIR%\\PCBOARD.SYS", "C:\\pcb\\PCBOARD.SYS"},
      {"  c:\\bbs\\door.sys  ", "C:\\BBS\\DOOR.SYS"},
      {"c:\\node%pcbnode%\\door.sys", "C:\\NODE3\\DOOR.SYS"},
      {"C:\\%PCBNODE%\\%PCBNODE%\\DOOR.SYS", "C:\\3\\%PCBNODE%\\DOOR.SYS"},
      {"C:\\N%WCNODEID%\\CALLINFO.BBS", "C:\\N\\CALLINFO.BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(PrepareDropFilePath(c.line, lookup), c.path);
  }
}

// The Ctrl-Z literal is split in two because "\x1ab" would be read as one longer hex escape. The
// garbage case gives its length, 5, since a string built from the bare literal would end at the
// leading NUL.
TEST(SplitDropLinesTest, EveryLineEndAndEndOfFileThatBbsSoftwareWrites) {
  struct Case {
    const char* name;
    std::string contents;
    int maximum;
    bool trim;
    std::vector<std::string> lines;  // lines 1 to maximum
  } cases[] = {
      {"CR LF", "a\r\nb\r\n", 3, true, {"a", "b", ""}},
      {"LF alone", "a\nb\n", 2, true, {"a", "b"}},
      {"mixed", "a\r\nb\nc\r\n", 3, true, {"a", "b", "c"}},
      {"CR alone", "a\rb\r", 2, true, {"a", "b"}},
      {"no last line end", "a\r\nb", 2, true, {"a", "b"}},
      {"Ctrl-Z at the end", "a\r\nb\r\n\x1a", 3, true, {"a", "b", ""}},
      {"Ctrl-Z ends the file",
       "a\r\n\x1a"
       "b\r\n",
       2,
       true,
       {"a", ""}},
      {"past the maximum", "a\nb\nc\n", 2, true, {"a", "b"}},
      {"empty lines kept in place", "\r\n\r\nc\r\n", 3, true, {"", "", "c"}},
      {"trimmed", "  12  \r\n", 1, true, {"12"}},
      {"untrimmed", "  12  \r\n", 1, false, {"  12  "}},
      {"empty file", "", 2, true, {"", ""}},
      {"binary garbage", std::string("\0\xff\x80 x", 5), 1, true, {std::string("\0\xff\x80 x", 5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = SplitDropLines(c.contents, c.maximum, c.trim);
    // Must hold before the next line, which skips the unused entry 0 and would step past the end
    // of an empty list.
    ASSERT_EQ(lines.size(), static_cast<size_t>(c.maximum) + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.lines);
  }
  // Two lines with or without a closing line end, and none at all in an empty text.
  EXPECT_EQ(CountDropLines("a\r\nb"), 2);
  EXPECT_EQ(CountDropLines("a\r\nb\r\n"), 2);
  EXPECT_EQ(CountDropLines(""), 0);
}

TEST(CompleteAfterReaderTest, FirstNameFromUserNameAndLocalModeFromSpeed) {
  Session s;
  s.UserName = "JOHN Q PUBLIC";
  s.BaudRate = "LOCAL";
  CompleteAfterReader(s);
  EXPECT_EQ(s.FirstName, "JOHN");
  EXPECT_EQ(s.LocalMode, 1);

  Session noBlank;
  noBlank.UserName = "SYSOP";
  noBlank.BaudRate = "Local";
  // Starts at 1 to show that the call clears the flag and does not merely leave it unset.
  noBlank.LocalMode = 1;
  CompleteAfterReader(noBlank);
  EXPECT_EQ(noBlank.FirstName, "");
  EXPECT_EQ(noBlank.LocalMode, 0);  // only the exact "LOCAL" makes a session local
}

TEST(DropFileIoTest, MissingFileIsErrorFiftyThreeWithTheLocation) {
  ScratchDrive drive;
  ReadResult<std::string> read = ReadDropContents("C:\\BBS\\DOOR.SYS", 30, drive.env());
  ASSERT_FALSE(read.ok()) << "read a missing drop file";
  EXPECT_EQ(read.error().failure, ReadFailure::kMissing);
  EXPECT_EQ(read.error().number, 53);
  EXPECT_EQ(read.error().location, 30);
}

// A FIFO that no BBS writes hung the start for ever, /dev/zero was read for ever: whatever is
// not a regular file is a missing drop file, at once, for every kind. (USERS.SYS, which needs
// the PCBoard files read before it, is in pcboard_test.cpp.)
TEST(DropFileIoTest, EveryKindTakesWhatIsNoFileAsAMissingDropFile) {
  for (const DropFileFormat& f : kDropFileFormats) {
    // Left out here because its reader needs other files first.
    if (f.kind == kUsersSys) continue;
    std::string name(f.name);
    // The table's name stands for a family of files; the path needs a real digit in place of the
    // x.
    if (name == "DORINFOx.DEF") name = "DORINFO1.DEF";
    SCOPED_TRACE(name);
    // A new drive for each kind, so files made for one cannot be found by the next.
    ScratchDrive drive;
    for (const testing_fakes::NonRegularFile& file :
         testing_fakes::MakeNonRegularFiles(drive.dir(), name)) {
      SCOPED_TRACE(file.what);
      if (f.kind == kUserinfoDat) {  // it reads the DOOR.SYS beside it first: that one is whole
        // The copy goes into the directory of the file under test, so the DOOR.SYS step succeeds
        // and the failure can only come from USERINFO.DAT.
        drive.Copy("door_sys/DOOR.SYS",
                   (test::fs::path(file.path).parent_path().filename() / "DOOR.SYS").string());
      }
      Session s;
      s.DropFilePath = file.path;
      auto clock = test::FixtureClock();
      // Made before the read and alive to the end of this pass, so the read falls within its span.
      testing_fakes::OneSecondAtMost deadline;
      ReadResult<> read = ReadDropFile(f.kind, s, clock, drive.env());
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().failure, ReadFailure::kMissing);
      EXPECT_EQ(read.error().number, 53);
      // The location must be the one in the kind's own table row, which shows that the reader
      // passed its own code on.
      EXPECT_EQ(read.error().location, f.readLocation);
      EXPECT_NE(read.error().message.find(file.path + ": " + file.what), std::string::npos)
          << read.error().message;
    }
  }
}

TEST(DropFileIoTest, ADropFileOverOneMebibyteIsRefused) {
  ScratchDrive drive;
  // 1,048,577 bytes, one more than 1 MiB. Plain line ends would parse without trouble, so the size
  // alone is the reason for the refusal.
  test::Spit(drive.dir() / "door.sys", std::string((1 << 20) + 1, '\n'));
  ReadResult<std::string> read = ReadDropContents("C:\\DOOR.SYS", 30, drive.env());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().failure, ReadFailure::kMissing);
}

TEST(DropFileIoTest, NamesMatchInAnyCase) {
  ScratchDrive drive;
  // The directory is lower-case and the name mixed, while the DOS path below is all upper-case;
  // resolving the path has to bridge both.
  test::Spit(drive.dir() / "bbs" / "Dorinfo1.Def", "x\r\n");
  ReadResult<std::string> read = ReadDropContents("C:\\BBS\\DORINFO1.DEF", 40, drive.env());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), "x\r\n");
}

TEST(DropFileIoTest, ReplaceKeepsPermissionsAndAFailedWriteLeavesTheOldFileWhole) {
  ScratchDrive drive;
  test::fs::path file = drive.dir() / "door.sys";
  test::Spit(file, "old\r\n");
  ::chmod(file.c_str(), 0640);
  // The file has mode 0640 by now. A newly made file would usually get 0644 under the common umask
  // 022, so finding 0640 afterwards shows that the mode was carried over.
  ReplaceDropFile("C:\\DOOR.SYS", "new\r\n", 31, drive.env());
  EXPECT_EQ(test::Slurp(file), "new\r\n");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A work file that cannot be made (a directory stands in its place) fails the write.
  test::fs::create_directory(drive.dir() / "door.sys.kavrin-new");
  // Caught by hand because the exception's location is checked too; FAIL returns from the test
  // when nothing is thrown.
  try {
    ReplaceDropFile("C:\\DOOR.SYS", "newer\r\n", 31, drive.env());
    FAIL() << "wrote through a work file that cannot be made";
  } catch (const platform::RunTimeError& e) {
    EXPECT_EQ(e.location(), 31);
  }
  // Still the text of the first replacement: the failed one must not have touched the target.
  EXPECT_EQ(test::Slurp(file), "new\r\n");
  test::fs::remove(drive.dir() / "door.sys.kavrin-new");
  EXPECT_FALSE(test::fs::exists(drive.dir() / "door.sys.kavrin-new"));
}

}  // namespace
}  // namespace kavrin::dropfiles
