#include "zuno/nestora_door.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boxfile/box_file.h"
#include "kavrin/api/door_impl.h"
#include "platform/file.h"
#include "platform/key_decoder.h"
#include "testing/kit_fixture.h"
#include "testing/scratch_dir.h"

namespace zuno {
namespace {

TEST(DoorSettingsTest, ItemsEndAtCommasAndLineEnds) {
  struct Case {
    const char* name;
    const char* contents;
    const char* log;
    const char* count;
  };
  // clang-format off
  const Case cases[] = {
      {"six lines", "C:\\BBS\\DOOR.SYS\r\nMy BBS\r\nSam\r\nSysop\r\nC:\\BBS\\LOG.TXT\r\nYes\r\n",
       "C:\\BBS\\LOG.TXT", "Yes"},
      {"leading blanks skipped", "a\r\nb\r\nc\r\nd\r\n   log.txt\r\n  no\r\n", "log.txt", "no"},
      {"a comma in the BBS's name stays in line 2",
       "a\r\nLakeside BBS, Inc.\r\nc\r\nd\r\nlog.txt\r\nyes\r\n", "log.txt", "yes"},
      {"a comma from line 5 on makes two items", "a\r\nb\r\nc\r\nd\r\nlog.txt,yes\r\n",
       "log.txt", "yes"},
      {"LF line ends and no last line end", "a\nb\nc\nd\nlog\nYES", "log", "YES"},
      {"empty sixth line", "a\r\nb\r\nc\r\nd\r\nlog\r\n\r\n", "log", ""},
      {"a lone CR ends a line", "a\rb\rc\rd\rlog\rYES\r", "log", "YES"},
      {"line ends mixed", "a\rb\nc\r\nd\rlog\r\n\r", "log", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = ParseDoorSettings(c.contents);
    ASSERT_TRUE(settings.ok()) << settings.error().reason;
    EXPECT_EQ(settings.value().LogFilePath, c.log);
    EXPECT_EQ(settings.value().CountDownload, c.count);
  }
  for (const char* shortOfItems : {"a\r\nb\r\nc\r\nd\r\nlog\r\n", "", "a,b,c\r\nd,log,yes\r\n"}) {
    SCOPED_TRACE(shortOfItems);
    auto settings = ParseDoorSettings(shortOfItems);
    ASSERT_FALSE(settings.ok());
    EXPECT_NE(settings.error().reason.find("the door needs six"), std::string::npos);
  }
}

TEST(TransferCommandTest, TheFilesPathIsOneArgument) {
  auto fixed = [](const char* directory, const char* fileName) {
    return boxfile::BoxRecord{"K", "A", directory, fileName, ""}.ToLine();
  };
  struct Case {
    int port;
    const char* command;
    std::string line;  // the record in the box file
    std::vector<std::string> argv;
  };
  // clang-format off
  const Case cases[] = {
      {2, "sz", fixed("C:\\FILES", "REPORT.ZIP"), {"dSZ", "2", "sz", "C:\\FILES\\REPORT.ZIP"}},
      {12, "sx", fixed("C:\\F\\", "A.B"), {"dSZ", "12", "sx", "C:\\F\\\\A.B"}},
      {-1, "sb", fixed("C:\\F", "A.B"), {"dSZ-1", "sb", "C:\\F\\A.B"}},
      {1, "sz", fixed("C:\\FILES", "R.Z ZUNO.DAT"), {"dSZ", "1", "sz", "C:\\FILES\\R.Z ZUNO.DAT"}},
      {1, "sz", fixed("C:\\MY FILES", "A B"), {"dSZ", "1", "sz", "C:\\MY FILES\\A B"}},
      {1, "sz", boxfile::WholeNamesLine({"Ann", "/srv/My Files/annual 2026.pdf ", "", false}).value(),
       {"dSZ", "1", "sz", "/srv/My Files/annual 2026.pdf "}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TransferArguments(c.port, c.command, boxfile::ReadBoxLine(c.line, 1).path), c.argv);
  }
}

TEST(PickupLogTest, TheTwoLinesExactly) {
  EXPECT_EQ(PickupLogLines("SysOp", "REPORT.ZIP   ", "12-22-2026"),
            "    ** Nestora ** SysOp  Downloaded REPORT.ZIP   on 12-22-2026\r\n"
            "    --------------------------\r\n");
}

TEST(PickupLogTest, ControlBytesFromTheDropFileOrTheBoxFileShowInCaretForm) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string user;
    std::string logged;
  };
  // clang-format off
  const Case cases[] = {
      {"an ordinary name", "John Doe", "John Doe"},
      {"code page 437 letters stay", "J\x81rgen M\x94ller \xE1", "J\x81rgen M\x94ller \xE1"},
      {"an escape sequence that would clear the sysop's screen", "\x1b[2J\x1b]0;x\x07" "Bob",
       "^[[2J^[]0;x^GBob"},
      {"line ends cannot forge a log line", "Eve\r\n    ** Nestora ** Mallory",
       "Eve^M^J    ** Nestora ** Mallory"},
      {"NUL, the last control byte and DEL", "a\0b\x1F\x7F"s, "a^@b^_^?"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PickupLogLines(c.user, "A.ZIP\x1b", "12-22-2026"),
              "    ** Nestora ** " + c.logged +
                  "  Downloaded A.ZIP^[on 12-22-2026\r\n"
                  "    --------------------------\r\n");
  }
}

}  // namespace
}  // namespace zuno

