#include "kavrin/core/sysop_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kavrin/core/check_time.h"
#include "kavrin/core/core_test_support.h"
#include "kavrin/core/door_input.h"
#include "kavrin/core/session_end.h"
#include "kavrin/display/caller_output.h"
#include "kavrin/display/status_line.h"
#include "platform/ansi_console.h"
#include "platform/key_decoder.h"

namespace kavrin {
namespace {

using core_test::CoreFixture;
using enum platform::PcColour;
using namespace std::chrono_literals;

// Rows 24 and 25 of the local screen as text and attributes, for readable comparisons.
std::string Show(const StatusRows& rows) {
  // Both rows of characters come first, then both rows of attributes as two hex digits a cell, so
  // a wrong colour shows up apart from a wrong letter.
  std::string text;
  for (const auto& row : rows) {
    for (const StatusCell& cell : row) text += static_cast<char>(cell.character);
    text += '\n';
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (const auto& row : rows) {
    for (const StatusCell& cell : row) {
      // High half first, so the digits read as the attribute is written: 0x1F becomes "1F",
      // background 1 and foreground F.
      text += kHex[cell.attribute >> 4];
      text += kHex[cell.attribute & 15];
    }
    text += '\n';
  }
  return text;
}

// Screen positions count from 1 and StatusRows from 0: row 24, column 1 lands in rows[0][0], and
// row 25, column 80 in rows[1][79].
StatusRows BottomRows(const platform::Screen& screen) {
  StatusRows rows;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 80; ++c) {
      platform::Cell cell = screen.At(24 + r, c + 1);
      rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = {cell.ch, cell.attr};
    }
  }
  return rows;
}

// Rows 24 and 25 marked, so a key that draws nothing there leaves the marks.
void MarkBottomRows(platform::Screen& screen) {
  // Letter and attribute must be the same as in Marked, or the cases that expect untouched rows
  // fail.
  for (int row = 24; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) screen.Put(row, col, 'Z', 0x1F);
  }
}

// What BottomRows gives after MarkBottomRows when no key has drawn over the marks.
StatusRows Marked() {
  StatusRows rows;
  for (auto& row : rows) row.fill(StatusCell{'Z', 0x1F});
  return rows;
}

// Selects what a case expects in rows 24 and 25: the marks still there, or the rows built afresh
// from the session as the keys left it.
enum class Bottom { kUntouched, kStatusLine, kKeyHelp };

// The table fills this by position, so a field added or moved in the middle shifts the values of
// the cases; a new one with a default belongs at the end.
struct KeyCase {
  const char* name;
  int16_t dropFileType;
  // Pressed in order on one session, which is how the "twice" cases show that a second press
  // undoes the first or adds to it.
  std::vector<int> keys;
  // The state before the keys and also the one expected after them, since no key in the table
  // switches the display. As in the session, -1 is on and 0 is off.
  int16_t localDisplay = -1;
  int16_t inChat = 0;
  // The session afterwards (from TimeAdjust 0, level 100, Print off, Page on, Alarm off,
  // SysopFlag " ").
  int16_t timeAdjust = 0;
  int32_t level = 100;
  int16_t printer = 0, page = -1, alarm = 0;
  std::string flag = " ";
  int16_t keyHelpShown = 0;
  Bottom bottom = Bottom::kUntouched;
  // Compared with the result of the last key only.
  bool endsInput = false;
};

// The level stays within what the session's drop file can hold: a PCBoard record keeps it in
// a byte, and a level the write-back cannot store would cost the caller the whole write-back.
TEST(SysopKeyTest, SecurityLevelStaysWithinTheDropFile) {
  using namespace platform;
  // One step past this does not fit an int32_t. AdjustSecurity adds in 64 bits and drops a result
  // outside the range, so the level stays instead of wrapping to a negative one.
  constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    int16_t dropFileType;
    int32_t before;
    int key;
    int32_t after;
  } cases[] = {
      {"PCBOARD.SYS at 255 goes no higher", kPcboardSys, 255, kKeyRight, 255},
      {"USERS.SYS at 255 goes no higher", kUsersSys, 255, kKeyRight, 255},
      {"PCBOARD.SYS at 0 goes no lower", kPcboardSys, 0, kKeyLeft, 0},
      {"PCBOARD.SYS below the top", kPcboardSys, 254, kKeyRight, 255},
      {"DOOR.SYS holds more than a byte", kDoorSys, 255, kKeyRight, 256},
      {"DOOR.SYS goes below 0", kDoorSys, 0, kKeyLeft, -1},
      {"the largest number stays", kDoorSys, kMost, kKeyRight, kMost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    f.kit.session.DropFileType = c.dropFileType;
    f.kit.session.SecurityLevel = c.before;
    // The result is not looked at: the arrow keys return false whether or not the level moved.
    SysopKey(f.kit, c.key);
    EXPECT_EQ(f.kit.session.SecurityLevel, c.after);
  }
}

