/*
 * Checks the caller's exact bytes, the session cursor and the local screen after each kind of
 * output call. A KitFixture supplies a session with ANSI, colour, caller and local display all on,
 * and a test switches off what it wants gone. TakeSent returns what was sent since it was last
 * called and empties it, so tests also call it to discard setup output. LocalRow and screen.At
 * read back what the local console shows.
 */
#include "kavrin/display/caller_output.h"

#include <gtest/gtest.h>

#include "testing/kit_fixture.h"

namespace kavrin {
namespace {

using testing_fakes::KitFixture;
using enum platform::PcColour;

constexpr const char* kReset = "\x1b[0m";

// One row of the PrintAt table: setup adjusts a fresh session, then text and options are printed
// and the bytes and final cursor compared.
struct PrintCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*setup)(Session&);
  std::string text;
  PrintOptions options;
  std::string sent;  // exactly what the caller receives
  int rowAfter;
  int colAfter;
};

// For cases that run on the fixture's default session.
void Nothing(Session&) {}

// Expected columns follow from the visible length: "Hello" at column 10 ends at 15, and "@Hi@
// there" with codes read counts 8 characters, from column 1 to 9. Centred text ignores the given
// column 5, except at 81 characters, where centring no longer applies and column 5 stands.
TEST(PrintAtTest, BytesSentToTheCaller) {
  // clang-format off
  const PrintCase cases[] = {
      {"ansi with colour", Nothing, "Hello", {.foreground = kLightRed, .row = 5, .column = 10},
       std::string("\x1b[5;10f\x1b[1;31;40mHello") + kReset, 5, 15},
      {"plain caller gets the text alone", [](Session& s) { s.AnsiEnabled = 0; }, "Hello",
       {.foreground = kLightRed, .row = 5, .column = 10}, "Hello", 5, 15},
      {"colour off keeps positioning", [](Session& s) { s.ColorEnabled = 0; }, "Hi",
       {.foreground = kLightRed, .background = kBlue, .row = 2, .column = 3},
       std::string("\x1b[2;3fHi") + kReset, 2, 5},
      {"blink on a dark colour", Nothing, "X",
       {.foreground = kRed, .blink = true, .row = 1, .column = 1},
       std::string("\x1b[1;1f\x1b[5;31;40mX") + kReset, 1, 2},
      {"blink on a bright colour", Nothing, "X",
       {.foreground = kYellow, .blink = true, .row = 1, .column = 1},
       std::string("\x1b[1;1f\x1b[1;33;40m\x1b[5;33;40mX") + kReset, 1, 2},
      {"codes colour a section and do not move the cursor", Nothing, "@Hi@ there",
       {.foreground = kWhite, .row = 3, .column = 1, .codes = true},
       std::string("\x1b[3;1f\x1b[0;37;40m") + kReset + "\x1b[1;36;40mHi" + kReset +
           "\x1b[0;37;40m there" + kReset,
       3, 9},
      {"plain caller gets codes stripped", [](Session& s) { s.AnsiEnabled = 0; }, "*%@Hi@!",
       {.foreground = kWhite, .row = 3, .column = 1, .codes = true}, "Hi!", 3, 4},
      {"codes off shows code characters", [](Session& s) { s.AnsiEnabled = 0; }, "@Hi@",
       {.foreground = kWhite, .row = 3, .column = 1}, "@Hi@", 3, 5},
      {"current position when row and column are 0",
       [](Session& s) {
         // Set straight in the session because the options leave row and column at 0, which keeps
         // the current position.
         s.CursorRow = 7;
         s.CursorCol = 20;
       },
       "ab", {.foreground = kWhite}, std::string("\x1b[7;20f\x1b[0;37;40mab") + kReset, 7, 22},
      {"rows and columns are clamped", [](Session& s) { s.AnsiEnabled = 0; }, "x",
       {.foreground = kWhite, .row = 30, .column = 99}, "x", 23, 80},
      {"long text leaves the row alone", [](Session& s) { s.AnsiEnabled = 0; },
       std::string(100, 'z'), {.foreground = kWhite, .row = 4, .column = 1},
       std::string(100, 'z'), 4, 80},
      {"centre 20 characters", [](Session& s) { s.AnsiEnabled = 0; }, std::string(20, 'c'),
       {.foreground = kWhite, .row = 1, .column = 5, .centre = true}, std::string(20, 'c'), 1,
       50},
      {"centre 79 characters at column 1", Nothing, std::string(79, 'c'),
       {.foreground = kWhite, .row = 1, .column = 5, .centre = true},
       "\x1b[1;1f\x1b[0;37;40m" + std::string(79, 'c') + kReset, 1, 80},
      {"centre 80 characters at column 1", Nothing, std::string(80, 'c'),
       {.foreground = kWhite, .row = 1, .column = 5, .centre = true},
       "\x1b[1;1f\x1b[0;37;40m" + std::string(80, 'c') + kReset, 1, 80},
      {"81 characters are not centred", Nothing, std::string(81, 'c'),
       {.foreground = kWhite, .row = 1, .column = 5, .centre = true},
       "\x1b[1;5f\x1b[0;37;40m" + std::string(81, 'c') + kReset, 1, 80},
      {"upper case", [](Session& s) { s.AnsiEnabled = 0; }, "Mixed Case",
       {.foreground = kWhite, .row = 1, .column = 1, .textCase = TextCase::kUpper},
       "MIXED CASE", 1, 11},
      {"lower case", [](Session& s) { s.AnsiEnabled = 0; }, "Mixed Case",
       {.foreground = kWhite, .row = 1, .column = 1, .textCase = TextCase::kLower},
       "mixed case", 1, 11},
      {"beep goes to the caller", [](Session& s) { s.AnsiEnabled = 0; }, "!",
       {.foreground = kWhite, .beep = true, .row = 1, .column = 1}, "!\x07", 1, 2},
      {"local session sends nothing", [](Session& s) { s.LocalMode = 1; }, "Hello",
       {.foreground = kWhite, .beep = true, .row = 1, .column = 1}, "", 1, 6},
      {"new line on row 23 sends a second line end",
       [](Session& s) {
         // With ANSI off the expected bytes are only the text and its line ends.
         s.AnsiEnabled = 0;
         s.LastInput = "A";
       },
       "x", {.foreground = kWhite, .row = 23, .column = 1, .newLine = true}, "x\r\n\r\n", 23,
       1},
      {"new line on row 23 after a lone CR",
       [](Session& s) {
         s.AnsiEnabled = 0;
         // The lone CR is what suppresses the second line end; otherwise this case matches the one
         // before it.
         s.LastInput = "\r";
       },
       "x", {.foreground = kWhite, .row = 23, .column = 1, .newLine = true}, "x\r\n", 23, 1},
  };
  // clang-format on
  for (const PrintCase& c : cases) {
    // Names the failing case in the test output, since the cases share the same expectations.
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so that cursor, flags and sent bytes do not carry over.
    KitFixture f;
    c.setup(f.kit.session);
    // c.text is const, so this goes through the string_view overload.
    PrintAt(f.kit, c.text, c.options);
    EXPECT_EQ(f.TakeSent(), c.sent);
    EXPECT_EQ(f.kit.session.CursorRow, c.rowAfter);
    EXPECT_EQ(f.kit.session.CursorCol, c.colAfter);
  }
}

