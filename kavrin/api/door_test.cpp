/*
 * Runs the public Door against a kit of fakes and checks what a program using it would see:
 * returned values and error codes, the bytes sent to the caller and the drop file on disk.
 * DoorSetup writes DOOR.SYS and a configuration into a scratch folder, starts a session on the
 * fixture's kit and wraps it as a Door. Tests then feed keys to the fake line or move the fake
 * clock. The door only refers to that kit, so it must be destroyed before the setup is. The last
 * test starts on the real services instead, steered by environment variables.
 */
#include "kavrin/door.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "kavrin/api/door_impl.h"
#include "kavrin/core/core_test_support.h"
#include "platform/keyboard.h"
#include "testing/scratch_dir.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A DOOR.SYS of John Doe on COM2 with 45 minutes left, graphics on.
std::string DoorSys() {
  std::string text;
  const char* lines[] = {"COM2:",       "19200",    "8",        "3",      "38400",
                         "Y",           "N",        "N",        "N",      "John Doe",
                         "Springfield", "555-1212", "555-1313", "secret", "110",
                         "42",          "12/31/93", "",         "45",     "GR"};
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// Binary mode keeps every CR LF, so two reads compare byte for byte. A file that cannot be opened
// gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A door started by the kit on fakes, with a configuration and DOOR.SYS in a scratch folder.
struct DoorSetup {
  DoorSetup() {
    // The fixture's kit goes back to a state before any start: line closed, session blank, no
    // carrier handler. Start then has to set these up itself.
    f_.kit.comm.CommClose();
    f_.kit.session = Session{};
    f_.kit.OnCarrierLost = nullptr;
    std::ofstream(dir_ / "DOOR.SYS", std::ios::binary) << DoorSys();
    std::ofstream(dir_ / "HELLO.CFG", std::ios::binary)
        << (dir_ / "DOOR.SYS").string() << "\r\nHarbour BBS\r\nSam\r\nSysop\r\n";
  }

  Door Start(const std::string& tail) {
    // With an empty map start-up sees no variable set, whatever the machine running the test has
    // in its environment.
    f_.kit.environment = platform::MapEnvironment({});
    // The status of the start is dropped: the door is wrapped either way, and a test learns of a
    // failed start from ended() and reason().
    auto impl = std::make_unique<Door::Impl>(f_.kit);
    (void)impl->Start({.name = "Hello", .version = "1.0"}, {.tail = tail});
    return Door::Impl::Wrap(std::move(impl));
  }
  Door Started() { return Start((dir_ / "HELLO.CFG").string()); }
  std::string DropFile() const { return ReadFile(dir_ / "DOOR.SYS"); }

  core_test::CoreFixture f_;
  testing_fakes::ScratchDir scratch_{"door_api_"};
  // Initialised from scratch_, so it must stay declared after it.
  fs::path dir_ = scratch_.path();
};

// DoorSetup is a base of its own so that a test can also make further setups, each with a fresh
// kit and folder, when it needs more than one session.
class DoorTest : public ::testing::Test, public DoorSetup {};

TEST_F(DoorTest, CallerAsPlainValues) {
  Door door = Started();
  ASSERT_FALSE(door.ended());
  Caller caller = door.caller();
  EXPECT_EQ(caller.userName, "John Doe");
  EXPECT_EQ(caller.firstName, "John");
  EXPECT_EQ(caller.lastName, "Doe");
  EXPECT_EQ(caller.bbsName, "Harbour BBS");
  EXPECT_EQ(caller.sysopName, "Sam Sysop");
  EXPECT_EQ(caller.securityLevel, 110);
  EXPECT_FALSE(caller.local);
  EXPECT_EQ(caller.charset, Charset::kCp437);
  EXPECT_EQ(caller.timeLeft, 45min);
  // `caller` is a copy taken earlier, so the door itself is asked once the clock has moved: 45 -
  // 10 = 35 minutes.
  f_.clock.Advance(10min);
  EXPECT_EQ(door.timeLeft(), 35min);
}

// Every way the kit ends a session reaches the door as kSessionEnded from the call that was
// waiting, with its reason; the drop file is written back then and never again.
TEST(DoorSessionEnd, TheKitsEndsReachTheDoorAsValues) {
  // `during` runs between a good start and ReadKey, so it prepares the end that ReadKey must then
  // meet. The time-up case uses 44 of the 45 minutes beforehand, so the time limit comes before
  // the inactivity one. The idle case does nothing: no key is fed and ReadKey is given no timeout,
  // so only inactivity can end it.
  struct Case {
    const char* name;
    std::function<void(DoorSetup&)> during;
    EndReason reason;
  };
  const Case cases[] = {
      {"carrier lost", [](DoorSetup& t) { t.f_.line.connection.DropCarrier(); },
       EndReason::kCarrierLost},
      {"sysop's F8", [](DoorSetup& t) { t.f_.keyboard.Press(platform::kKeyF8); },
       EndReason::kSysop},
      {"time up", [](DoorSetup& t) { t.f_.clock.Advance(44min); }, EndReason::kTimeUp},
      {"idle caller", [](DoorSetup&) {}, EndReason::kInactivity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorSetup t;
    auto& f_ = t.f_;
    // Read before the start, as the text that a write-back has to change.
    const std::string before = t.DropFile();
    {
      Door door = t.Started();
      ASSERT_FALSE(door.ended());
      c.during(t);
      Result<char> key = door.ReadKey();
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error().code, ErrorCode::kSessionEnded);
      EXPECT_EQ(door.reason(), c.reason);
      EXPECT_EQ(door.exitCode(), 0);
      EXPECT_NE(t.DropFile(), before) << "the drop file was not written back";

      // After the end: nothing reaches the caller, and no second write-back.
      std::ofstream(t.dir_ / "DOOR.SYS", std::ios::binary) << "untouched";
      // Cleared here so that whatever is in `sent` after the block came from the calls below or
      // from the destructor.
      f_.line.connection.sent.clear();
      Status printed = door.Print("more");
      ASSERT_FALSE(printed);
      EXPECT_EQ(printed.error().code, ErrorCode::kSessionEnded);
      // Ending an ended door must change nothing: the reason stays the kit's and does not become
      // kByDoor.
      door.End(Farewell::kSay);
      EXPECT_EQ(door.reason(), c.reason);
    }
    // The door is destroyed by now, so these two checks cover Print, End and the destructor
    // together.
    EXPECT_EQ(f_.line.connection.sent, "");
    EXPECT_EQ(t.DropFile(), "untouched");
  }
}

TEST_F(DoorTest, EndAndTheDestructorWriteTheDropFileBackOnce) {
  const std::string before = DropFile();
  {
    Door door = Started();
    door.End(Farewell::kSay);
    EXPECT_EQ(door.reason(), EndReason::kByDoor);
    EXPECT_NE(f_.line.connection.sent.find("Thank you for using"), std::string::npos);
    EXPECT_NE(DropFile(), before);
    // A marker in place of the written file: if the destructor wrote the file back a second time,
    // the marker would be gone.
    std::ofstream(dir_ / "DOOR.SYS", std::ios::binary) << "untouched";
  }
  EXPECT_EQ(DropFile(), "untouched");

  // The fixture's session has ended, so the destructor alone is tried on a second setup. Its
  // DOOR.SYS starts with the same text, which is why `before` still serves for comparison.
  DoorSetup t;
  {
    Door door = t.Started();
    t.f_.line.connection.sent.clear();
  }  // a door that forgets to end: no farewell, the drop file still handed back
  EXPECT_NE(t.DropFile(), before);
  EXPECT_EQ(t.f_.line.connection.sent.find("Thank you"), std::string::npos);
}

TEST_F(DoorTest, AStartThatFailsIsAnEndedDoor) {
  // The error log goes to the current directory: the scratch folder's for this test.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  Door missing = Start((dir_ / "NONE.CFG").string());
  fs::current_path(before);
  EXPECT_TRUE(missing.ended());
  EXPECT_EQ(missing.reason(), EndReason::kError);  // error 53, logged as every run-time error
  EXPECT_TRUE(fs::exists(dir_ / "KAVRIN.ERR"));
  // An empty command line names no configuration. That start is refused as kStartFailed, where the
  // missing file above was a run-time error and gave kError.
  Door none = Start("");
  EXPECT_EQ(none.reason(), EndReason::kStartFailed);
  EXPECT_EQ(none.ReadKey().error().code, ErrorCode::kSessionEnded);
}

TEST_F(DoorTest, ReadLineKeepsToItsOptions) {
  Door door = Started();
  // 1, 2 and 3 fill the three places, so the 4 is left out of the result.
  f_.line.connection.Feed("a1b-2c3d4\r");
  Result<std::string> digits = door.ReadLine({.maxLength = 3, .allowed = "0123456789"});
  ASSERT_TRUE(digits);
  EXPECT_EQ(*digits, "123");  // letters and "-" refused, then the length reached

  f_.line.connection.Feed("-1\r");
  Result<std::string> typed = door.ReadLine();
  ASSERT_TRUE(typed);
  EXPECT_EQ(*typed, "-1");  // what the caller typed, never taken for a time-out

  // Nothing is fed, so the five seconds run out. A timeout is an error of this one call, and the
  // session goes on.
  Result<std::string> late = door.ReadLine({.timeout = 5s});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code, ErrorCode::kTimedOut);
  EXPECT_FALSE(door.ended());

  f_.line.connection.sent.clear();
  f_.line.connection.Feed("pw\r");
  // Without echo the text still comes back to the program, but must not appear among the bytes
  // sent.
  Result<std::string> blind = door.ReadLine({.echo = false});
  ASSERT_TRUE(blind);
  EXPECT_EQ(*blind, "pw");
  EXPECT_EQ(f_.line.connection.sent.find("pw"), std::string::npos);
}