// F5, F8 and F9 have tests of their own, as they hand over the terminal, end the session or clear
// the screen. F10 appears here only for the case where a chat is already running.
TEST(SysopKeyTest, EveryKeyOfTheTable) {
  using namespace platform;
  const int16_t pcb = kPcboardSys, users = kUsersSys, door = kDoorSys;
  // clang-format off
  const KeyCase cases[] = {
      {"Up gives 5 minutes", door, {kKeyUp}, -1, 0, -5, 100, 0, -1, 0, " ", 0, Bottom::kStatusLine},
      {"Up twice", door, {kKeyUp, kKeyUp}, -1, 0, -10, 100, 0, -1, 0, " ", 0, Bottom::kStatusLine},
      {"Down takes 5 minutes", door, {kKeyDown}, -1, 0, 5, 100, 0, -1, 0, " ", 0,
       Bottom::kStatusLine},
      {"Left lowers the level", door, {kKeyLeft}, -1, 0, 0, 99, 0, -1, 0, " ", 0,
       Bottom::kStatusLine},
      {"Right raises the level", door, {kKeyRight}, -1, 0, 0, 101, 0, -1, 0, " ", 0,
       Bottom::kStatusLine},
      {"Up with the display off changes the time only", door, {kKeyUp}, 0, 0, -5, 100, 0, -1, 0,
       " ", 0, Bottom::kUntouched},
      {"Home shows the key help", door, {kKeyHome}, -1, 0, 0, 100, 0, -1, 0, " ", 1,
       Bottom::kKeyHelp},
      {"Home twice shows the status line again", door, {kKeyHome, kKeyHome}, -1, 0, 0, 100, 0, -1,
       0, " ", 0, Bottom::kStatusLine},
      {"Home on PCBoard has its own key line", pcb, {kKeyHome}, -1, 0, 0, 100, 0, -1, 0, " ", 1,
       Bottom::kKeyHelp},
      {"F3 turns Print on", door, {kKeyF3}, -1, 0, 0, 100, -1, -1, 0, " ", 1, Bottom::kKeyHelp},
      {"F3 twice", door, {kKeyF3, kKeyF3}, -1, 0, 0, 100, 0, -1, 0, " ", 1, Bottom::kKeyHelp},
      {"F4 turns Page off", door, {kKeyF4}, -1, 0, 0, 100, 0, 0, 0, " ", 1, Bottom::kKeyHelp},
      {"F4 twice", door, {kKeyF4, kKeyF4}, -1, 0, 0, 100, 0, -1, 0, " ", 1, Bottom::kKeyHelp},
      {"F7 turns the Alarm on", door, {kKeyF7}, -1, 0, 0, 100, 0, -1, -1, " ", 1,
       Bottom::kKeyHelp},
      {"F7 twice", door, {kKeyF7, kKeyF7}, -1, 0, 0, 100, 0, -1, 0, " ", 1, Bottom::kKeyHelp},
      {"F3 with the display off notes the help only", door, {kKeyF3}, 0, 0, 0, 100, -1, -1, 0,
       " ", 1, Bottom::kUntouched},
      {"Alt-X on PCBoard", pcb, {kKeyAltX}, -1, 0, 0, 100, 0, -1, 0, "X", 0, Bottom::kStatusLine},
      {"Alt-X twice on PCBoard", pcb, {kKeyAltX, kKeyAltX}, -1, 0, 0, 100, 0, -1, 0, " ", 0,
       Bottom::kStatusLine},
      {"Alt-X on USERS.SYS", users, {kKeyAltX}, -1, 0, 0, 100, 0, -1, 0, "X", 0,
       Bottom::kStatusLine},
      {"Alt-N on PCBoard", pcb, {kKeyAltN}, -1, 0, 0, 100, 0, -1, 0, "N", 0, Bottom::kStatusLine},
      {"Alt-X then Alt-N", pcb, {kKeyAltX, kKeyAltN}, -1, 0, 0, 100, 0, -1, 0, "N", 0,
       Bottom::kStatusLine},
      {"Alt-X on DOOR.SYS redraws only", door, {kKeyAltX}, -1, 0, 0, 100, 0, -1, 0, " ", 0,
       Bottom::kStatusLine},
      {"Alt-X on PCBoard with the display off", pcb, {kKeyAltX}, 0, 0, 0, 100, 0, -1, 0, "X", 0,
       Bottom::kUntouched},
      {"Esc outside a chat does nothing", door, {kKeyEsc}, -1, 0, 0, 100, 0, -1, 0, " ", 0,
       Bottom::kUntouched},
      {"Esc in a chat ends the input", door, {kKeyEsc}, -1, 1, 0, 100, 0, -1, 0, " ", 0,
       Bottom::kUntouched, true},
      {"F10 in a chat does nothing", door, {kKeyF10}, -1, 1, 0, 100, 0, -1, 0, " ", 0,
       Bottom::kUntouched},
      {"other keys are ignored", door, {kKeyF1, 'a', kKeyEnd, kKeyF6}, -1, 0, 0, 100, 0, -1, 0,
       " ", 0, Bottom::kUntouched},
  };
  // clang-format on
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    Session& s = f.kit.session;
    s.DropFileType = c.dropFileType;
    s.LocalDisplay = c.localDisplay;
    s.InChat = c.inChat;
    s.SecurityLevel = 100;
    // The starting values the table counts from. Page starts on, so the first F4 must give 0,
    // unlike F3 and F7, whose first press gives -1.
    s.PageBell = -1;
    s.SysopFlag = " ";
    // Some text to lose: only Esc in a chat may replace it, with the escape text.
    s.LastInput = "typed";
    MarkBottomRows(f.screen);
    // Drops what was sent before the keys, so the check for an empty stream at the end sees their
    // output alone.
    f.TakeSent();

    bool ends = false;
    // Each result overwrites the one before, so a case with several keys checks the last.
    for (int key : c.keys) ends = SysopKey(f.kit, key);

    EXPECT_EQ(ends, c.endsInput);
    EXPECT_EQ(s.LastInput, c.endsInput ? kEscapeText : "typed");
    EXPECT_EQ(s.TimeAdjust, c.timeAdjust);
    // TimeAdjust is taken off the 60 minutes, so a negative value lengthens the call: one Up gives
    // -5 and 65 minutes left. The case with the display off expects the same, so the count must be
    // renewed even when no status line is drawn.
    EXPECT_EQ(s.TimeLeft, 60 - c.timeAdjust);
    EXPECT_EQ(s.SecurityLevel, c.level);
    EXPECT_EQ(s.PrinterOn, c.printer);
    EXPECT_EQ(s.PageBell, c.page);
    EXPECT_EQ(s.CallerAlarm, c.alarm);
    EXPECT_EQ(s.SysopFlag, c.flag);
    EXPECT_EQ(s.KeyHelpShown, c.keyHelpShown);
    EXPECT_EQ(s.LocalDisplay, c.localDisplay);
    // Built after the keys, from the changed session, so the expected rows carry the new time,
    // level and marks.
    StatusRows expected = Marked();
    if (c.bottom == Bottom::kStatusLine) expected = BuildStatusLine(s, f.clock.Now());
    if (c.bottom == Bottom::kKeyHelp) expected = BuildKeyHelp(s);
    EXPECT_EQ(Show(BottomRows(f.screen)), Show(expected));
    EXPECT_EQ(f.TakeSent(), "");  // nothing of this reaches the caller
  }
}

