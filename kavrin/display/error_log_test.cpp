/*
 * Checks the error texts character for character and the log file on a real disk. Fixed times and
 * locations go into the text builders, and the results are compared with whole strings, since
 * blanks and line ends are part of the format. The file tests append in a scratch directory and
 * read the file back. The last one lowers a limit of the whole process, so the old limit and
 * signal handler must be restored before anything else writes a file.
 */
#include "kavrin/display/error_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "platform/file.h"
#include "testing/scratch_dir.h"

namespace kavrin {
namespace {

platform::WallTime December21At1057() {
  platform::WallTime t;
  t.year = 1993;
  t.month = 12;
  t.day = 21;
  t.hour = 10;
  t.minute = 57;
  t.second = 3;
  return t;
}

TEST(ErrorLogTest, MessagesOfTheTable) {
  struct Case {
    int number;
    const char* message;
  };
  // 8 and 12 fall in gaps of the table, 0 lies below its first entry and 100 beyond its last, so
  // all four take the fallback text.
  const Case cases[] = {{53, "File not found"},   {62, "Input Past End"}, {63, "Bad record number"},
                        {76, "Path not found"},   {8, "Undefined error"}, {12, "Undefined error"},
                        {100, "Undefined error"}, {0, "Undefined error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(ErrorMessage(c.number), c.message);
  }
}

TEST(ErrorLogTest, LineHasBlanksAroundBothNumbers) {
  EXPECT_EQ(ErrorLogLine(53, 40, December21At1057()),
            "Kavrin: ERROR #  53  in Line 40  ON 12-21-1993 AT 10:57:03\r\n");
  // The minus sign takes the place of the leading blank, so "Line" and "-1" touch while the two
  // blanks before "ON" remain.
  EXPECT_EQ(ErrorLogLine(6, -1, December21At1057()),
            "Kavrin: ERROR #  6  in Line-1  ON 12-21-1993 AT 10:57:03\r\n");
}

// What the sysop reads in the BBS's log of the door's standard error.
TEST(ErrorLogTest, SysopLineNamesWhatFailedAndWhereTheDoorRuns) {
  // The first two cases get the short form: error 53 or 76 together with a relative path. Each of
  // the others breaks one condition, by a full path, another error number or an empty path, and
  // gets the long form.
  struct Case {
    const char* name;
    int number;
    const char* what;
    const char* path;
    const char* line;
  } cases[] = {
      {"started in another directory", 53, "open /home/bbs/ZUNO.CFG: No such file or directory",
       "ZUNO.CFG", "ZUNO.CFG not found in /home/bbs: the door runs in its own directory"},
      {"a directory below the current one", 76,
       "open /home/bbs/DOOR/ZUNO.CFG: No such file or directory", "DOOR/ZUNO.CFG",
       "DOOR/ZUNO.CFG not found in /home/bbs: the door runs in its own directory"},
      {"a full path that is not there", 53,
       "drop file missing: open /bbs/node1/DOOR.SYS: No such file or directory",
       "/bbs/node1/DOOR.SYS",
       "File not found (error 53 in line 30): drop file missing: open /bbs/node1/DOOR.SYS: No "
       "such file or directory; current directory /home/bbs"},
      {"a relative file that is there but cannot be written", 61,
       "write /home/bbs/BBS.LOG: No space left on device", "BBS.LOG",
       "Disk Full (error 61 in line 30): write /home/bbs/BBS.LOG: No space left on device; "
       "current directory /home/bbs"},
      {"no file named", 62, "configuration file /home/bbs/ZUNO.CFG has fewer than 4 lines", "",
       "Input Past End (error 62 in line 30): configuration file /home/bbs/ZUNO.CFG has fewer "
       "than 4 lines; current directory /home/bbs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SysopErrorLine(c.number, 30, c.what, c.path, "/home/bbs"), c.line);
  }
}

TEST(ErrorLogTest, EntriesAreAppended) {
  testing_fakes::ScratchDir dir("error_log_");
  std::string path = (dir / "KAVRIN.ERR").string();
  platform::WallTime later = December21At1057();
  // A different day tells the two entries apart, so the comparison also proves their order.
  later.day = 22;
  AppendErrorLog(path, ErrorLogLine(53, 40, December21At1057()));
  AppendErrorLog(path, ErrorLogLine(62, 0, later));
  EXPECT_EQ(platform::ReadWholeFile(path),
            "Kavrin: ERROR #  53  in Line 40  ON 12-21-1993 AT 10:57:03\r\n"
            "Kavrin: ERROR #  62  in Line 0  ON 12-22-1993 AT 10:57:03\r\n");
}

// A full disk (here a file-size limit: the same error, 61) lets the log be created but not
// written: no empty log is left, and one that was there keeps what it held.
TEST(ErrorLogTest, ALogThatCannotBeWrittenIsNotLeftBehindEmpty) {
  testing_fakes::ScratchDir dir("error_log_");
  const std::string fresh = (dir / "KAVRIN.ERR").string(), old = (dir / "OLD.ERR").string();
  // Written before the limit is set, so this log exists and has contents when the second append
  // fails.
  AppendErrorLog(old, "Kavrin: ERROR #  53  in Line 40\r\n");
  const std::string oldBefore = platform::ReadWholeFile(old);

  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // A write beyond the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with an error code instead.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit none = saved;
  // Only the soft limit drops to 0. The hard limit stays as it was, so the process may raise the
  // soft one again without privileges.
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  // Both start at 0, so an append that does not throw fails the comparisons with 61.
  int freshError = 0, oldError = 0;
  try {
    AppendErrorLog(fresh, ErrorLogLine(61, 210, December21At1057()));
  } catch (const platform::RunTimeError& e) {
    freshError = e.number();
  }
  try {
    AppendErrorLog(old, ErrorLogLine(61, 210, December21At1057()));
  } catch (const platform::RunTimeError& e) {
    oldError = e.number();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  // Checked only after the limit is lifted, because a failing check may itself have to write its
  // report to a file.
  EXPECT_EQ(freshError, 61);
  EXPECT_EQ(oldError, 61);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(platform::ReadWholeFile(old), oldBefore);
}

}  // namespace
}  // namespace kavrin
