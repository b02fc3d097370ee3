#include "platform/sysop_notice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "platform/file.h"
#include "platform/system_calls.h"
#include "testing/scratch_dir.h"

namespace platform {
namespace {

// Standard error pointed at a file of the test's for as long as the object lives.
class StandardErrorTo {
 public:
  explicit StandardErrorTo(int fd) : saved_(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
  ~StandardErrorTo() { ::dup2(saved_.fd(), STDERR_FILENO); }

 private:
  UniqueFd saved_;
};

TEST(SysopNoticeTest, WrittenOnlyWhenStandardErrorIsNotTheCallersLine) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  UniqueFd ptyMaster(master), ptySlave(slave);
  testing_fakes::ScratchDir scratch("sysop_notice_");
  std::string path = (scratch / "stderr").string();
  UniqueFd log(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(log);

  {
    // The BBS gave the caller's pseudo-terminal for all three descriptors.
    UniqueFd callerAgain(::open(::ttyname(slave), O_RDWR | O_NOCTTY | O_CLOEXEC));
    StandardErrorTo err(slave);
    EXPECT_FALSE(TellSysop("kept off the caller's screen", {callerAgain.fd()}));
  }
  {
    StandardErrorTo err(log.fd());
    EXPECT_TRUE(TellSysop("ZUNO.DAT not found in /srv/bbs", {slave, -1}));
  }
  std::string written = ReadWholeFile(path);
  EXPECT_NE(written.find(": ZUNO.DAT not found in /srv/bbs\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("kept off"), std::string::npos);
}

}  // namespace
}  // namespace platform
