#include "kavrin/core/session_end.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "kavrin/core/core_test_support.h"
#include "kavrin/display/error_trap.h"
#include "platform/dos_error.h"
#include "platform/file.h"
#include "testing/scratch_dir.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using core_test::CoreFixture;

TEST(FarewellIndentTest, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(FarewellIndent("Thank YOU FOR USING Nestora"), 26);   // 26.5
  EXPECT_EQ(FarewellIndent("Thank YOU FOR USING Nestoras"), 26);  // 26
  EXPECT_EQ(FarewellIndent("Thank YOU FOR USING Doors"), 28);     // 27.5
  EXPECT_EQ(FarewellIndent(std::string(90, 'x')), 0);
}

TEST(DoorEndTest, FarewellForAPlainCaller) {
  CoreFixture f;
  f.kit.session.AnsiEnabled = 0;
  EXPECT_EQ(f.Ends([&] { DoorEnd(f.kit, kSayFarewell); }), 0);
  EXPECT_EQ(f.TakeSent(), "\r\n" + std::string(26, ' ') + "Thank you for using Nestora\r\n\r\n" +
                              std::string(22, ' ') + "Please wait while Test BBS reloads. \r\n");
  EXPECT_FALSE(f.kit.comm.IsOpen());
  EXPECT_EQ(f.line.connection.closes, 1);  // released, never hung up
}

TEST(DoorEndTest, QuietEndSendsNothing) {
  CoreFixture f;
  EXPECT_EQ(f.Ends([&] { DoorEnd(f.kit, kNoFarewell); }), 0);
  EXPECT_EQ(f.TakeSent(), "");
}

TEST(DoorEndTest, NoDropFileReadShowsTheWritingError) {
  CoreFixture f;
  f.kit.session.DropFileType = kNoDropFile;
  EXPECT_EQ(f.Ends([&] { DoorEnd(f.kit, kNoFarewell); }), 0);
  EXPECT_EQ(f.LocalRow(20).substr(19, 27), "Error writing System File!!");
  EXPECT_EQ(f.clock.Now().second, 3);  // 4 x 18 ticks
}

class DropFileEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "DOOR.SYS") << "COM1:\r\n";
    f_.kit.session.DropFileType = kDoorSys;
    f_.kit.session.DropFilePath = (dir_ / "DOOR.SYS").string();
    f_.kit.session.UserName = "John Doe";
  }
  std::string DropFile() { return platform::ReadWholeFile((dir_ / "DOOR.SYS").string()); }

  CoreFixture f_;
  testing_fakes::ScratchDir scratch_{"door_end_"};
  fs::path dir_ = scratch_.path();
};

TEST_F(DropFileEndTest, WritesTheDropFileBack) {
  EXPECT_EQ(f_.Ends([&] { DoorEnd(f_.kit, kNoFarewell); }), 0);
  EXPECT_NE(DropFile().find("John Doe\r\n"), std::string::npos);
}

// The written-back time left is the time left at the end, not at the last status-line update:
// a transfer's minutes are charged (never below 0), a chat still running is given back.
TEST_F(DropFileEndTest, TimeLeftIsBroughtUpToDateBeforeTheWriteBack) {
  struct Case {
    const char* name;
    int hour, minute;
    int chatStartMinute;  // -1: no chat running
    const char* minutesLeft;
  } cases[] = {
      {"a 30-minute transfer is charged", 10, 30, -1, "15"},
      {"a transfer longer than the time left leaves 0", 11, 5, -1, "0"},
      {"a chat running since 10:10 is given back", 10, 30, 610, "35"},
      {"a chat running across midnight", 0, 10, 1435, "35"},  // 25 in the door, 15 of chat
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session& s = f_.kit.session;
    s.EntryTimeLeft = 45;
    s.TimeLeft = 45;  // as the status line last computed it, at 10:00
    s.DoorStartMinute = c.hour == 0 ? 1425 : 600;
    s.ChatStartMinute = static_cast<int16_t>(c.chatStartMinute);
    s.InChat = c.chatStartMinute >= 0 ? 1 : 0;
    f_.clock.Set(c.hour, c.minute, 0);
    EXPECT_EQ(f_.Ends([&] { DoorEnd(f_.kit, kNoFarewell); }), 0);
    std::string text = DropFile();
    size_t start = 0;
    for (int line = 1; line < 19; ++line) start = text.find("\r\n", start) + 2;
    EXPECT_EQ(text.substr(start, text.find("\r\n", start) - start), c.minutesLeft);
  }
}

