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
  EXPECT_EQ(ErrorLogLine(6, -1, December21At1057()),
            "Kavrin: ERROR #  6  in Line-1  ON 12-21-1993 AT 10:57:03\r\n");
}

TEST(ErrorLogTest, EntriesAreAppended) {
  testing_fakes::ScratchDir dir("error_log_");
  std::string path = (dir / "KAVRIN.ERR").string();
  platform::WallTime later = December21At1057();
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
  AppendErrorLog(old, "Kavrin: ERROR #  53  in Line 40\r\n");
  const std::string oldBefore = platform::ReadWholeFile(old);

  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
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

  EXPECT_EQ(freshError, 61);
  EXPECT_EQ(oldError, 61);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(platform::ReadWholeFile(old), oldBefore);
}

}  // namespace
}  // namespace kavrin