// The whole door on fakes: a caller on a fake line, keys of the sysop at set times of the fake
// clock, the door's files in a temporary directory.
namespace zuno {
namespace {

namespace fs = std::filesystem;

// Keys that become ready at given seconds after the start of the fake clock.
class TimedKeyboard : public platform::Keyboard {
 public:
  explicit TimedKeyboard(platform::Clock& clock) : clock_(clock), start_(Seconds()) {}
  void At(int second, int key) { keys_.push_back({second, key}); }
  bool KeyReady() override { return !keys_.empty() && Seconds() - start_ >= keys_.front().first; }
  int ReadKey() override {
    if (!KeyReady()) return 0;
    int key = keys_.front().second;
    keys_.pop_front();
    return key;
  }
  int PollDescriptor() const override { return -1; }
  int PollTimeoutMs() const override { return -1; }

 private:
  int Seconds() { return platform::SecondsOfDay(clock_.Now()); }
  platform::Clock& clock_;
  int start_;
  std::deque<std::pair<int, int>> keys_;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class DoorOnFakesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_);
    std::ofstream("DOOR.SYS") << "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nN\r\nN\r\n"
                                 "John Doe\r\n\r\n\r\n\r\n\r\n10\r\n1\r\n\r\n\r\n60\r\nGR\r\n";
    std::ofstream("ZUNO.CFG") << (dir_ / "DOOR.SYS").string()
                              << "\r\nBBS\r\nSam\r\nSysop\r\nlog.txt\r\nno\r\n";
    std::ofstream("zuno.dat")
        << "KJOHN DOE           C:\\FILES            REPORT.ZIP   FIGURES\r\n";
    f_.kit.comm.CommClose();
    f_.clock.Set(10, 0, 0);
    f_.line.connection.onSend = [](testing_fakes::FakeConnection& line, std::string_view sent) {
      if (sent == "\x1b[6n") line.Feed("\x1b[1;1R");
    };
  }
  void TearDown() override { fs::current_path(old_); }

  int Run(platform::Keyboard& keyboard) {
    kavrin::Kit kit(f_.ServicesWith(keyboard));
    kavrin::Door door = kavrin::Door::Impl::Wrap(std::make_unique<kavrin::Door::Impl>(kit));
    if (auto problem = RunNestora(door, {"ZUNO.CFG"})) ADD_FAILURE() << problem->reason;
    return door.ended() ? door.exitCode() : -1;
  }

  testing_fakes::KitFixture f_;
  testing_fakes::ScratchDir scratch_{"zuno_door_"};
  fs::path dir_ = scratch_.path();
  fs::path old_;
};

TEST_F(DoorOnFakesTest, MenuIsWrittenAgainWhenItsTimeRunsOut) {
  TimedKeyboard keys(f_.clock);
  keys.At(3, '\r');                  // Enter at the title's pause
  keys.At(100, platform::kKeyHome);  // the sysop looks at the key help: not idle
  keys.At(250, platform::kKeyHome);
  keys.At(320, 'r');  // after the menu's 300 seconds
  EXPECT_EQ(Run(keys), 0);
  const std::string& sent = f_.line.connection.sent;
  EXPECT_EQ(Count(sent, "Press (D) to Download File"), 2u);
  EXPECT_EQ(Count(sent, "Ready to send your file!"), 1u);  // the upper part stays
}

