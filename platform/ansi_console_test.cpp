/*
 * Feeds byte streams to AnsiConsole and checks the text, cursor and colours they leave in the
 * Screen. One table of cases is run whole and then again cut in two at each position, so it tests
 * both the handlers and what the parser keeps between writes. Further tests cover bells, colours
 * set directly on the Screen, rows outside the window, and a picture file long enough to scroll.
 * Where no window is set, the expected values rest on the default one, which ends at row 23.
 */
#include "platform/ansi_console.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

// Trailing blanks are cut, so a cleared row reads as an empty string and expected texts need no
// padding to 80 columns.
std::string RowText(const Screen& screen, int row) {
  std::string text;
  for (int col = 1; col <= kScreenCols; ++col) text += static_cast<char>(screen.At(row, col).ch);
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

struct RowCheck {
  int row;
  std::string text;
};
struct AttrCheck {
  int row, col;
  uint8_t attr;
};
// The cursor and the colour are checked for each case, but only the listed rows and cells are. An
// empty rows list therefore says nothing about the text on the screen.
struct Case {
  const char* name;
  std::string input;
  std::vector<RowCheck> rows;
  int cursorRow, cursorCol;
  // The PC attribute byte: foreground in the low three bits, 0x08 bright, background from bit 4,
  // 0x80 blink. Red (4) on blue (1) is 0x14.
  uint8_t colour;
  std::vector<AttrCheck> attrs = {};
};

// Built on first use and shared by two tests. The "moves" case, traced: from 10,10 up 2 to 8,10,
// right 3 to 8,13, down 1 to 9,13, back 5 to 9,8, where the star is written and leaves the cursor
// at 9,9. In "SGR reverse", green on blue is 0x12 and is shown swapped as 0x21.
const std::vector<Case>& Cases() {
  // clang-format off
  static const std::vector<Case> cases = {
      {"text at home", "Hello", {{1, "Hello"}}, 1, 6, 0x07},
      {"position H", "\x1b[5;10HX", {{5, "         X"}}, 5, 11, 0x07},
      {"position f", "\x1b[3;2fY", {{3, " Y"}}, 3, 3, 0x07},
      {"absent parameters are 1", "\x1b[;HA\x1b[4HB", {{1, "A"}, {4, "B"}}, 4, 2, 0x07},
      {"zero parameters are 1", "\x1b[0;0HZ", {{1, "Z"}}, 1, 2, 0x07},
      {"position clamped to the window and screen", "\x1b[99;99H", {}, 23, 80, 0x07},
      {"moves", "\x1b[10;10H\x1b[2A\x1b[3C\x1b[B\x1b[5D*", {{9, "       *"}}, 9, 9, 0x07},
      {"moves stop at the edges", "\x1b[50A\x1b[50D\x1b[99C\x1b[99B", {}, 23, 80, 0x07},
      {"save and restore", "\x1b[7;7H\x1b[s\x1b[1;1Hab\x1b[uc", {{1, "ab"}, {7, "      c"}}, 7, 8,
       0x07},
      {"CR LF", "ab\r\ncd", {{1, "ab"}, {2, "cd"}}, 2, 3, 0x07},
      {"LF keeps the column", "ab\ncd", {{2, "  cd"}}, 2, 5, 0x07},
      {"BS moves back, erases nothing", "abc\b\bX", {{1, "aXc"}}, 1, 3, 0x07},
      {"BS at column 1 stays", "\b\bQ", {{1, "Q"}}, 1, 2, 0x07},
      {"TAB to the next eighth column", "a\tb\tc", {{1, "a       b       c"}}, 1, 18, 0x07},
      {"other controls are glyphs", "\x01\x02\x03\x1a\x7f", {{1, "\x01\x02\x03\x1a\x7f"}}, 1, 6,
       0x07},
      {"lone ESC is a glyph", "\x1bX", {{1, "\x1bX"}}, 1, 3, 0x07},
      {"SGR colours in PC order", "\x1b[31;44mR", {{1, "R"}}, 1, 2, 0x14, {{1, 1, 0x14}}},
      {"SGR bright and blink", "\x1b[1;5;33;40mY", {}, 1, 2, 0x8E, {{1, 1, 0x8E}}},
      {"SGR 0 is white on black", "\x1b[1;31m\x1b[0mN", {}, 1, 2, 0x07, {{1, 1, 0x07}}},
      {"SGR without parameters is 0", "\x1b[1;31m\x1b[m", {}, 1, 1, 0x07},
      {"SGR keeps what it does not name", "\x1b[1;32m\x1b[45m", {}, 1, 1, 0x5A},
      {"SGR reverse", "\x1b[0;32;44m\x1b[7m", {}, 1, 1, 0x21},
      {"SGR reverse then foreground", "\x1b[7;31m", {}, 1, 1, 0x40},
      {"SGR unknown values ignored", "\x1b[1;99;4;32m", {}, 1, 1, 0x0A},
      {"erase screen clears the window and homes", "\x1b[5;5HX\x1b[44m\x1b[2J", {{5, ""}}, 1, 1,
       0x17, {{5, 5, 0x17}, {23, 80, 0x17}, {24, 1, 0x07}}},
      {"erase to end of line", "abcdef\x1b[1;3H\x1b[K", {{1, "ab"}}, 1, 3, 0x07},
      {"erase to start of line", "abcdef\x1b[1;3H\x1b[1K", {{1, "   def"}}, 1, 3, 0x07},
      {"erase whole line", "abcdef\x1b[2K", {{1, ""}}, 1, 7, 0x07},
      {"erase uses the current colour", "\x1b[41m\x1b[K", {}, 1, 1, 0x47, {{1, 80, 0x47}}},
      {"private and unknown sequences ignored", "\x1b[?25l\x1b[6n\x1b[1 qA", {{1, "A"}}, 1, 2,
       0x07},
      {"column 80 wraps at once", "\x1b[1;79Habc", {{1, std::string(78, ' ') + "ab"}, {2, "c"}},
       2, 2, 0x07},
      {"past the last row the window scrolls", "\x1b[1;1Htop\x1b[23;1Hlast\r\nnew",
       {{1, ""}, {22, "last"}, {23, "new"}, {24, ""}}, 23, 4, 0x07},
      {"a write at 23,80 scrolls the window", "\x1b[23;80H#", {{22, std::string(79, ' ') + "#"}},
       23, 1, 0x07},
  };
  // clang-format on
  return cases;
}

TEST(AnsiConsole, TableOfSequences) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A new screen and console for each case, so no colour, saved cursor or half-read sequence
    // carries over.
    Screen screen;
    AnsiConsole console(screen);
    console.Write(c.input);
    for (const RowCheck& r : c.rows) EXPECT_EQ(RowText(screen, r.row), r.text) << "row " << r.row;
    EXPECT_EQ(screen.CursorRow(), c.cursorRow);
    EXPECT_EQ(screen.CursorCol(), c.cursorCol);
    EXPECT_EQ(screen.Colour(), c.colour);
    for (const AttrCheck& a : c.attrs) {
      EXPECT_EQ(screen.At(a.row, a.col).attr, a.attr) << "at " << a.row << "," << a.col;
    }
  }
}