TEST(PrintAtTest, CaseOptionRewritesTheCallersText) {
  KitFixture f;
  // Must be a modifiable std::string to reach the overload that rewrites its argument.
  std::string text = "john doe";
  PrintAt(f.kit, text, {.row = 1, .column = 1, .textCase = TextCase::kUpper});
  EXPECT_EQ(text, "JOHN DOE");
}

TEST(PrintAtTest, LocalCopyInColourWithoutTheBell) {
  KitFixture f;
  // Overrides codes = true below, so the @ signs are printed rather than read.
  f.kit.session.LiteralText = 1;
  PrintAt(f.kit, "@Hi@ x",
          {.foreground = kYellow,
           .background = kBlue,
           .beep = true,
           .row = 4,
           .column = 10,
           .codes = true});
  // Column 10 is index 9 of the row string.
  EXPECT_EQ(f.LocalRow(4).substr(9, 6), "@Hi@ x");  // literal: no sections
  // The high digit is the background, 1 for blue, and the low digit the foreground, 14 for yellow.
  EXPECT_EQ(f.screen.At(4, 10).attr, 0x1E);         // yellow on blue
  EXPECT_EQ(f.screen.TakeBeeps(), 0);
  EXPECT_EQ(f.kit.session.LiteralText, 0);
  // The local colour returns to bright white on black, not the colours just printed.
  EXPECT_EQ(f.screen.Colour(), 0x0F);
}

