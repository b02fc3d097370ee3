/*
 * Runs the start-up and the terminal probe against a fake line, a fake clock and real files in a
 * scratch directory. The start-up tests write a configuration and a drop file, fill env_, call
 * Start and then read the session, the recorded port openings and the local screen. The probe
 * tests queue the caller's bytes on the fake clock, call DetectAnsi and compare the bytes sent and
 * the milliseconds passed. Session, port and environment outlive a run, so a test that starts the
 * door twice has to reset them in between.
 */
#include "kavrin/core/door_start.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavrin/core/core_test_support.h"
#include "platform/dos_error.h"
#include "testing/non_regular_files.h"
#include "testing/scratch_dir.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using core_test::CoreFixture;

// A DOOR.SYS of a caller on COM2 at 19200 with 45 minutes left, graphics on.
std::string DoorSys(const std::string& speed = "19200") {
  std::string text;
  const char* lines[] = {"COM2:",       speed.c_str(), "8",        "3",      "38400",
                         "Y",           "N",           "N",        "N",      "John Doe",
                         "Springfield", "555-1212",    "555-1313", "secret", "110",
                         "42",          "12/31/93",    "",         "45",     "GR"};
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// The base of the tests that run DoorStart. One kit serves the whole test, so a second start in
// the same test sees what the first one left unless the test clears it.
class DoorStartTest : public ::testing::Test {
 protected:
  // Besides the call before the test, the table tests call this by hand to begin a case afresh. It
  // leaves the files in the scratch directory and the entries of env_ other than PCBDIR as they
  // are, so those tests erase such leftovers themselves.
  void SetUp() override {
    env_["PCBDIR"] = dir_.string();
    // A kit fresh from the program's start: no port open yet.
    f_.kit.comm.CommClose();
    f_.line.opens.clear();
    f_.kit.session = Session{};
    f_.kit.session.DoorName = "Nestora";
    f_.kit.OnCarrierLost = nullptr;
  }

  // Replaces a file of the same name. The stream is a temporary that closes at the end of the
  // statement, so the bytes are on disk before a start reads them; binary mode keeps the CR LF
  // pairs as given.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  void Config(const std::string& dropPath) {
    Write("ZUNO.CFG", dropPath + "\r\n  My BBS  \r\n Sam \r\nSysop\r\nlog.txt\r\nyes\r\n");
  }
  // Gives -1 when DoorStart came back to its caller and the exit code when it ended the program,
  // which is 0 in the failures tested here. A RunTimeError passes through to the test. The
  // environment is built from env_ at this point, so variables must be set before the call.
  int Start(const std::string& tail) {
    f_.kit.environment = platform::MapEnvironment(env_);
    return f_.Ends([&] { DoorStart(f_.kit, tail); });
  }
  // Lower case on purpose against the ZUNO.CFG that Config writes: a start through this path also
  // needs the file to be found whatever the case of its name.
  std::string Cfg() const { return (dir_ / "zuno.cfg").string(); }

  CoreFixture f_;
  testing_fakes::ScratchDir scratch_{"door_start_"};
  // Initialised from scratch_, so it must stay declared after it; members are built in the order
  // of their declaration.
  fs::path dir_ = scratch_.path();
  std::map<std::string, std::string> env_;
};

TEST_F(DoorStartTest, CommandLineOptions) {
  struct Case {
    const char* tail;
    const char* config;
    int16_t irq;
    int16_t fossil;
  };
  // With IRQ=7 in the environment, "%irq% /5" gives 7, so the variable goes before the number on
  // the command line. "%IRQ%" with no slash option beside it leaves 0 although the variable is
  // set. The name comes back in upper case without its leading blanks: "  zuno.cfg /10" gives
  // "ZUNO.CFG".
  const Case cases[] = {
      {"C:\\DOOR\\ZUNO.CFG /3 /FD", "C:\\DOOR\\ZUNO.CFG", 3, 1},
      {"  zuno.cfg /10", "ZUNO.CFG", 10, 0},
      {"zuno.cfg /fd", "ZUNO.CFG", 0, 1},
      {"zuno.cfg %irq% /5", "ZUNO.CFG", 7, 0},
      {"zuno.cfg %IRQ%", "ZUNO.CFG", 0, 0},
      {"zuno.cfg", "ZUNO.CFG", 0, 0},
  };
  env_["IRQ"] = "7";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(ConfigurationFileName(c.tail), c.config);
    // Without a new session the 3 or 7 of an earlier case could pass for the result of this one.
    f_.kit.session = Session{};
    // "LOCAL" added at the end keeps the run from reading files.
    Start(std::string(c.tail) + " LOCAL");
    EXPECT_EQ(f_.kit.session.ComIrq, c.irq);
    EXPECT_EQ(f_.kit.session.UseFossil, c.fossil);
  }
}