TEST(AnsiConsole, SplitWritesGiveTheSameScreen) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Screen whole;
    AnsiConsole(whole).Write(c.input);
    ScreenImage expected{};
    whole.Save(expected);
    // Both ends are included, so one of the two writes may be empty. A cut inside a sequence, such
    // as after "\x1b[5;1" of "\x1b[5;10H", makes the parser hold the first part until the second
    // write.
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      Screen split;
      AnsiConsole console(split);
      console.Write(std::string_view(c.input).substr(0, cut));
      console.Write(std::string_view(c.input).substr(cut));
      ScreenImage got{};
      split.Save(got);
      EXPECT_EQ(got, expected) << "cut at " << cut;
      EXPECT_EQ(split.CursorRow(), whole.CursorRow());
      EXPECT_EQ(split.CursorCol(), whole.CursorCol());
    }
  }
}

TEST(AnsiConsole, BellAsksForABeep) {
  Screen screen;
  AnsiConsole(screen).Write("a\ab\a");
  // The bells are counted, not merged into one, and take up no cell, so b stands right after a.
  EXPECT_EQ(screen.TakeBeeps(), 2);
  EXPECT_EQ(RowText(screen, 1), "ab");
}

TEST(AnsiConsole, ColourSetDirectlyIsTheBaseOfTheNextSgr) {
  Screen screen;
  AnsiConsole console(screen);
  console.Write("\x1b[7m");   // reverse on
  screen.SetColour(0x0F);     // PrintAt puts 15 on 0 back
  console.Write("\x1b[44m");  // reverse is forgotten: only the background changes
  // The first write left 0x70 as the console's last colour. Finding 0x0F instead makes it drop the
  // reverse, so blue becomes the background: 0x1F. Had the reverse been kept, the result would be
  // 0x09, blue shown as the foreground.
  EXPECT_EQ(screen.Colour(), 0x1F);
}

TEST(AnsiConsole, StatusLineRowsStayWhenTheWindowScrolls) {
  Screen screen;
  screen.Put(24, 1, 'S', 0x70);
  screen.Put(25, 80, 'T', 0x70);
  AnsiConsole console(screen);
  std::string lines;
  // More lines than the window has rows, so it must scroll many times over.
  for (int i = 0; i < 40; ++i) lines += "line\r\n";
  console.Write(lines + "\x1b[25;1Hx");  // a position below the window lands on its last row
  EXPECT_EQ(screen.At(24, 1), (Cell{'S', 0x70}));
  EXPECT_EQ(screen.At(25, 80), (Cell{'T', 0x70}));
  EXPECT_EQ(RowText(screen, 23), "x");
}