// Column 12 of row 25 holds the mark for Print and column 24 the one for Page. Both flags start at
// 0 here, so Page reads N until F4.
TEST(SysopKeyTest, KeyHelpMarksFollowTheToggles) {
  CoreFixture f;
  Session& s = f.kit.session;
  SysopKey(f.kit, platform::kKeyF3);
  EXPECT_EQ(f.screen.At(25, 12).ch, 'Y');
  EXPECT_EQ(f.screen.At(25, 24).ch, 'N');
  SysopKey(f.kit, platform::kKeyF4);
  EXPECT_EQ(f.screen.At(25, 24).ch, 'Y');
  // The help is already up at this point. ShowKeyHelp clears KeyHelpShown before it calls
  // SysopKeyHelp, which switches between help and status line; without that, this second F3 would
  // bring the status line back instead of a new mark.
  SysopKey(f.kit, platform::kKeyF3);
  EXPECT_EQ(f.screen.At(25, 12).ch, 'N');
  EXPECT_EQ(s.KeyHelpShown, 1);
  SysopKey(f.kit, platform::kKeyHome);  // back to the status line
  EXPECT_EQ(s.KeyHelpShown, 0);
  // Index 59 of the row is column 60, where the status line has its hint.
  EXPECT_EQ(f.LocalRow(25).substr(59, 9), "HOME=Help");
}