// A word ends at a blank or at the end of the tail and nowhere else: "/FDX" and "/FD/3" are not
// /FD, and the "local" inside a path is not LOCAL. The first word counts too, so a tail of "LOCAL"
// alone asks for a local session.
TEST(CommandWordTest, OptionsAreWholeWordsNotLettersInAPath) {
  struct Case {
    const char* tail;
    bool local;
    bool fossil;
  } cases[] = {
      {"ZUNO.CFG LOCAL", true, false},
      {"zuno.cfg local", true, false},
      {"ZUNO.CFG /3 /FD", false, true},
      {"  zuno.cfg  /fd  ", false, true},
      {"/usr/local/nestora/ZUNO.CFG /FD", false, true},
      {"/srv/local/ZUNO.CFG", false, false},
      {"C:\\LOCALBBS\\ZUNO.CFG /FDX", false, false},
      {"ZUNO.CFG NOTLOCAL /FD/3", false, false},
      {"LOCAL", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(CommandHasWord(c.tail, "LOCAL"), c.local);
    EXPECT_EQ(CommandHasWord(c.tail, "/FD"), c.fossil);
  }
}

TEST(DoorCommandLineTest, TheDropFileWordIsTakenWholeAndLeftOutOfTheTail) {
  struct Case {
    std::vector<std::string> arguments;
    const char* tail;
    std::optional<std::string> dropFile;
  };
  // In the second row "dropfile=" matches in lower case, its value keeps its own case, and the two
  // arguments left are joined to "ZUNO.CFG /3". "XDROPFILE=/a" only contains the word, so it stays
  // in the tail. No arguments at all give an empty tail and no drop file.
  const Case cases[] = {
      {{"ZUNO.CFG", "/FD", "DROPFILE=/bbs/drop/node 1/door32.sys"},
       "ZUNO.CFG /FD",
       "/bbs/drop/node 1/door32.sys"},
      {{"ZUNO.CFG", "dropfile=C:\\NODE1\\DOOR.SYS", "/3"}, "ZUNO.CFG /3", "C:\\NODE1\\DOOR.SYS"},
      // The words it holds are none of the start-up's.
      {{"ZUNO.CFG", "DROPFILE=/srv/LOCAL /FD/door.sys"}, "ZUNO.CFG", "/srv/LOCAL /FD/door.sys"},
      {{"ZUNO.CFG", "DROPFILE=/a/DOOR.SYS", "DROPFILE=/b/DOOR.SYS"}, "ZUNO.CFG", "/b/DOOR.SYS"},
      // The first word is the configuration file's path, whatever it looks like.
      {{"DROPFILE=ZUNO.CFG", "/FD"}, "DROPFILE=ZUNO.CFG /FD", std::nullopt},
      {{"ZUNO.CFG", "XDROPFILE=/a", "LOCAL"}, "ZUNO.CFG XDROPFILE=/a LOCAL", std::nullopt},
      {{}, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    DoorCommandLine line = ReadDoorCommandLine(c.arguments);
    EXPECT_EQ(line.tail, c.tail);
    EXPECT_EQ(line.dropFile, c.dropFile);
  }
}

TEST_F(DoorStartTest, TheDropFileOnTheCommandLineStandsForLineOne) {
  fs::create_directories(dir_ / "node 1");
  std::ofstream(dir_ / "node 1" / "door.sys", std::ios::binary) << DoorSys();
  Config("C:\\NOWHERE\\DOOR.SYS");
  f_.kit.environment = platform::MapEnvironment(env_);
  EXPECT_EQ(f_.Ends([&] {
    DoorStart(f_.kit, DoorCommandLine{Cfg(), "%pcbdir%/node 1/door.sys"});
  }),
            -1);
  // The path is put in upper case but the value of PCBDIR keeps its own. The file on disk is "node
  // 1/door.sys", so it is also found without regard to case, with the blank in its directory's
  // name.
  EXPECT_EQ(f_.kit.session.DropFilePath, dir_.string() + "/NODE 1/DOOR.SYS");
  EXPECT_EQ(f_.kit.session.UserName, "John Doe");
  EXPECT_EQ(f_.kit.session.BbsName, "My BBS") << "the rest of the configuration is read as ever";

  // The first start left the port open and the session filled; both are cleared so that the second
  // one begins as a new program would.
  f_.kit.comm.CommClose();
  f_.kit.session = Session{};
  ::testing::internal::CaptureStderr();
  // The name alone decides here. The file user.txt was never written, yet the door ends with code
  // 0 and a message rather than with the run-time error of a missing file.
  EXPECT_EQ(f_.Ends([&] { DoorStart(f_.kit, DoorCommandLine{Cfg(), "/bbs/node1/user.txt"}); }), 0);
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("DROPFILE= on the command line names /BBS/NODE1/USER.TXT, which is none "
                      "of the drop files"),
            std::string::npos)
      << told;
}

TEST_F(DoorStartTest, CallerCharsetSetting) {
  struct Case {
    const char* value;
    std::optional<comm::CallerCharset> setting;
    comm::CallerCharset line;
    const char* told;  // the sysop's line on standard error
  };
  const Case cases[] = {
      {nullptr, std::nullopt, comm::CallerCharset::kCp437, ""},
      {"utf-8", comm::CallerCharset::kUtf8, comm::CallerCharset::kUtf8, ""},
      {"cp437", comm::CallerCharset::kCp437, comm::CallerCharset::kCp437, ""},
      {"latin1", std::nullopt, comm::CallerCharset::kCp437,
       "KAVRIN_CALLER_CHARSET is \"latin1\", not cp437, utf-8 or auto; the caller's terminal is "
       "asked (auto)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    env_.erase("KAVRIN_CALLER_CHARSET");
    if (c.value) env_["KAVRIN_CALLER_CHARSET"] = c.value;
    // The character set belongs to the comm object and not to the session, so the UTF-8 of the
    // second case would otherwise last into the next ones.
    f_.kit.comm.SetCallerCharset(comm::CallerCharset::kCp437);
    ::testing::internal::CaptureStderr();
    Start("zuno.cfg local");
    std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(f_.kit.CallerCharsetSetting, c.setting);
    EXPECT_EQ(f_.kit.comm.callerCharset(), c.line);
    // This is the check that counts for the cases without a message: finding an empty string
    // succeeds in any text, so the next line alone would accept unexpected output.
    EXPECT_EQ(told.empty(), *c.told == '\0');
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
  }
}

TEST_F(DoorStartTest, LocalSessionDefaultsAndNoFileRead) {
  // 14:05:09 gives the logon time "14:05" and minute 14 * 60 + 5 = 845; the seconds are dropped.
  // No missing.cfg exists, so a result of -1 also shows that LOCAL keeps the start from opening
  // it.
  f_.clock.Set(14, 5, 9);
  EXPECT_EQ(Start("missing.cfg local"), -1);
  const Session& s = f_.kit.session;
  EXPECT_EQ(s.UserName, "SysOp");
  EXPECT_EQ(s.FirstName, "SysOp");
  EXPECT_EQ(s.BaudRate, "LOCAL");
  EXPECT_EQ(s.LocalMode, 1);
  EXPECT_EQ(s.DropFileType, 0);
  EXPECT_EQ(s.EntryTimeLeft, 999);
  EXPECT_EQ(s.LogonTime, "14:05");
  EXPECT_EQ(s.LogonMinute, 845);
  EXPECT_EQ(s.LastCallDate, "010180");
  EXPECT_EQ(s.BbsName, "Local");
  EXPECT_EQ(s.AnsiEnabled, -1);
  EXPECT_EQ(s.DoorStartMinute, 845);
  EXPECT_FALSE(f_.kit.comm.IsOpen());
  EXPECT_EQ(f_.LocalRow(24).substr(0, 10), "1 (LOCAL) ");
  EXPECT_EQ(f_.kit.ConfigurationPath, "") << "no configuration read, none kept";
  EXPECT_EQ(f_.kit.ConfigurationText, "");
}

TEST_F(DoorStartTest, DoorSysSessionOpensThePortAndArmsTheCarrierEvent) {
  Write("DOOR.SYS", DoorSys());
  Config("%PCBDIR%/door.sys");
  EXPECT_EQ(Start(Cfg()), -1);
  const Session& s = f_.kit.session;
  EXPECT_EQ(s.DropFilePath, dir_.string() + "/DOOR.SYS");
  EXPECT_EQ(s.BbsName, "My BBS");
  EXPECT_EQ(s.SysopName, "Sam Sysop");
  EXPECT_EQ(s.UserName, "John Doe");
  EXPECT_EQ(s.FirstName, "John");
  EXPECT_EQ(s.LocalMode, 0);
  // Must be an ASSERT, since the lines below index the first opening and would read past an empty
  // vector.
  ASSERT_EQ(f_.line.opens.size(), 1u);
  EXPECT_FALSE(f_.line.opens[0].fossil);
  EXPECT_EQ(f_.line.opens[0].settings.port, 2);
  EXPECT_EQ(f_.line.opens[0].settings.flowControl, 3);
  EXPECT_TRUE(f_.kit.comm.carrierEvent().IsOn());
  // The configuration as read, resolved path and bytes, for the program's own items.
  EXPECT_EQ(f_.kit.ConfigurationPath, (dir_ / "ZUNO.CFG").string());
  EXPECT_EQ(f_.kit.ConfigurationText,
            "%PCBDIR%/door.sys\r\n  My BBS  \r\n Sam \r\nSysop\r\nlog.txt\r\nyes\r\n");
}

TEST_F(DoorStartTest, FossilModeAndItsRefusal) {
  Write("DOOR.SYS", DoorSys());
  Config("%PCBDIR%/door.sys");
  EXPECT_EQ(Start(Cfg() + " /FD"), -1);
  EXPECT_TRUE(f_.line.opens.at(0).fossil);
  EXPECT_EQ(f_.kit.session.FossilStatus, 0x1954);

  // The refused start needs a closed port, an empty list of openings and a new session, or the
  // results of the first start would still be there.
  f_.kit.comm.CommClose();
  f_.line.opens.clear();
  f_.line.fossilUsable = false;
  f_.kit.session = Session{};
  f_.kit.session.DoorName = "Nestora";
  EXPECT_EQ(Start(Cfg() + " /FD"), 0);
  EXPECT_NE(f_.LocalRow(10).find("Fossil driver not initialized!"), std::string::npos);
}

// DOOR32.SYS with a comm type and a handle; a socket pair stands for the BBS's caller socket.
TEST_F(DoorStartTest, Door32LinesComeFromTheCommTypeAndTheHandle) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int sock = pair[0];
  // A descriptor number that the test process is not expected to have open. With comm type 0 it
  // decides the session: an open socket becomes the caller's line, this number makes the session
  // local.
  constexpr int kNotOpen = 250;
  using Speaks = comm::SocketSpeaks;
  struct Case {
    const char* name;
    int commType;
    int handle;
    const char* options;
    const char* socketSetting;  // KAVRIN_SOCKET, nullptr: unset
    int inheritedFd;            // the descriptor opened; -1: none
    bool fossil;
    Speaks speaks;
  };
  // The handle is used as it is for comm type 2, even when it is not open. /FD goes before the
  // handle: the line is then opened in FOSSIL mode and no descriptor is recorded (-1). An unknown
  // KAVRIN_SOCKET value such as "ssh" falls back to telnet.
  const Case cases[] = {
      {"telnet on the socket", 2, sock, "", nullptr, sock, false, Speaks::kTelnet},
      {"raw for an rlogin caller", 2, sock, "", "raw", sock, false, Speaks::kRaw},
      {"a bad setting is telnet", 2, sock, "", "ssh", sock, false, Speaks::kTelnet},
      {"comm type 0 with a real socket", 0, sock, "", nullptr, sock, false, Speaks::kTelnet},
      {"comm type 0 without one is local", 0, kNotOpen, "", nullptr, -1, false, Speaks::kTelnet},
      {"/FD means standard input and output", 2, sock, " /FD", nullptr, -1, true, Speaks::kTelnet},
      {"a handle that is not open is still the line", 2, kNotOpen, "", nullptr, kNotOpen, false,
       Speaks::kTelnet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // SetUp does not empty env_, so the "raw" or "ssh" of an earlier case has to be removed here.
    env_.erase("KAVRIN_SOCKET");
    if (c.socketSetting) env_["KAVRIN_SOCKET"] = c.socketSetting;
    Write("door32.sys",
          std::to_string(c.commType) + "\r\n" + std::to_string(c.handle) +
              "\r\n38400\r\nMystic\r\n1\r\nJohn Doe\r\nJD\r\n100\r\n60\r\n1\r\n2\r\n");
    Config("%PCBDIR%/DOOR32.SYS");
    EXPECT_EQ(Start(Cfg() + c.options), -1);
    const Session& s = f_.kit.session;
    EXPECT_EQ(s.DropFileType, kDoor32Sys);
    EXPECT_EQ(s.UserName, "John Doe");
    // A line is expected when there is a descriptor or FOSSIL mode; with neither, the session must
    // be local and nothing opened.
    bool opened = c.inheritedFd >= 0 || c.fossil;
    EXPECT_EQ(s.LocalMode, opened ? 0 : 1);
    ASSERT_EQ(f_.line.opens.size(), opened ? 1u : 0u);
    if (!opened) continue;
    EXPECT_EQ(f_.line.opens[0].fossil, c.fossil);
    EXPECT_EQ(f_.line.opens[0].inheritedFd, c.inheritedFd);
    if (c.inheritedFd >= 0) {
      EXPECT_EQ(f_.line.opens[0].speaks, c.speaks);
    }
    EXPECT_TRUE(f_.kit.comm.carrierEvent().IsOn());
  }
  close(pair[0]);
  close(pair[1]);
}

// The word LOCAL as the drop file's speed is enough for a local session. Unlike LOCAL on the
// command line, the drop file has been read by then, so its type stays recorded and is not 0.
TEST_F(DoorStartTest, DropFileSpeedLocalMakesALocalSession) {
  Write("DOOR.SYS", DoorSys("LOCAL"));
  Config("%PCBDIR%/DOOR.SYS");
  EXPECT_EQ(Start(Cfg()), -1);
  EXPECT_EQ(f_.kit.session.LocalMode, 1);
  EXPECT_EQ(f_.kit.session.DropFileType, kDoorSys);
  EXPECT_TRUE(f_.line.opens.empty());
}

TEST_F(DoorStartTest, GtuserTakesPortAndNodeFromConfigurationLinesFiveAndSix) {
  Write("GTUSER.BBS", "A JOHN PUBLIC X 19200,2400 ANSI 12-20-93 60 45 10:47\r\n");
  struct Case {
    const char* tail;  // configuration lines from line 5 on
    int16_t port;
    int16_t node;
  };
  // Empty lines, a negative port and a node of 0 all give 1, so neither number can end up below 1.
  for (Case c : {Case{"2\r\n7\r\n", 2, 7}, Case{"\r\n\r\n", 1, 1}, Case{"-3\r\n0\r\n", 1, 1}}) {
    SCOPED_TRACE(c.tail);
    Write("ZUNO.CFG", std::string("%PCBDIR%/GTUSER.BBS\r\nBBS\r\nSam\r\nSysop\r\n") + c.tail);
    f_.kit.comm.CommClose();
    f_.kit.session = Session{};
    EXPECT_EQ(Start(Cfg()), -1);
    EXPECT_EQ(f_.kit.session.DropFileType, kGtuserBbs);
    EXPECT_EQ(f_.kit.session.ComPort, c.port);
    EXPECT_EQ(f_.kit.session.NodeNumber, c.node);
  }
}

TEST_F(DoorStartTest, FailureScreens) {
  EXPECT_EQ(Start(""), 0);
  EXPECT_EQ(f_.LocalRow(20).substr(19, 41), "No Configuration file has been specified!");

  Config("%PCBDIR%/NOTHING.TXT");
  EXPECT_EQ(Start(Cfg()), 0);
  bool shown = false;
  // The row of the message is left open, but a find result of 0 demands that it begin in the first
  // column.
  for (int row = 1; row <= 23; ++row) {
    if (f_.LocalRow(row).find("Configuration error!  You must specify") == 0) shown = true;
  }
  EXPECT_TRUE(shown);
}

TEST_F(DoorStartTest, MissingFilesAreRunTimeErrors) {
  try {
    Start((dir_ / "none.cfg").string());
    FAIL() << "no error";
  } catch (const platform::RunTimeError& e) {
    EXPECT_EQ(e.number(), 53);
  }
  // Two lines only: the file opens, but its end comes before the start has read the lines it
  // needs. That gives error 62, unlike the 53 of a file that is not there.
  Write("SHORT.CFG", "C:\\DOOR.SYS\r\nBBS\r\n");
  try {
    Start((dir_ / "short.cfg").string());
    FAIL() << "no error";
  } catch (const platform::RunTimeError& e) {
    EXPECT_EQ(e.number(), 62);
  }
  Config("%PCBDIR%/DOOR.SYS");
  try {
    Start(Cfg());
    FAIL() << "no error";
  } catch (const platform::RunTimeError& e) {
    EXPECT_EQ(e.number(), 53);
    // The location tells which file failed, as the number 53 is the same for both: 30 is the drop
    // file, 10 the configuration.
    EXPECT_EQ(e.location(), 30);
  }
  EXPECT_EQ(f_.LocalRow(19).substr(19, 27), "Error reading System File!!");
}

// A FIFO, a device or a directory in the place of the configuration or the drop file ends the
// start at once as that file missing does, with the path and what is there in the error.
TEST_F(DoorStartTest, WhatIsNoFileIsAMissingConfigurationOrDropFile) {
  for (const testing_fakes::NonRegularFile& thing :
       testing_fakes::MakeNonRegularFiles(dir_, "DOOR.SYS")) {
    SCOPED_TRACE(thing.what);
    struct Case {
      const char* name;
      // A function rather than a string, because the drop file case has to write its ZUNO.CFG
      // first, and only when its turn comes.
      std::function<std::string()> configuration;  // the command tail's configuration file
      int location;
    } cases[] = {
        {"configuration", [&] { return thing.path; }, 10},
        {"drop file",
         [&] {
           // The object stands under the name DOOR.SYS in a directory of its own, so only that
           // directory's name has to be put between PCBDIR and the file name.
           Config("%PCBDIR%/" + fs::path(thing.path).parent_path().filename().string() +
                  "/DOOR.SYS");
           return Cfg();
         },
         30},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SetUp();
      std::string tail = c.configuration();
      // Opening a FIFO for reading waits until a writer comes, and here none does. The deadline is
      // set up before the start so that it covers the whole of it.
      testing_fakes::OneSecondAtMost deadline;
      try {
        Start(tail);
        ADD_FAILURE() << "started";
      } catch (const platform::RunTimeError& e) {
        EXPECT_EQ(e.number(), 53);
        EXPECT_EQ(e.location(), c.location);
        EXPECT_NE(std::string(e.what()).find(thing.what), std::string::npos) << e.what();
      }
    }
  }
}

// A drop file that is there but cannot be used: a bad one goes to the error trap without the
// missing-file screen; PCBoard's two quiet ends give exit code 0, one of them with its line.
TEST_F(DoorStartTest, UnreadableDropFilesEndTheDoorAsTheirFailureAsks) {
  struct Case {
    const char* name;
    const char* dropFile;
    std::string contents;
    int number;         // the run-time error for the trap; 0: a quiet end
    const char* shown;  // on the local screen, "" for nothing
  } cases[] = {
      {"GTUSER.BBS short of fields", "GTUSER.BBS", "A JOHN DOE\r\n", 5, ""},
      {"PCBOARD.SYS without a speed", "PCBOARD.SYS", std::string(128, ' '), 0, ""},
      {"USERS.SYS without PCBOARD.SYS", "USERS.SYS", "", 0, "Error reading PCBOARD.SYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The case before leaves a PCBOARD.SYS of 128 blanks in the directory, and the USERS.SYS case
    // depends on there being none. It must go before the Write below, which creates the file again
    // for the case that needs it.
    fs::remove(dir_ / "PCBOARD.SYS");
    Config(std::string("%PCBDIR%/") + c.dropFile);
    Write(c.dropFile, c.contents);
    // Stays 0 when nothing is thrown, which is how a quiet end is told from an error; when
    // something is thrown, the check of the exit code is skipped.
    int number = 0;
    try {
      EXPECT_EQ(Start(Cfg()), 0);
    } catch (const platform::RunTimeError& e) {
      number = e.number();
    }
    EXPECT_EQ(number, c.number);
    std::string screen;
    for (int row = 1; row <= 23; ++row) screen += f_.LocalRow(row);
    EXPECT_EQ(screen.find("Error reading System File!!"), std::string::npos);
    if (*c.shown) {
      EXPECT_NE(screen.find(c.shown), std::string::npos);
    }
  }
}

// The caller's bytes as they arrive: at `ms` after the request, `bytes`.
struct Arrival {
  long ms;
  const char* bytes;
};

// A carriage return, the two bytes that are one character in UTF-8, and the cursor-position
// request. From column 1 a UTF-8 terminal draws one character and reports column 2; a one-byte
// terminal draws two and reports column 3.
constexpr std::string_view kCharsetQuestion = "\r\xC3\xA9\x1b[6n";

// Makes the fake caller send `arrivals`, timed from the cursor-position request, and
// `charsetArrivals`, timed from the character-set question.
void AnswerRequests(CoreFixture& f, const std::vector<Arrival>& arrivals,
                    const std::vector<Arrival>& charsetArrivals = {}) {
  // The lists are captured by value because the callback runs after this function has returned.
  // The fixture is held by reference and must outlive the probe.
  f.line.connection.onSend = [&f, arrivals, charsetArrivals](testing_fakes::FakeConnection& line,
                                                             std::string_view sent) {
    // Compares the whole send, so the blank ahead of the first question and the clean-up after the
    // second trigger no answer. A question sent in several pieces would not be recognised.
    if (sent != "\x1b[6n" && sent != kCharsetQuestion) return;
    for (const Arrival& a : sent == kCharsetQuestion ? charsetArrivals : arrivals) {
      std::string bytes = a.bytes;
      f.clock.Schedule(std::chrono::milliseconds(a.ms), [&line, bytes] { line.Feed(bytes); });
    }
  };
}

TEST(DetectAnsiTest, EndsAsSoonAsTheAnswerIsIn) {
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    int16_t before;
    int16_t after;
    long endsAtMs;  // after the request
  };
  // The wait ends at the "R", or 200 ms after the last byte once a bracket has come: "[24" at 10
  // ms ends it at 210. Pieces at 0, 40 and 90 ms lie close enough together to count as one answer.
  // Without a bracket the wait runs its full length and AnsiEnabled keeps the value it had.
  const Case cases[] = {
      {"answer in one piece", {{0, "\x1b[24;1R"}}, 0, -1, 0},
      {"answer in pieces", {{0, "\x1b"}, {40, "[24"}, {90, ";1R"}}, 0, -1, 90},
      {"a key typed right after the answer", {{5, "\x1b[24;1Rx"}}, 0, -1, 5},
      {"a key before the answer", {{0, "y"}, {30, "\x1b[3;7R"}}, 0, -1, 30},
      {"answer cut after its bracket", {{10, "\x1b[24"}}, 0, -1, 210},
      {"no answer", {}, 0, 0, 1978},
      {"no answer, ANSI from the drop file", {{100, "xyz"}}, -1, -1, 1978},
      {"answer after the two seconds", {{2500, "\x1b[24;1R"}}, 0, 0, 1978},
      {"answer cut by the wait", {{10, "\x1b[24"}, {1500, ";1R"}}, 0, -1, 210},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    f.kit.CallerCharsetSetting = comm::CallerCharset::kCp437;  // the first question alone
    f.kit.session.AnsiEnabled = c.before;
    // Holds a bracket on purpose: if it were still waiting when the question goes out, it would
    // pass for the beginning of an answer.
    f.line.connection.Feed("[stale");  // thrown away before the question
    AnswerRequests(f, c.arrivals);
    long long startMs = f.clock.Elapsed();
    DetectAnsi(f.kit);
    EXPECT_EQ(f.TakeSent(), " \x1b[6n");
    EXPECT_EQ(f.kit.session.AnsiEnabled, c.after);
    EXPECT_EQ(f.clock.Elapsed() - startMs, c.endsAtMs);
    EXPECT_EQ(f.kit.comm.CommCharReady(), 0);  // nothing of the answer is left as keys
    // Lets the arrivals at 1500 and 2500 ms come in after the probe has ended; they must be
    // dropped as well, or the door would take them for keys.
    f.clock.Sleep(std::chrono::seconds(3));
    EXPECT_EQ(f.kit.comm.CommCharReady(), 0) << "nor of what came of it after the wait";
  }
}

TEST(DetectAnsiTest, AsksAnAnsiTerminalForItsCharacterSet) {
  using comm::CallerCharset;
  struct Case {
    const char* name;
    std::vector<Arrival> position;  // the answer to the first question
    std::vector<Arrival> charset;   // and to the second
    CallerCharset found;
    long endsAtMs;
  };
  // clang-format off
  const Case cases[] = {
      {"UTF-8 terminal", {{20, "\x1b[5;10R"}}, {{20, "\x1b[5;2R"}}, CallerCharset::kUtf8, 40},
      {"one-byte terminal", {{20, "\x1b[5;10R"}}, {{20, "\x1b[5;3R"}}, CallerCharset::kCp437,
       40},
      {"answer in pieces",
       {{20, "\x1b[5;10R"}},
       {{5, "\x1b[5"}, {15, ";2"}, {25, "R"}},
       CallerCharset::kUtf8,
       45},
      {"answer followed at once by a key",
       {{20, "\x1b[5;10R"}},
       {{20, "\x1b[5;2Rq"}},
       CallerCharset::kUtf8,
       40},
      {"far terminal, answers 1.5 s late", {{1500, "\x1b[5;10R"}}, {{1500, "\x1b[5;2R"}},
       CallerCharset::kUtf8, 3000},
      // No answer: three round trips of the first answer, 100 ms at least, at most the ANSI
      // question's own wait.
      {"no answer, quick line", {{20, "\x1b[5;10R"}}, {}, CallerCharset::kCp437, 20 + 100},
      {"no answer", {{80, "\x1b[5;10R"}}, {}, CallerCharset::kCp437, 80 + 240},
      {"no answer, slow line", {{400, "\x1b[5;10R"}}, {}, CallerCharset::kCp437, 400 + 1200},
      {"no answer, far line", {{1500, "\x1b[5;10R"}}, {}, CallerCharset::kCp437,
       1500 + 1978},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    AnswerRequests(f, c.position, c.charset);
    long long startMs = f.clock.Elapsed();
    DetectAnsi(f.kit);
    EXPECT_EQ(f.kit.session.AnsiEnabled, -1);
    EXPECT_EQ(f.kit.comm.callerCharset(), c.found);
    // With both answers in, the time is the sum of the two delays: 20 + 20 = 40, or 20 + 25 = 45
    // in pieces. Without a second answer the first delay sets the wait: 3 * 80 = 240, 3 * 20 = 60
    // raised to 100, and 3 * 1500 = 4500 cut to 1978.
    EXPECT_EQ(f.clock.Elapsed() - startMs, c.endsAtMs);
    // What the question drew is blanked and the cursor put back after the first probe.
    EXPECT_EQ(f.TakeSent(), " \x1b[6n" + std::string(kCharsetQuestion) + "\r  \x1b[5;10H");
    EXPECT_EQ(f.kit.comm.CommCharReady(), 0);
  }
}

TEST(DetectAnsiTest, NoCharacterSetQuestionWithoutAPositionOrWhenSet) {
  struct Case {
    const char* name;
    const char* answer;
    std::optional<comm::CallerCharset> setting;
  };
  const Case cases[] = {
      {"no ANSI answer", "", std::nullopt},
      {"an answer without a position", "\x1b[R", std::nullopt},
      {"set to code page 437", "\x1b[5;10R", comm::CallerCharset::kCp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    f.kit.CallerCharsetSetting = c.setting;
    // A UTF-8 answer lies ready for the second question, so asking it by mistake would show twice:
    // in the bytes sent and in the caller's character set.
    AnswerRequests(f, {{10, c.answer}}, {{10, "\x1b[5;2R"}});
    DetectAnsi(f.kit);
    EXPECT_EQ(f.TakeSent(), " \x1b[6n");
    EXPECT_EQ(f.kit.comm.callerCharset(), comm::CallerCharset::kCp437);
  }
}

TEST(DetectAnsiTest, LocalSessionHasAnsi) {
  CoreFixture f;
  f.kit.session.LocalMode = 1;
  int ran = 0;
  DetectAnsi(f.kit, [&] { ++ran; });
  EXPECT_EQ(f.kit.session.AnsiEnabled, -1);
  // Nothing may be sent in a local session, since there is no caller's terminal to answer.
  EXPECT_EQ(f.TakeSent(), "");
  EXPECT_EQ(ran, 1) << "the start's remaining work runs in a local session too";
}

// The start's remaining work runs once, with the first question already sent and before its
// answer is read, so the caller's terminal answers meanwhile.
TEST(DetectAnsiTest, RunsTheRemainingWorkWhileTheTerminalAnswers) {
  CoreFixture f;
  f.kit.session.AnsiEnabled = 0;
  AnswerRequests(f, {{20, "\x1b[5;10R"}}, {{20, "\x1b[5;2R"}});
  std::vector<std::string> sent;  // what had gone to the caller at each run
  std::vector<long long> atMs;    // and when, from the start
  const long long startMs = f.clock.Elapsed();
  // One entry is added per run, so comparing with lists of one element also proves that the work
  // ran exactly once.
  DetectAnsi(f.kit, [&] {
    sent.push_back(f.TakeSent());
    atMs.push_back(f.clock.Elapsed() - startMs);
  });
  EXPECT_EQ(sent, std::vector<std::string>{" \x1b[6n"});
  EXPECT_EQ(atMs, std::vector<long long>{0}) << "before the answer due at 20 ms";
  // 20 ms for each of the two answers. The work takes no time on the fake clock, so it adds
  // nothing to the probe.
  EXPECT_EQ(f.clock.Elapsed() - startMs, 40);
  EXPECT_EQ(f.kit.session.AnsiEnabled, -1);
  EXPECT_EQ(f.kit.comm.callerCharset(), comm::CallerCharset::kUtf8);
}

}  // namespace
}  // namespace kavrin