TEST_F(DoorTest, KeysAndMenus) {
  Door door = Started();
  f_.line.connection.Feed("x");
  // value_or(0) turns a failed read into a zero character, which differs from the expected key and
  // so fails the check.
  EXPECT_EQ(door.ReadKey().value_or(0), 'x');
  f_.line.connection.sent.clear();
  EXPECT_TRUE(door.Print("@cyan@"));  // a key read blind leaves the next text its codes
  EXPECT_EQ(f_.line.connection.sent.find('@'), std::string::npos) << f_.line.connection.sent;
  f_.line.connection.Feed("\r");
  EXPECT_EQ(door.ReadKey().value_or(0), '\r');
  Result<char> none = door.ReadKey(3s);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, ErrorCode::kTimedOut);

  f_.line.connection.Feed("zq");
  Result<char> chosen = door.Menu("@A@dd or @Q@uit: ", "AQ");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, 'Q');  // z ignored, q taken as written in the keys
  Result<char> idle = door.Menu("", "AQ", 4s);
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error().code, ErrorCode::kTimedOut);
}

TEST_F(DoorTest, BadArgumentsAndMissingFiles) {
  Door door = Started();
  // The limits from both sides: row 24 and column 81 are refused, row 23 and column 80 are the
  // last accepted. None of the errors in this test ends the session.
  EXPECT_EQ(door.PrintAt(24, 1, "x").error().code, ErrorCode::kInvalidArgument);
  EXPECT_EQ(door.PrintAt(1, 81, "x").error().code, ErrorCode::kInvalidArgument);
  EXPECT_TRUE(door.PrintAt(23, 80, "x"));
  EXPECT_EQ(door.Menu("", "").error().code, ErrorCode::kInvalidArgument);
  EXPECT_EQ(door.ShowFile((dir_ / "NOSUCH.ANS").string()).error().code, ErrorCode::kFileNotFound);
  std::ofstream(dir_ / "ART.ANS", std::ios::binary) << "\x1b[1;33mArt";
  f_.line.connection.sent.clear();
  EXPECT_TRUE(door.ShowFile((dir_ / "ART.ANS").string()));
  EXPECT_NE(f_.line.connection.sent.find("\x1b[1;33mArt"), std::string::npos);
  EXPECT_FALSE(door.ended());
}