TEST(SysopKeyTest, F8SendsTheCallerBackWithTheFarewell) {
  CoreFixture f;
  // DoorEnd does not return, so the key is pressed inside Ends, which turns the end of the program
  // into a code to compare.
  EXPECT_EQ(f.Ends([&] { SysopKey(f.kit, platform::kKeyF8); }), 0);
  EXPECT_TRUE(f.Sent("Thank you for using ")) << f.line.connection.sent;
  EXPECT_FALSE(f.kit.comm.IsOpen());
}

// A caller whose program takes no bytes holds the door in a send; the sysop's keys still act
// there as at a prompt, and a typed key waits for the next prompt.
TEST(SysopKeyTest, TheSysopsKeysActWhileASendWaitsForACallerWhoTakesNothing) {
  {
    SCOPED_TRACE("F8 throws the caller out");
    CoreFixture f;
    ConnectSysopKeys(f.kit);
    ConnectCarrierLost(f.kit);
    ConnectSendWatch(f.kit);
    f.line.connection.room = 0;
    f.clock.Schedule(std::chrono::seconds(5), [&f] { f.keyboard.Press(platform::kKeyF8); });
    EXPECT_EQ(f.Ends([&] { PrintAt(f.kit, "The title, which the caller never sees"); }), 0);
    EXPECT_TRUE(f.LocalScreenHas("Thank you for using")) << "the farewell, not a lost carrier";
  }
  {
    SCOPED_TRACE("F10 starts a chat, and a typed key waits for its prompt");
    CoreFixture f;
    ConnectSysopKeys(f.kit);
    ConnectSendWatch(f.kit);
    f.line.connection.room = 0;
    f.clock.Schedule(std::chrono::seconds(2), [&f] { f.keyboard.Press({'x', platform::kKeyF10}); });
    f.clock.Schedule(std::chrono::seconds(3), [&f] { f.line.connection.room = -1; });
    f.clock.Schedule(std::chrono::seconds(6), [&f] { f.keyboard.Press({27, 13}); });
    EXPECT_EQ(f.Ends([&] { PrintAt(f.kit, "The title"); }), -1) << f.line.connection.sent;
    const std::string& sent = f.line.connection.sent;
    const size_t chat = sent.find("Sysop CHAT active at");
    ASSERT_NE(chat, std::string::npos) << sent;
    EXPECT_LT(sent.find("The title"), chat);
    EXPECT_LT(f.clock.Elapsed(), 10000);
    EXPECT_NE(sent.find('x', chat), std::string::npos) << "the key typed first, in the chat";
  }
}

TEST(SysopKeyTest, F9SwitchesTheLocalDisplayOffAndOn) {
  CoreFixture f;
  Session& s = f.kit.session;
  // Coloured text in the output rows and a status line below give the key something to wipe in
  // both parts of the screen.
  PrintAt(f.kit, "on the screen",
          {.foreground = kYellow, .background = kBlue, .row = 5, .column = 3});
  StatusLine(f.kit);

  SysopKey(f.kit, platform::kKeyF9);
  EXPECT_EQ(s.LocalDisplay, 0);
  // All 25 rows, not just the 23 of the output window: the window has to be widened before the
  // clear, or the old status line would stay.
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(f.LocalRow(row), std::string(80, ' '));
    // The attributes count too, as a blank on blue would still show.
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(f.screen.At(row, col).attr, 0x07);
  }
  EXPECT_FALSE(f.screen.CursorVisible());
  EXPECT_EQ(f.screen.CursorRow(), 1);
  EXPECT_EQ(f.screen.CursorCol(), 1);
  // Nothing reaches the local screen now, the caller still gets everything.
  f.TakeSent();
  // Turning the local display off must not touch the caller's side: the same call leaves row 7
  // blank here and still sends its text.
  PrintAt(f.kit, "hidden", {.row = 7, .column = 1});
  EXPECT_EQ(f.LocalRow(7), std::string(80, ' '));
  EXPECT_NE(f.TakeSent().find("hidden"), std::string::npos);
  // Later status updates must stay off the blanked screen as well.
  StatusLine(f.kit);
  EXPECT_EQ(f.LocalRow(25), std::string(80, ' '));

  SysopKey(f.kit, platform::kKeyF9);
  EXPECT_EQ(s.LocalDisplay, -1);
  EXPECT_EQ(f.LocalRow(5), std::string(80, ' '));  // what was there is not restored
  EXPECT_EQ(Show(BottomRows(f.screen)), Show(BuildStatusLine(s, f.clock.Now())));
  // The window has to end at row 23 again, or output that scrolls would carry the status line in
  // rows 24 and 25 up with it.
  EXPECT_EQ(f.screen.WindowTop(), 1);
  EXPECT_EQ(f.screen.WindowBottom(), 23);
  EXPECT_TRUE(f.screen.CursorVisible());
  EXPECT_EQ(f.screen.Colour(), 0x0F);  // the status line leaves bright white on black
}