TEST(PrintAtTest, LocalDisplayOffLeavesTheScreenAlone) {
  KitFixture f;
  f.kit.session.LocalDisplay = 0;
  PrintAt(f.kit, "Hidden", {.row = 2, .column = 1});
  EXPECT_EQ(f.LocalRow(2), std::string(80, ' '));
  // The caller's copy does not depend on the local display.
  EXPECT_FALSE(f.TakeSent().empty());
}

TEST(NewLinesTest, CountsAndTheBottomRow) {
  KitFixture f;
  f.kit.session.CursorRow = 5;
  f.kit.session.CursorCol = 9;
  // A count below 1 must leave even the column alone, hence the 9 checked below.
  NewLines(f.kit, 0);
  EXPECT_EQ(f.TakeSent(), "");
  EXPECT_EQ(f.kit.session.CursorCol, 9);
  NewLines(f.kit, 2);
  EXPECT_EQ(f.TakeSent(), "\r\n\r\n");
  EXPECT_EQ(f.kit.session.CursorRow, 7);
  EXPECT_EQ(f.kit.session.CursorCol, 1);
}

TEST(ClearScreenTest, ReducesTheBackgroundAndClearsBothScreens) {
  struct Case {
    int16_t background;
    int16_t reduced;
  };
  // 12, 17 and 30 are reduced modulo 8, 3 is already in range, and 40 lies above 31 and becomes
  // black.
  const Case cases[] = {{12, 4}, {3, 3}, {17, 1}, {30, 6}, {40, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.background);
    KitFixture f;
    // Gives row 3 something to lose, so the blank row at the end proves the clear.
    PrintAt(f.kit, "junk", {.row = 3, .column = 3});
    f.TakeSent();
    ClearScreen(f.kit, c.background);
    // The two orders swap red and blue, among others: reduced colour 4 picks '1', so background 12
    // is sent as 41.
    const char ansiDigit = "04261537"[c.reduced];  // PC colour order to ANSI order
    EXPECT_EQ(f.TakeSent(), std::string("\x1b[1;37;4") + ansiDigit + "m\x1b[2J");
    EXPECT_EQ(f.kit.session.CursorRow, 1);
    EXPECT_EQ(f.kit.session.CursorCol, 1);
    EXPECT_EQ(f.LocalRow(3), std::string(80, ' '));
  }
}

TEST(ClearScreenTest, ExactBytesForAnsiAndPlainCallers) {
  KitFixture f;
  const int red = 12;
  ClearScreen(f.kit, red);
  EXPECT_EQ(f.TakeSent(), "\x1b[1;37;41m\x1b[2J");
  f.kit.session.AnsiEnabled = 0;
  // A caller without ANSI gets a form feed in place of the escape sequence.
  ClearScreen(f.kit, red);
  EXPECT_EQ(f.TakeSent(), "\x0c");
  f.kit.session.LocalMode = 1;
  ClearScreen(f.kit, red);
  // A nonzero LocalMode stops the sending altogether.
  EXPECT_EQ(f.TakeSent(), "");
}

TEST(ClearScreenTest, RedrawsTheStatusLine) {
  KitFixture f;
  f.kit.session.NodeNumber = 3;
  f.kit.session.DoorName = "Nestora";
  const int black = 0;
  ClearScreen(f.kit, black);
  EXPECT_EQ(f.LocalRow(24).substr(0, 2), "3 ");
  // Yellow on red, which shows that the cells were drawn with their attributes and not just as
  // text.
  EXPECT_EQ(f.screen.At(24, 1).attr, 0x4E);
  // Drawing widens the window to row 25, so this checks that it was narrowed again.
  EXPECT_EQ(f.screen.WindowBottom(), 23);
}

