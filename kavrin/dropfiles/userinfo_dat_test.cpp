/*
 * Puts a two-line USERINFO.DAT beside a DOOR.SYS, reads both into a session, changes the time left
 * and writes back. The checks then tell which file supplied a value and which was rewritten, so
 * both files must exist before the read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/get_sys.h"
#include "kavrin/dropfiles/put_sys.h"
#include "kavrin/dropfiles/test_support.h"

namespace kavrin::dropfiles {
namespace {

using test::CrLf;
using test::Fixture;
using test::ScratchDrive;
using test::Slurp;
using test::Spit;

TEST(UserinfoDatTest, ItsValuesReplaceDoorSysOnesAndOnlyItIsWrittenBack) {
  ScratchDrive drive;
  drive.Copy("userinfo_dat/DOOR.SYS", "bbs/door.sys");
  Spit(drive.dir() / "bbs" / "USERINFO.DAT", CrLf({"JANE ROE", "9600"}));
  auto clock = test::FixtureClock();
  Session s;
  s.DropFilePath = "C:\\BBS\\USERINFO.DAT";
  ASSERT_TRUE(ReadDropFile(kUserinfoDat, s, clock, drive.env()).ok());
  EXPECT_EQ(s.BaudRate, "9600");
  EXPECT_EQ(s.ComPort, 2);
  EXPECT_EQ(s.LogonTime, "");  // USERINFO.DAT line 6 is empty
  EXPECT_EQ(s.EntryTimeLeft, 0);
  s.TimeLeft = 20;
  dropfiles::WriteDropFile(s, clock, drive.env());
  EXPECT_EQ(Slurp(drive.dir() / "bbs" / "door.sys"), Slurp(Fixture("userinfo_dat/DOOR.SYS")));
  std::vector<std::string> lines = SplitDropLines(Slurp(drive.dir() / "bbs" / "USERINFO.DAT"), 19,
                                                  false);
  // Indexes match line numbers counted from 1: 9600, the second line of the file, is lines[2].
  EXPECT_EQ(lines[2], "9600");
  EXPECT_EQ(lines[8], "20");
  // The file went in with two lines and comes out with all 19.
  EXPECT_EQ(CountDropLines(Slurp(drive.dir() / "bbs" / "USERINFO.DAT")), 19);
}

}  // namespace
}  // namespace kavrin::dropfiles