TEST(SysopKeyTest, ConnectSysopKeysReachesTheHandlingThroughDoorInput) {
  CoreFixture f;
  ConnectSysopKeys(f.kit);
  // The two sysop keys act while the input goes on, and 13 is the Enter that ends it. The level
  // starts at 0 here, so one Right gives 1.
  f.keyboard.Press({platform::kKeyUp, platform::kKeyRight, 13});
  DoorInput(f.kit);
  EXPECT_EQ(f.kit.session.TimeAdjust, -5);
  EXPECT_EQ(f.kit.session.SecurityLevel, 1);
}

TEST(SysopKeyTest, CallerBytesAreNeverSysopKeys) {
  CoreFixture f;
  ConnectSysopKeys(f.kit);
  // Esc [ A is an Up key on the sysop's terminal; from the caller it is three bytes.
  f.line.connection.Feed(std::string("\x1b[A\x1b") + "\r");
  DoorInput(f.kit);
  EXPECT_EQ(f.kit.session.TimeAdjust, 0);
  // Both Esc bytes leave no text and the carriage return ends the input, so "[A" is what remains.
  EXPECT_EQ(f.kit.session.LastInput, "[A");
}

// A fake clock on which the door's waits run a script: each time the door would sleep for
// input, the next step happens (the sysop or the caller types, minutes pass).
class ScriptedClock : public testing_fakes::FakeClock {
 public:
  // Time moves on first, then at most one step runs, so the door handles what a step typed before
  // the next one happens. With the queue empty, only time passes.
  void Sleep(std::chrono::milliseconds duration) override {
    FakeClock::Sleep(duration);
    if (steps.empty()) return;
    std::function<void()> step = std::move(steps.front());
    // Taken off the queue before it runs, so the queue is already in order if the step itself adds
    // to it or makes the door sleep.
    steps.pop_front();
    step();
  }
  std::deque<std::function<void()>> steps;
};

// A shell that takes the given time at the prompt.
class TimedShell : public testing_fakes::FakeProcessRunner {
 public:
  explicit TimedShell(testing_fakes::FakeClock& clock) : clock_(clock) {}
  // The clock moves before the call returns, so the door finds the minutes gone when it takes the
  // terminal back.
  platform::ChildEnd RunShell(int terminalFd) override {
    clock_.Advance(std::chrono::minutes(minutes));
    return FakeProcessRunner::RunShell(terminalFd);
  }
  int minutes = 0;

 private:
  // Held by reference, so the clock must outlive the shell; ScriptedSession declares it first for
  // that.
  testing_fakes::FakeClock& clock_;
};

// A session on the fakes whose clock runs a script, with the sysop keys connected and a menu
// on the screen at row 5 whose answer is being typed at column 18.
struct ScriptedSession : CoreFixture {
  ScriptedSession() {
    script.Set(10, 0, 0);
    // The tests work on this session from here on, not on the fixture's own, because only door
    // runs on the scripted clock.
    door.session = kit.session;
    // A lost carrier leaves the menu with a code of its own, so it can't pass for a normal end
    // with 0.
    door.OnCarrierLost = [] { throw ProgramEnd{99}; };
    ConnectSysopKeys(door);
    // The @ signs switch the colour and take no columns: "Choose Download:" fills columns 1 to 16
    // and the blank printed next fills 17, so the answer starts at 18.
    PrintAt(door, "Choose @D@ownload:",
            {.foreground = kYellow, .background = kBlue, .row = 5, .column = 1, .codes = true});
    PrintAt(door, " ");
    menu = LocalRow(5);
  }