// Every text of the title and the download screen reaches the caller at its place and in its
// colour, the menu's key echoed where its prompt stands.
TEST_F(DoorOnFakesTest, ScreenTextsInTheirPlacesAndColours) {
  // The description's escapes, which would retitle the caller's window and clear the screen,
  // are shown as characters.
  std::ofstream("zuno.dat") << "KJOHN DOE           C:\\FILES            REPORT.ZIP   "
                               "FIG\x1b]0;OWNED\x07\x1b[2J\r\n";
  TimedKeyboard keys(f_.clock);
  keys.At(3, '\r');
  keys.At(5, 'r');
  EXPECT_EQ(Run(keys), 0);
  const std::string& sent = f_.line.connection.sent;
  struct Case {
    const char* position;
    const char* colour;
    std::string text;
  };
  const Case cases[] = {
      {"6;35", "1;34;40", "Version: "},
      {"6;45", "0;36;40", std::string(kDoorVersion)},
      {"10;5", "1;31;40", "Checking Your Nestora!"},
      {"10;30", "1;33;40", "You Have A Private File Waiting!"},
      {"9;20", "1;36;40", "Ready to send your file!"},
      {"10;20", "1;31;40", "File Name: REPORT.ZIP   "},
      {"11;20", "1;31;40", "Description: FIG<]0;OWNED.<[2J"},
      {"12;20", "1;35;40", "Protocol: "},
      {"12;30", "1;37;40", "Zmodem"},
      {"17;20", "1;37;40", "Press (C) to Change Protocols"},
      {"18;20", "1;37;40", "Press (D) to Download File"},
      {"19;20", "1;37;40", "Press (R) to Retrun to BBS"},
      {"20;30", "1;37;40", ""},   // the menu's empty prompt
      {"20;30", "1;35;40", "r"},  // the key typed at it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string bytes = std::string("\x1b[") + c.position + "f\x1b[" + c.colour + "m" +
                              c.text + "\x1b[0m";
    EXPECT_EQ(Count(sent, bytes), 1u);
  }
  EXPECT_EQ(Count(sent, "\x1b]"), 0u);
}

TEST_F(DoorOnFakesTest, IdleCallerAtTheMenuIsSentBack) {
  TimedKeyboard keys(f_.clock);
  keys.At(3, '\r');
  EXPECT_EQ(Run(keys), 0);
  EXPECT_EQ(Count(f_.line.connection.sent, "Keyboard timeout after 5.0 minutes . . ."), 1u);
  EXPECT_NE(platform::ReadWholeFile((dir_ / "DOOR.SYS").string()).find("John Doe"),
            std::string::npos);
}

}  // namespace
}  // namespace zuno

namespace zuno {
namespace {

// The title screen file starts at the top left of the sysop's screen as well as the caller's:
// the door clears the local screen itself before it shows the file.
TEST_F(DoorOnFakesTest, TitleFileStartsAtTheTopOfBothScreens) {
  std::ofstream("NESTO1.DAT") << "NESTORA TITLE\r\n";
  std::ofstream("zuno.dat") << "KMARY JONES         C:\\FILES            REPORT.ZIP   FIGURES\r\n";
  TimedKeyboard keys(f_.clock);
  EXPECT_EQ(Run(keys), 0);
  EXPECT_EQ(f_.LocalRow(1).substr(0, 13), "NESTORA TITLE");
  EXPECT_EQ(f_.LocalRow(6).substr(34, 13), "Version:  1.1");
  EXPECT_EQ(f_.LocalRow(10).substr(29, 35), "Your Have No Private Files Waiting!");
}

}  // namespace
}  // namespace zuno