TEST_F(DoorTest, APausedShowAsksAfterEachPage) {
  Door door = Started();
  std::string text;
  for (int n = 1; n <= 30; ++n) text += "row " + std::to_string(n) + "\r\n";
  std::ofstream(dir_ / "NEWS.TXT", std::ios::binary) << text;
  f_.line.connection.sent.clear();
  // Answers the page prompt at the moment it is sent. This relies on the prompt going out as a
  // piece that begins with "More?".
  f_.line.connection.onSend = [](testing_fakes::FakeConnection& line, std::string_view now) {
    if (now.starts_with("More?")) line.Feed("n");
  };
  EXPECT_TRUE(door.ShowFile((dir_ / "NEWS.TXT").string(), {.pause = true}));
  f_.line.connection.onSend = nullptr;
  const std::string& sent = f_.line.connection.sent;
  // Of the 30 rows, 22 go out before the prompt; the "n" then stops the show, so row 23 is never
  // sent.
  EXPECT_NE(sent.find("row 22\r\nMore? (Y)es, (N)o, (=) non-stop "), std::string::npos);
  EXPECT_EQ(sent.find("row 23"), std::string::npos);
  EXPECT_FALSE(door.ended());
}

TEST_F(DoorTest, SendFileGivesDszsResult) {
  Door door = Started();
  f_.runner.ExitWith(1);
  // The literal is split after \x18 because B is a hexadecimal digit and would otherwise be read
  // as part of the escape.
  f_.line.connection.Feed(
      "**\x18"
      "B0100000023be50");  // what a receiver still sends
  Status failed = door.SendFile("C:\\FILES\\A.ZIP", Protocol::kYmodem);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ErrorCode::kTransferFailed);
  EXPECT_EQ(door.ReadKey(2s).error().code, ErrorCode::kTimedOut) << "the receiver's bytes as keys";
  ASSERT_FALSE(f_.runner.calls.empty());
  EXPECT_EQ(f_.runner.calls.back().argv,
            (std::vector<std::string>{"dsz", "2", "sb", "C:\\FILES\\A.ZIP"}));
  // The exit code 1 held for one run only, so this send succeeds, with the protocol left at its
  // default.
  EXPECT_TRUE(door.SendFile("C:\\FILES\\A.ZIP"));
}