TEST_F(DropFileEndTest, LocalCommandLineWritesNothing) {
  f_.kit.CommandLine = "LOCAL";
  EXPECT_EQ(f_.Ends([&] { DoorEnd(f_.kit, kSayFarewell); }), 0);
  EXPECT_EQ(DropFile(), "COM1:\r\n");
  EXPECT_EQ(f_.TakeSent(), "");
}

TEST_F(DropFileEndTest, CarrierLostDuringTheFarewellWritesOnce) {
  ConnectCarrierLost(f_.kit);
  f_.line.connection.dropAfter = 10;  // the line drops inside the first farewell line
  int writes = 0;
  auto end = [&] {
    try {
      DoorEnd(f_.kit, kSayFarewell);
    } catch (const ProgramEnd&) {
      ++writes;
      throw;
    }
  };
  EXPECT_EQ(f_.Ends(end), 0);
  EXPECT_EQ(writes, 1);
  EXPECT_NE(DropFile().find("John Doe\r\n"), std::string::npos);
  EXPECT_EQ(f_.line.connection.sent.size(), 10u);
}

// A run-time failure after the drop file was read (a full disk under the BBS log after a good
// transfer): the error trap shows and logs it as ever, and the drop file goes back as DoorEnd
// writes it, with the transfer's minutes charged. When DoorEnd's own write is what failed, the
// trap does not try it again.
TEST_F(DropFileEndTest, ARunTimeErrorAfterTheDropFileWasReadStillWritesItBack) {
  struct Case {
    const char* name;
    bool failsInDoorEnd;
    const char* logged;  // the start of KAVRIN.ERR's line
    const char* shown;   // the start of the reason on the local screen
  } cases[] = {
      {"the BBS log cannot be written", false, "Kavrin: ERROR #  61  in Line 220", "Disk Full"},
      {"the write-back itself fails", true, "Kavrin: ERROR #  53 ", "File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    fs::path here = fs::current_path();
    fs::current_path(dir_);
    std::ofstream("DOOR.SYS") << "COM1:\r\n";
    Session& s = f.kit.session;
    s.DropFileType = kDoorSys;
    s.UserName = "John Doe";
    s.DropFilePath = c.failsInDoorEnd ? (dir_ / "gone" / "DOOR.SYS").string()
                                      : (dir_ / "DOOR.SYS").string();
    s.EntryTimeLeft = 45;
    ConnectWriteBackOnError(f.kit);
    ::testing::internal::CaptureStderr();
    int exitCode = RunWithErrorTrap(f.kit, [&] {
      f.clock.Set(10, 30, 0);  // a 30-minute transfer
      if (c.failsInDoorEnd) DoorEnd(f.kit, kNoFarewell);
      throw platform::OsFailure(ENOSPC, "write", (dir_ / "BBS.LOG").string(), 220);
    });
    std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, 0);
    std::string log = platform::ReadWholeFile("KAVRIN.ERR");
    EXPECT_EQ(log.rfind(c.logged, 0), 0u) << log;
    EXPECT_EQ(f.LocalRow(20).rfind(std::string(19, ' ') + c.shown, 0), 0u);
    std::string dropFile = platform::ReadWholeFile("DOOR.SYS");
    if (c.failsInDoorEnd) {
      EXPECT_EQ(dropFile, "COM1:\r\n");
      EXPECT_EQ(told.find("not written back"), std::string::npos) << "tried once only: " << told;
    } else {
      EXPECT_NE(dropFile.find("John Doe\r\n"), std::string::npos);
      EXPECT_NE(dropFile.find("\r\n15\r\n"), std::string::npos) << "45 minutes less 30";
    }
    fs::remove("KAVRIN.ERR");
    fs::current_path(here);
  }
}

TEST_F(DropFileEndTest, CarrierLostShowsTheNoticeAndWritesBack) {
  f_.kit.session.LocalDisplay = -1;
  f_.line.connection.DropCarrier();
  EXPECT_EQ(f_.Ends([&] { CarrierLost(f_.kit); }), 0);
  EXPECT_EQ(f_.LocalRow(10).substr(19, 16), "Carrier lost ...");
  EXPECT_NE(DropFile().find("John Doe\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kavrin