namespace zuno {
namespace {

// A DOOR.SYS of 52 lines for John Doe on port 1 with `downloads` on line 29.
std::string DoorSys(const std::string& downloads) {
  std::vector<std::string> lines(52);
  const std::pair<int, const char*> values[] = {
      {1, "COM1:"}, {2, "38400"}, {3, "8"},   {4, "1"},         {5, "38400"}, {6, "Y"},
      {7, "N"},     {8, "N"},     {9, "N"},   {10, "John Doe"}, {15, "10"},   {16, "1"},
      {19, "60"},   {20, "GR"},   {21, "23"}, {28, "3"},        {38, "N"},    {44, "10:00"}};
  for (const auto& [number, value] : values) lines[static_cast<size_t>(number - 1)] = value;
  lines[28] = downloads;
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string DropLine(const fs::path& file, size_t number) {
  std::string text = platform::ReadWholeFile(file.string());
  size_t start = 0;
  for (size_t n = 1; n < number; ++n) start = text.find("\r\n", start) + 2;
  return text.substr(start, text.find("\r\n", start) - start);
}

// A pickup on line: the transfer command, then the record removed, the two log lines and the
// download counted; a count already at its largest stays there instead of wrapping round.
TEST_F(DoorOnFakesTest, PickupCountsTheDownloadWithoutWrappingRound) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {{"7", "8"}, {"2147483647", "2147483647"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    std::ofstream("DOOR.SYS") << DoorSys(c.before);
    std::ofstream("ZUNO.CFG") << (dir_ / "DOOR.SYS").string()
                              << "\r\nBBS\r\nSam\r\nSysop\r\nlog.txt\r\nYes\r\n";
    std::ofstream("zuno.dat")
        << "KJOHN DOE           C:\\FILES            REPORT.ZIP   FIGURES\r\n";
    fs::remove("log.txt");
    f_.runner.calls.clear();
    f_.line.connection.sent.clear();
    TimedKeyboard keys(f_.clock);
    keys.At(3, '\r');
    keys.At(5, 'd');
    EXPECT_EQ(Run(keys), 0);
    ASSERT_EQ(f_.runner.calls.size(), 1u);
    EXPECT_EQ(f_.runner.calls[0].argv,
              (std::vector<std::string>{"dSZ", "1", "sz", "C:\\FILES\\REPORT.ZIP"}));
    EXPECT_EQ(Count(f_.line.connection.sent, "Ready to Send VIA Zmodem"), 1u);
    EXPECT_EQ(platform::ReadWholeFile((dir_ / "zuno.dat").string()), "");
    EXPECT_EQ(Count(platform::ReadWholeFile((dir_ / "log.txt").string()),
                    "    ** Nestora ** John Doe  Downloaded REPORT.ZIP   on "),
              1u);
    EXPECT_EQ(DropLine(dir_ / "DOOR.SYS", 29), c.after);
  }
}

}  // namespace
}  // namespace zuno

namespace zuno {
namespace {

// The pickup's order: the record is removed and the download counted before the file is
// deleted and the log written, so a failing log leaves neither a record for a file the caller
// already has nor an uncounted download; a local pickup keeps the file it pointed the sysop to.
TEST_F(DoorOnFakesTest, PickupRemovesTheRecordFirstAndKeepsALocalFile) {
  struct Case {
    const char* name;
    const char* port;  // DOOR.SYS line 1: COM0 is a local session
    const char* flag;
    bool logWritable;
    bool fileKept;
  } cases[] = {
      {"D record on line: file deleted, then logged", "COM1:", "D", true, false},
      {"K record on line: file kept", "COM1:", "K", true, true},
      {"D record picked up locally: file kept", "COM0:", "D", true, true},
      {"log that cannot be written: record already gone", "COM1:", "D", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string door = DoorSys("7");
    door.replace(0, door.find("\r\n"), c.port);
    std::ofstream("DOOR.SYS") << door;
    fs::remove_all("log");
    if (!c.logWritable) fs::create_directory("log");  // a directory cannot be appended to
    std::ofstream("ZUNO.CFG") << (dir_ / "DOOR.SYS").string()
                              << "\r\nBBS\r\nSam\r\nSysop\r\nlog\r\nYes\r\n";
    fs::create_directories("files");
    std::ofstream("files/report.zip") << "PAYLOAD";
    std::ofstream("zuno.dat") << c.flag
                              << "JOHN DOE           FILES               REPORT.ZIP   FIGURES\r\n";
    TimedKeyboard keys(f_.clock);
    keys.At(3, '\r');
    keys.At(5, 'd');
    kavrin::Kit kit(f_.ServicesWith(keys));
    kavrin::Door session = kavrin::Door::Impl::Wrap(std::make_unique<kavrin::Door::Impl>(kit));
    if (auto problem = RunNestora(session, {"ZUNO.CFG"})) ADD_FAILURE() << problem->reason;
    EXPECT_EQ(session.reason() == kavrin::EndReason::kError, !c.logWritable);
    EXPECT_EQ(platform::ReadWholeFile((dir_ / "zuno.dat").string()), "");
    EXPECT_EQ(kit.session.Downloads, 8);
    EXPECT_EQ(fs::exists("files/report.zip"), c.fileKept);
    if (c.logWritable) {
      EXPECT_EQ(Count(platform::ReadWholeFile((dir_ / "log").string()),
                      "    ** Nestora ** John Doe  Downloaded REPORT.ZIP   on "),
                1u);
    }
  }
}

}  // namespace
}  // namespace zuno

namespace zuno {
namespace {

// A fresh install has no box file until the utility's first append: nothing waits for anyone.
// A box file that is there but cannot be read is still the error trap's.
TEST_F(DoorOnFakesTest, MissingBoxFileMeansNoRecordWaiting) {
  fs::remove("zuno.dat");
  TimedKeyboard keys(f_.clock);
  EXPECT_EQ(Run(keys), 0);
  EXPECT_EQ(Count(f_.line.connection.sent, "Your Have No Private Files Waiting!"), 1u);

  fs::create_directory("zuno.dat");  // there, but no file: told as a missing one is
  EXPECT_EQ(Run(keys), 0);
  EXPECT_EQ(Count(f_.line.connection.sent, "Your Have No Private Files Waiting!"), 2u);
}

}  // namespace
}  // namespace zuno

namespace zuno {
namespace {

// A record too long for the fixed columns: found on the caller's whole name, offered with the
// path's last component cut where row 10 ends, sent as the whole path (or, locally, its
// directory shown), logged with the whole name, and removed with the rest of the box file kept
// in its order.
TEST_F(DoorOnFakesTest, AWholeNameRecordIsOfferedSentLoggedAndRemoved) {
  const std::string user = "Johnathan Q. Doe-Smithers";  // 25 characters
  const std::string name = "annual-report-2026-with-every-figure-of-the-year-in-it.pdf";
  const fs::path directory = dir_ / "private" / "johndoe";
  const std::string path = (directory / name).string();
  const std::string other = "KJANE               C:\\FILES            A.ZIP        HERS";
  const std::string cut = boxfile::BoxRecord{"K", user, "C:\\FILES", "A.ZIP", ""}.ToLine();
  const std::string record = boxfile::WholeNamesLine({user, path, "Figures\x1b[2J", true}).value();
  const std::string later = boxfile::WholeNamesLine({user, "/srv/later.pdf", "", false}).value();
  for (const char* port : {"COM1:", "COM0:"}) {
    SCOPED_TRACE(port);
    const bool local = std::string(port) == "COM0:";
    fs::create_directories(directory);
    std::ofstream(path) << "PAYLOAD";
    std::string door = DoorSys("7");
    door.replace(door.find("John Doe"), 8, user);
    door.replace(0, door.find("\r\n"), port);
    std::ofstream("DOOR.SYS") << door;
    std::ofstream("ZUNO.CFG") << (dir_ / "DOOR.SYS").string()
                              << "\r\nBBS\r\nSam\r\nSysop\r\nlog.txt\r\nno\r\n";
    std::ofstream("zuno.dat", std::ios::binary) << other << "\r\n"
                                                << cut << "\r\n"
                                                << record << "\r\n"
                                                << later << "\r\n";
    fs::remove("log.txt");
    f_.runner.calls.clear();
    f_.line.connection.sent.clear();
    TimedKeyboard keys(f_.clock);
    keys.At(3, '\r');
    keys.At(5, 'd');
    EXPECT_EQ(Run(keys), 0);
    if (local) {  // the sysop's screen as it stands at the end
      EXPECT_EQ(f_.LocalRow(10).substr(19), "File Name: " + name.substr(0, 50));
      EXPECT_EQ(f_.LocalRow(11).substr(19, 24), "Description: Figures<[2J");
      EXPECT_TRUE(f_.runner.calls.empty());
      EXPECT_EQ(f_.LocalRow(20).substr(19, 20 + directory.string().size()),
                "File is Located at: " + directory.string());
    } else {  // the caller's bytes (the sysop's screen is cleared after the transfer)
      EXPECT_EQ(Count(f_.line.connection.sent,
                      "\x1b[10;20f\x1b[1;31;40mFile Name: " + name.substr(0, 50) + "\x1b[0m"),
                1u);
      ASSERT_EQ(f_.runner.calls.size(), 1u);
      EXPECT_EQ(f_.runner.calls[0].argv, (std::vector<std::string>{"dSZ", "1", "sz", path}));
    }
    EXPECT_EQ(platform::ReadWholeFile((dir_ / "zuno.dat").string()),
              other + "\r\n" + cut + "\r\n" + later + "\r\n");
    EXPECT_EQ(fs::exists(path), local);  // a "D" record: deleted after a transfer only
    EXPECT_EQ(Count(platform::ReadWholeFile((dir_ / "log.txt").string()),
                    "    ** Nestora ** " + user + "  Downloaded " + name + " on "),
              1u);
  }
}

}  // namespace
}  // namespace zuno