  // Then: the caller types (on the line), the sysop types (keys), or minutes pass.
  void Caller(const std::string& bytes, int minutesBefore = 0) {
    // The arguments are captured by value because the step runs long after this call has returned.
    // The minutes pass before the bytes arrive, so the door reads them at the later time.
    script.steps.push_back([this, bytes, minutesBefore] {
      script.Advance(std::chrono::minutes(minutesBefore));
      line.connection.Feed(bytes);
    });
  }
  // One call is one step: the keys all arrive within a single sleep, after the minutes have
  // passed.
  void Sysop(const std::vector<int>& keys, int minutesBefore = 0) {
    script.steps.push_back([this, keys, minutesBefore] {
      script.Advance(std::chrono::minutes(minutesBefore));
      for (int key : keys) keyboard.Press(key);
    });
  }
  // Uses up a sleep of its own, so it sees the state after the door has dealt with the step before
  // it.
  void Look(std::function<void()> look) { script.steps.push_back(std::move(look)); }
  // A "\r" in the text becomes 13, the code of the Enter key.
  static std::vector<int> Keys(const std::string& text) {
    return std::vector<int>(text.begin(), text.end());
  }

  // The caller's screen: everything sent so far through an ANSI interpreter.
  platform::Screen CallerScreen() const {
    platform::Screen seen;
    // The caller's screen is taken as 25 rows of output, with no rows set aside for a status line.
    seen.SetWindow(1, 25);
    platform::AnsiConsole ansi(seen);
    ansi.Write(line.connection.sent);
    return seen;
  }
  static std::string Row(const platform::Screen& seen, int row) {
    std::string text;
    for (int col = 1; col <= 80; ++col) text += static_cast<char>(seen.At(row, col).ch);
    return text;
  }

  // The menu's DoorInput: the caller's answer, with whatever the sysop does meanwhile.
  void Menu() { DoorInput(door, {.echoColour = kLightMagenta}); }

  ScriptedClock script;
  TimedShell shell{script};
  comm::ChildExit shellChild{shell};
  Kit door{{.clock = script,
            .screen = screen,
            .console = console,
            .terminal = terminal,
            .keyboard = keyboard,
            .comm = comm,
            .child = shellChild}};
  std::string menu;
};

TEST(SysopChatTest, SevenMinutesOfChatAreGivenBackAndTheMenuGoesOn) {
  ScriptedSession f;
  Session& s = f.door.session;
  std::string duringChat[3];
  // The "a" is read before F10 opens the chat, so it belongs to the interrupted answer. The "c"
  // typed after the chat must join it as "ac".
  f.line.connection.Feed("a");
  f.keyboard.Press(platform::kKeyF10);
  // The steps take 3, 3 and 1 minutes, so the chat runs from 10:00 to 10:07.
  f.Caller("Hi sysop\r", 3);
  f.Sysop(ScriptedSession::Keys("Hello\r"), 3);
  f.Look([&] {
    // The headline is in row 1 and the chat starts in row 3, so the caller's line stands in row 3
    // and the sysop's in row 4.
    duringChat[0] = f.LocalRow(1);
    duringChat[1] = f.LocalRow(3);
    duringChat[2] = f.LocalRow(4);
    EXPECT_EQ(s.InChat, 1);
    EXPECT_EQ(f.screen.At(3, 1).attr, 0x0A);  // echoed in light green
    EXPECT_EQ(f.screen.At(4, 1).attr, 0x0A);
  });
  f.Sysop({platform::kKeyF10, platform::kKeyEsc}, 1);  // F10 within the chat does nothing
  f.Sysop({13});                                       // the Enter pause
  f.Caller("c\r");

  f.Menu();

  EXPECT_EQ(s.LastInput, "ac");
  EXPECT_EQ(s.TimeAdjust, -7);
  EXPECT_EQ(s.TimeLeft, 60);  // 7 minutes in the door, 7 given back
  EXPECT_EQ(s.InChat, 0);
  EXPECT_EQ(duringChat[0].substr(0, 26), "Sysop CHAT active at 10:00");
  EXPECT_EQ(duringChat[1].substr(0, 8), "Hi sysop");
  EXPECT_EQ(duringChat[2].substr(0, 5), "Hello");
  EXPECT_TRUE(f.Sent("\x1b[1;1f\x1b[1;37;40mSysop CHAT active at 10:00\x1b[0m"));
  EXPECT_TRUE(f.Sent("\x1b[3;1f\x1b[1;32;40mH\x1b[0m"));  // the caller's own line, echoed
  EXPECT_TRUE(f.Sent("\x1b[4;1f\x1b[1;32;40mH\x1b[0m"));  // the sysop's line
  // Two lines of chat leave the cursor in row 5, and the two new lines before the closing message
  // take it to row 7.
  EXPECT_TRUE(f.Sent("\x1b[7;1f\x1b[1;37;40mSysop CHAT ended at 10:07\x1b[0m"));
  EXPECT_TRUE(f.Sent("Press (")) << "the Enter pause";
  // Both screens show the menu again, with the answer going on where it was.
  platform::Screen caller = f.CallerScreen();
  // The prompt and its blank take 17 columns, "ac" the next two, and the last two must be empty.
  EXPECT_EQ(ScriptedSession::Row(caller, 5).substr(0, 21), "Choose Download: ac  ");
  EXPECT_EQ(ScriptedSession::Row(caller, 1), std::string(80, ' '));
  EXPECT_EQ(caller.At(5, 8).attr, 0x1B);  // the coloured section in its colours
  EXPECT_EQ(f.LocalRow(5).substr(0, 21), "Choose Download: ac  ");
  EXPECT_EQ(f.LocalRow(1), std::string(80, ' '));
}