TEST(ClrEolTest, OutsideTheOutputAreaNothingHappens) {
  // One case past each tested edge: row 24 is the first below the output area, then row 0, column
  // 0 and column 81.
  for (auto [row, col] : {std::pair{24, 1}, {0, 5}, {5, 0}, {5, 81}}) {
    KitFixture f;
    ClrEol(f.kit, static_cast<int16_t>(row), static_cast<int16_t>(col), kBlack);
    EXPECT_EQ(f.TakeSent(), "");
  }
}

TEST(ClrEolTest, ClearsFromThePositionAndMovesTheCallersCursor) {
  KitFixture f;
  PrintAt(f.kit, std::string(30, 'x'), {.row = 6, .column = 1});
  // Moves the session cursor away, so that ending at 6, 11 can only come from ClrEol.
  f.kit.session.CursorRow = 1;
  f.kit.session.CursorCol = 1;
  f.TakeSent();
  ClrEol(f.kit, 6, 11, kBlack);
  // Three parts in order: an empty print that positions the caller, the erase in its own colours,
  // and a second empty print that restores position and resets colour.
  EXPECT_EQ(f.TakeSent(), std::string("\x1b[6;11f\x1b[0;30;40m") + kReset + "\x1b[1;37;40m\x1b[0K" +
                              "\x1b[6;11f\x1b[0;30;40m" + kReset);
  // Columns 1 to 10 keep their text and the 70 from column 11 on are blank.
  EXPECT_EQ(f.LocalRow(6), std::string(10, 'x') + std::string(70, ' '));
  EXPECT_EQ(f.kit.session.CursorRow, 6);
  EXPECT_EQ(f.kit.session.CursorCol, 11);
}

TEST(StatusLineTest, DrawnOnlyWithTheLocalDisplayOnAndNotSwitchedOff) {
  KitFixture f;
  f.kit.session.NodeNumber = 1;
  f.kit.session.EntryTimeLeft = 30;
  // Minute 600 is 10:00, so at 10:07 seven of the 30 minutes are used and 23 remain.
  f.kit.session.DoorStartMinute = 600;
  f.kit.session.StatusLineOff = 1;
  f.clock.Set(10, 7, 0);
  StatusLine(f.kit);
  EXPECT_EQ(f.kit.session.TimeLeft, 23);  // counters still kept
  EXPECT_EQ(f.LocalRow(24), std::string(80, ' '));

  // Same session with only the switch changed, so the row now appearing is due to StatusLineOff.
  f.kit.session.StatusLineOff = 0;
  StatusLine(f.kit);
  EXPECT_EQ(f.LocalRow(24).substr(0, 2), "1 ");
  EXPECT_EQ(f.kit.session.KeyHelpShown, 0);
}

TEST(SysopKeyHelpTest, HomeTwiceShowsTheHelpThenTheStatusLine) {
  KitFixture f;
  f.kit.session.NodeNumber = 1;
  f.kit.session.BaudRate = "2400";
  // KeyHelpShown starts at 0, so the first call draws the help and the second goes back through
  // StatusLine.
  SysopKeyHelp(f.kit);
  EXPECT_EQ(f.kit.session.KeyHelpShown, 1);
  EXPECT_EQ(f.LocalRow(25).substr(0, 12), "  F3=Print[N");
  SysopKeyHelp(f.kit);
  EXPECT_EQ(f.kit.session.KeyHelpShown, 0);
  // The node number and baud rate set above identify this as the status line.
  EXPECT_EQ(f.LocalRow(24).substr(0, 9), "1 (2400) ");
}

}  // namespace
}  // namespace kavrin

namespace kavrin {
namespace {

TEST(ClrEolTest, RowTwentyThreeDoesNotScrollTheLocalScreen) {
  testing_fakes::KitFixture f;
  // A marker on the top row, which would move off if clearing the bottom output row scrolled the
  // area.
  PrintAt(f.kit, "top line", {.row = 1, .column = 1});
  ClrEol(f.kit, 23, 1, kBlack);
  EXPECT_EQ(f.LocalRow(1).substr(0, 8), "top line");
}

}  // namespace
}  // namespace kavrin
