/*
 * Runs failing bodies under the error trap and looks at what each audience gets: the local screen,
 * the log file, standard error and the caller's line. The fixture's clock, keyboard and screen are
 * fakes, so pauses cost no real time and can be added up afterwards. The log is opened by its bare
 * name, so each test runs with a scratch directory as the current one and returns to the old one
 * at the end.
 */
#include "kavrin/display/error_trap.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>

#include "platform/dos_error.h"
#include "platform/file.h"
#include "testing/kit_fixture.h"
#include "testing/scratch_dir.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

class ErrorTrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_);
    f_.clock.Set(10, 57, 3);
  }
  // Leaves the scratch directory before scratch_ is destroyed along with the fixture.
  void TearDown() override { fs::current_path(old_); }

  // The lambda's exception goes through the whole trap: ErrorTrap ends in a ProgramEnd, which
  // RunWithErrorTrap turns into the value returned here.
  int Fail(int number, int location) {
    return RunWithErrorTrap(f_.kit, [&] {
      throw platform::RunTimeError(number, location, "open DOOR.SYS: No such file");
    });
  }

  long MsWaited() const {
    long total = 0;
    for (auto d : f_.clock.sleeps) total += static_cast<long>(d.count());
    return total;
  }

  testing_fakes::KitFixture f_;
  testing_fakes::ScratchDir scratch_{"error_trap_"};
  // Initialised from scratch_, so it must stay declared after it: members are built in order of
  // declaration.
  fs::path dir_ = scratch_.path();
  fs::path old_;
};

TEST_F(ErrorTrapTest, ShowsTheBannerAndReasonAndLogsTheLine) {
  f_.kit.session.LocalDisplay = -1;
  EXPECT_EQ(Fail(53, 40), 0);
  // The clock was set to 10:57:03, and the log time is read after the two-second pause, hence
  // 10:57:05.
  EXPECT_EQ(platform::ReadWholeFile("KAVRIN.ERR"),
            "Kavrin: ERROR #  53  in Line 40  ON 01-01-1980 AT 10:57:05\r\n");
  // Column 20 is index 19 of the row. The message's 14 characters and the 17 of "
  // Aborting......." make 31.
  EXPECT_EQ(f_.LocalRow(20).substr(19, 31), "File not found  Aborting.......");
  EXPECT_EQ(f_.screen.At(20, 20).attr, 0x8C);  // blinking light red on black
  EXPECT_EQ(f_.screen.At(20, 35).attr, 0x0F);
  bool hashes = false;
  for (int row = 8; row <= 15; ++row) {
    for (int col = 20; col <= 67; ++col) {
      if (f_.screen.At(row, col).ch == '#') {
        hashes = true;
        EXPECT_EQ(f_.screen.At(row, col).attr, 207);
      }
    }
  }
  // Without this check, a screen with no banner at all would pass the loop above.
  EXPECT_TRUE(hashes);
  EXPECT_EQ(f_.terminal.beeps, 1);
  EXPECT_EQ(f_.TakeSent(), "");  // the caller is shown nothing
  EXPECT_EQ(MsWaited(), 2000);
}

// A full disk: the screen and the log say "Disk Full" and where; the sysop's line says which
// file could not be written.
TEST_F(ErrorTrapTest, DiskFullNamesTheFileOnlyForTheSysop) {
  ::testing::internal::CaptureStderr();
  auto fullDisk = [] { throw platform::OsFailure(ENOSPC, "write", "/bbs/door/temp.dat", 210); };
  EXPECT_EQ(RunWithErrorTrap(f_.kit, fullDisk), 0);
  std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(f_.LocalRow(20).substr(19, 26), "Disk Full  Aborting.......");
  EXPECT_EQ(platform::ReadWholeFile("KAVRIN.ERR"),
            "Kavrin: ERROR #  61  in Line 210  ON 01-01-1980 AT 10:57:05\r\n");
  EXPECT_NE(told.find("Disk Full (error 61 in line 210): write /bbs/door/temp.dat: No space left"),
            std::string::npos)
      << told;
  EXPECT_EQ(f_.TakeSent(), "");
}

TEST_F(ErrorTrapTest, UnlistedNumberAndASecondEntryAppended) {
  Fail(53, 40);
  f_.clock.Set(11, 0, 0);
  Fail(100, 7);
  std::string log = platform::ReadWholeFile("KAVRIN.ERR");
  // Skips the first entry with its CR LF. The second is stamped 11:00:02, again two seconds after
  // the time set.
  EXPECT_EQ(log.substr(log.find("\r\n") + 2),
            "Kavrin: ERROR #  100  in Line 7  ON 01-01-1980 AT 11:00:02\r\n");
  EXPECT_EQ(f_.LocalRow(20).substr(19, 15), "Undefined error");
}

TEST_F(ErrorTrapTest, AKeyCutsThePauseShort) {
  f_.keyboard.Press('x');
  Fail(62, 0);
  // The key is already waiting when the pause begins, so the clock never sleeps, and the pause
  // takes the key from the queue.
  EXPECT_EQ(MsWaited(), 0);
  EXPECT_TRUE(f_.keyboard.keys.empty());
}

TEST_F(ErrorTrapTest, ProgramFaultsAreTrappedToo) {
  // substr past the end throws std::out_of_range, a std::logic_error, so it is logged as error 5
  // at location 0. The std::runtime_error below matches no handler and reaches the caller.
  EXPECT_EQ(RunWithErrorTrap(f_.kit, [] { (void)std::string("ab").substr(5); }), 0);
  EXPECT_NE(platform::ReadWholeFile("KAVRIN.ERR").find("ERROR #  5  in Line 0 "),
            std::string::npos);
  EXPECT_THROW(RunWithErrorTrap(f_.kit, [] { throw std::runtime_error("door's own"); }),
               std::runtime_error);
}

TEST_F(ErrorTrapTest, ProgramEndPassesThrough) {
  EXPECT_EQ(RunWithErrorTrap(f_.kit, [] { throw ProgramEnd{0}; }), 0);
  // A ProgramEnd thrown by the body skips the error handlers and only yields its exit code, so
  // nothing is logged.
  EXPECT_FALSE(fs::exists("KAVRIN.ERR"));
}

}  // namespace
}  // namespace kavrin