TEST_F(DoorTest, LocalSessionHasNoLineToSendOn) {
  // No HELLO.CFG needs to be found in the current directory: with LOCAL no configuration is read.
  Door door = Start("HELLO.CFG LOCAL");
  ASSERT_FALSE(door.ended());
  EXPECT_TRUE(door.caller().local);
  EXPECT_EQ(door.caller().userName, "SysOp");
  EXPECT_EQ(door.SendFile("x").error().code, ErrorCode::kNoCallerLine);
}

}  // namespace
}  // namespace kavrin

namespace kavrin {
namespace {

// Start-up from options on the real services: a local session needs no caller's line and no
// console (the test runs headless), and a configuration path the command line cannot carry is
// refused before anything starts.
TEST(DoorStartOptions, LocalSessionAndARefusedPath) {
  // Declared first so that it outlives both doors, since the spy directory lies inside it.
  testing_fakes::ScratchDir scratch{"door_options_"};
  ::setenv("KAVRIN_SPY_DIR", (scratch.path() / "spy").c_str(), 1);
  ::unsetenv("KAVRIN_CONSOLE");
  {
    // The blank in the file name is what the command line cannot carry. The block destroys this
    // door before the local one starts.
    Door blank =
        Door::Start({.door = {.name = "Opt", .version = "1"}, .configFile = "MY DOOR.CFG"});
    EXPECT_EQ(blank.reason(), EndReason::kStartFailed);
    EXPECT_EQ(blank.Print("x").error().code, ErrorCode::kSessionEnded);
  }
  Door local = Door::Start({.door = {.name = "Opt", .version = "1"},
                            .configFile = "OPT.CFG",
                            .line = LineChoice::kLocal});
  ASSERT_FALSE(local.ended());
  EXPECT_TRUE(local.caller().local);
  EXPECT_EQ(local.caller().userName, "SysOp");
  EXPECT_TRUE(local.Print("Hello"));
  local.End(Farewell::kNone);
  EXPECT_EQ(local.reason(), EndReason::kByDoor);
  ::unsetenv("KAVRIN_SPY_DIR");
}

}  // namespace
}  // namespace kavrin