// A two-screen ANSI picture drawn for these tests (testdata/harbour.ans): a framed harbour
// scene of code page 437 blocks and box lines with relative moves and save/restore, then a
// tide table of 30 lines that scrolls. It is shown as a file display shows it, in the
// whole-screen window.
std::string ReadPicture() {
  // Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string,
  // which the tests assert against before going on.
  std::ifstream in(std::string(NESTORA_PLATFORM_TESTDATA) + "/harbour.ans", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AnsiConsole, HarbourPictureFirstScreen) {
  std::string picture = ReadPicture();
  ASSERT_FALSE(picture.empty());
  // The search starts at offset 1 so that the same sequence at the very start of the file is not
  // taken for the beginning of the second screen.
  size_t second = picture.find("\x1b[0m\x1b[2J", 1);
  ASSERT_NE(second, std::string::npos);
  Screen screen;
  // In the default window a position on row 24 would be moved up to row 23, and the prompt checked
  // below would not be on its own row.
  screen.SetWindow(1, kScreenRows);
  AnsiConsole console(screen);
  console.Write(picture.substr(0, second));

  EXPECT_EQ(RowText(screen, 1), "\xC9" + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(screen.At(1, 1).attr, 0x1E);  // bright yellow on blue
  EXPECT_EQ(screen.At(1, 80).attr, 0x1E);
  EXPECT_EQ(RowText(screen, 23), "\xC8" + std::string(78, '\xCD') + "\xBC");
  EXPECT_EQ(screen.At(10, 1).ch, 0xBA);
  EXPECT_EQ(screen.At(10, 80).ch, 0xBA);
  // The lamp, its rays two rows up from the saved position, and the tower below it.
  EXPECT_EQ(RowText(screen, 6).substr(37), "\xDC\xDB\xDB\xDC" + std::string(38, ' ') + "\xBA");
  // RowText's string counts from 0 and At from 1: substr(37) above begins at column 38, the cell
  // checked here.
  EXPECT_EQ(screen.At(6, 38).attr, 0x0E);
  EXPECT_EQ(RowText(screen, 4).substr(35, 5), "\xFA \xFA \xFA");
  EXPECT_EQ(screen.At(4, 36).attr, 0x1F);
  for (int row = 7; row <= 17; ++row) {
    SCOPED_TRACE(row);
    // The tower alternates by row, full block on 7, shaded on 8 and so on, all in red on white
    // (0x74).
    uint8_t block = (row - 7) % 2 == 0 ? 0xDB : 0xB2;
    for (int col = 38; col <= 41; ++col) EXPECT_EQ(screen.At(row, col), (Cell{block, 0x74}));
  }
  // The sea: shaded blocks in blue on cyan inside the frame.
  for (int row = 18; row <= 22; ++row) {
    for (int col = 2; col <= 79; ++col) {
      // The four shades repeat along the row, and each row starts one shade further on: row 18
      // begins with index 18 % 4 = 2, row 19 with 3. The ASSERT stops at the first wrong cell
      // instead of reporting up to 390.
      uint8_t shade = static_cast<uint8_t>("\xB0\xB1\xB2\xDB"[(col - 2 + row) % 4]);
      ASSERT_EQ(screen.At(row, col), (Cell{shade, 0x31})) << row << "," << col;
    }
  }
  EXPECT_EQ(RowText(screen, 12).substr(49, 15), "HARBOUR  LIGHTS");
  EXPECT_EQ(screen.At(12, 50).attr, 0xF4);  // blinking red on white
  EXPECT_EQ(RowText(screen, 24), "Press any key");
  EXPECT_EQ(screen.TakeBeeps(), 1);
}

TEST(AnsiConsole, HarbourPictureScrollsToItsLastScreen) {
  std::string picture = ReadPicture();
  ASSERT_FALSE(picture.empty());
  // Written as a file display sends it, in blocks of 256 bytes, and in random pieces.
  std::mt19937 random(437);
  // Pass 0 uses the fixed blocks, pass 1 pieces of 1 to 17 bytes that cut sequences at odd places.
  // The fixed seed makes a failure repeatable.
  for (int pass = 0; pass < 2; ++pass) {
    Screen screen;
    screen.SetWindow(1, kScreenRows);
    AnsiConsole console(screen);
    for (size_t at = 0; at < picture.size();) {
      size_t size = pass == 0 ? 256 : 1 + random() % 17;
      console.Write(std::string_view(picture).substr(at, size));
      at += size;
    }
    // 30 lines on 25 rows: row r holds line r + 5.
    for (int row = 1; row <= kScreenRows; ++row) {
      SCOPED_TRACE(row);
      int k = row + 5;
      std::string text = (k < 10 ? "0" : "") + std::to_string(k) + " " +
                         std::string(k % 20, '\xDF') + " tide";
      text.resize((text.size() / 8 + 1) * 8, ' ');
      text += "|";
      EXPECT_EQ(RowText(screen, row), text);
      uint8_t attr = static_cast<uint8_t>(AnsiToPcColour(k % 8));
      EXPECT_EQ(screen.At(row, 1).attr, attr);
      EXPECT_EQ(screen.At(row, 80).attr, attr);  // erased to the end in the line's colour
    }
    EXPECT_EQ(screen.CursorRow(), 25);
    // The cursor rests just after the last line's bar, so no line end follows it; one more would
    // have scrolled the rows off the r + 5 rule.
    EXPECT_EQ(screen.CursorCol(), static_cast<int>(RowText(screen, 25).size()) + 1);
  }
}

}  // namespace
}  // namespace platform
