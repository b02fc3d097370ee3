#include "zuno/nestora_door.h"

#include <gtest/gtest.h>

namespace zuno {
namespace {

TEST(DoorSettingsTest, ItemsEndAtCommasAndLineEnds) {
  struct Case {
    const char* name;
    const char* contents;
    const char* log;
    const char* count;
  };
  const Case cases[] = {
      {"six lines", "C:\\BBS\\DOOR.SYS\r\nMy BBS\r\nSam\r\nSysop\r\nC:\\BBS\\LOG.TXT\r\nYes\r\n",
       "C:\\BBS\\LOG.TXT", "Yes"},
      {"leading blanks skipped", "a\r\nb\r\nc\r\nd\r\n   log.txt\r\n  no\r\n", "log.txt", "no"},
      {"a comma makes two items", "a\r\nMy BBS, Inc.\r\nc\r\nd\r\nlog.txt\r\nyes\r\n", "d",
       "log.txt"},
      {"LF line ends and no last line end", "a\nb\nc\nd\nlog\nYES", "log", "YES"},
      {"empty sixth line", "a\r\nb\r\nc\r\nd\r\nlog\r\n\r\n", "log", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorSettings settings = ParseDoorSettings(c.contents);
    EXPECT_EQ(settings.LogFilePath, c.log);
    EXPECT_EQ(settings.CountDownload, c.count);
  }
  EXPECT_THROW(ParseDoorSettings("a\r\nb\r\nc\r\nd\r\nlog\r\n"), ConfigurationItemsMissing);
  EXPECT_THROW(ParseDoorSettings(""), ConfigurationItemsMissing);
}

TEST(TransferCommandTest, PortWithOneLeadingBlankAndTheNameAsStored) {
  EXPECT_EQ(TransferCommand(2, "sz", "C:\\FILES", "REPORT.ZIP   "),
            "dSZ 2 sz C:\\FILES\\REPORT.ZIP   ");
  EXPECT_EQ(TransferCommand(12, "sx", "C:\\F\\", "A.B"), "dSZ 12 sx C:\\F\\\\A.B");
}

TEST(PickupLogTest, TheTwoLinesExactly) {
  EXPECT_EQ(PickupLogLines("SysOp", "REPORT.ZIP   ", "12-22-2026"),
            "    ** Nestora ** SysOp  Downloaded REPORT.ZIP   on 12-22-2026\r\n"
            "    --------------------------\r\n");
}

}  // namespace
}  // namespace zuno