TEST(SysopChatTest, ChatAcrossMidnightGivesItsMinutesBack) {
  ScriptedSession f;
  Session& s = f.door.session;
  s.EntryTimeLeft = 3000;
  // Minute 1430 is 23:50, so the door has been running for 12 minutes when the chat ends at 00:02.
  s.DoorStartMinute = 1430;
  f.script.Set(23, 58, 30);
  f.keyboard.Press(platform::kKeyF10);
  f.Sysop(ScriptedSession::Keys("Late\r"), 2);  // 00:00:31
  f.Sysop({platform::kKeyEsc}, 2);              // 00:02:31
  f.Sysop({13});
  f.Caller("\r");

  f.Menu();

  EXPECT_EQ(s.TimeAdjust, -4);  // 23:58 to 00:02: four minutes given back
  EXPECT_TRUE(f.Sent("Sysop CHAT active at 23:58"));
  EXPECT_TRUE(f.Sent("Sysop CHAT ended at 00:02"));
  // Midnight is minute 0 and a valid start, so -1 stands for no chat. If it were not put back, the
  // time counters would go on treating a chat as running.
  EXPECT_EQ(s.ChatStartMinute, -1);
  // 4 minutes given back and 12 used since 23:50 leave 2992.
  EXPECT_EQ(s.TimeLeft, 3000 + 4 - 12);
}

// The sysop's chat is not the caller's time, while it runs as much as after: a caller with
// three minutes left is not sent away by a ten-minute chat.
TEST(SysopChatTest, RunningChatDoesNotUseUpTheCallersTime) {
  ScriptedSession f;
  Session& s = f.door.session;
  s.EntryTimeLeft = 3;
  s.TimeLeft = 3;
  f.keyboard.Press(platform::kKeyF10);
  // A value the check can't accept, so the test fails if the look never happens.
  int16_t leftDuringChat = -1;
  f.Sysop(ScriptedSession::Keys("Still there?\r"), 3);
  f.Caller("Yes\r", 3);
  f.Sysop(ScriptedSession::Keys("Good\r"), 3);
  // Nine minutes into the chat, three times what the caller had, and TimeLeft must still be 3.
  f.Look([&] { leftDuringChat = s.TimeLeft; });
  f.Sysop({platform::kKeyEsc}, 1);
  f.Sysop({13});
  f.Caller("\r");

  // -1 says that the menu returned by itself; had the time run out, the session would have ended
  // with a code.
  EXPECT_EQ(f.Ends([&] { f.Menu(); }), -1);
  EXPECT_EQ(leftDuringChat, 3);
  EXPECT_FALSE(f.Sent("Sorry, but your time has expired!"));
  // The steps add up to 3 + 3 + 3 + 1 = 10 minutes, given back in full, so the 3 minutes left at
  // the start are left at the end.
  EXPECT_EQ(s.TimeAdjust, -10);
  EXPECT_EQ(s.TimeLeft, 3);
}

TEST(SysopChatTest, WithTheLocalDisplayOffTheChatShowsAndIsBlankedAgain) {
  ScriptedSession f;
  Session& s = f.door.session;
  SysopKey(f.door, platform::kKeyF9);
  ASSERT_EQ(s.LocalDisplay, 0);
  std::string shown;
  f.keyboard.Press(platform::kKeyF10);
  // The chat turns the display on for its own length, so the sysop can read it even after F9.
  f.Look([&] {
    shown = f.LocalRow(1);
    EXPECT_EQ(s.LocalDisplay, -1);
  });
  f.Sysop({platform::kKeyEsc});
  // The old setting returns before the pause, so neither the pause nor the replayed screen shows
  // up locally.
  f.Look([&] { EXPECT_EQ(s.LocalDisplay, 0); });  // in the Enter pause
  f.Sysop({13});
  f.Caller("x\r");

  f.Menu();

  EXPECT_EQ(shown.substr(0, 20), "Sysop CHAT active at");
  EXPECT_EQ(s.LocalDisplay, 0);
  // The menu is replayed for the caller only; here the chat has been wiped and nothing takes its
  // place.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(f.LocalRow(row), std::string(80, ' ')) << row;
  EXPECT_TRUE(f.Sent("Sysop CHAT ended at 10:00"));
  EXPECT_EQ(s.LastInput, "x");
}

TEST(SysopShellTest, ShellOnTheConsoleThenTheCallerGoesOn) {
  ScriptedSession f;
  Session& s = f.door.session;
  f.shell.minutes = 10;
  f.line.connection.Feed("a");
  f.keyboard.Press(platform::kKeyF5);
  f.Sysop({13});  // the Enter pause after the shell
  f.Caller("c\r");

  f.Menu();

  ASSERT_EQ(f.shell.calls.size(), 1u);
  EXPECT_EQ(f.shell.calls[0].command, "");
  EXPECT_EQ(f.shell.calls[0].terminalFd, f.terminal.descriptor);
  // One hand-over and one take-back: a missing take-back would leave the console with the shell's
  // terminal state.
  EXPECT_EQ(f.terminal.handOvers, 1);
  EXPECT_EQ(f.terminal.takeBacks, 1);
  EXPECT_FALSE(f.terminal.handedOver);

  const std::string& sent = f.line.connection.sent;
  // The menu's input stands in row 5, so the new line before the message puts it in row 6, below
  // the caller's half-typed answer.
  size_t away = sent.find("\x1b[6;1f\x1b[1;31;40mSysop has exited to DOS ...\x1b[0m\r\n\r\n");
  // The screen is cleared and two new lines lead to row 3; the 29 characters are centred from
  // column 25.
  size_t back = sent.find("\x1b[3;25f\x1b[1;36;40mI'm back. Thanks for waiting!\x1b[0m\r\n");
  size_t pause = sent.find("Press (");
  ASSERT_NE(away, std::string::npos) << sent;
  ASSERT_NE(back, std::string::npos) << sent;
  // Positions in one stream give the order the caller sees: the notice, the return, then the
  // pause.
  EXPECT_LT(away, back);
  EXPECT_LT(back, pause);

  // Ten minutes at the prompt are no inactivity, but they count against the caller's time.
  EXPECT_EQ(s.LastInput, "ac");
  // 60 minus the 10 at the prompt, where a chat of the same length would have left 60.
  EXPECT_EQ(s.TimeLeft, 50);
  platform::Screen caller = f.CallerScreen();
  EXPECT_EQ(ScriptedSession::Row(caller, 5).substr(0, 21), "Choose Download: ac  ");
  EXPECT_EQ(f.LocalRow(5).substr(0, 21), "Choose Download: ac  ");
  // The local screen is blanked around the shell, rows 24 and 25 included, so the status line has
  // to be drawn again.
  EXPECT_EQ(f.LocalRow(25).substr(59, 9), "HOME=Help");
}

TEST(SysopShellTest, HeadlessThereIsNoShell) {
  CoreFixture f;
  f.terminal.present = false;
  f.TakeSent();
  // SysopShell returns before it saves or prints anything, so the caller isn't told of a shell
  // that never starts.
  SysopKey(f.kit, platform::kKeyF5);
  EXPECT_TRUE(f.runner.calls.empty());
  EXPECT_EQ(f.terminal.handOvers, 0);
  EXPECT_EQ(f.TakeSent(), "");
}

}  // namespace
}  // namespace kavrin
