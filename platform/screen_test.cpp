#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

std::string RowText(const Screen& screen, int row) {
  std::string text;
  for (int col = 1; col <= kScreenCols; ++col) text += static_cast<char>(screen.At(row, col).ch);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(Screen, WritesOutsideTheCellsAreClipped) {
  Screen screen;
  screen.ClearChanges();
  for (auto [row, col] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-5, -5}, {1000, 1000}}) {
    screen.Put(row, col, 'X', 0x1F);
    screen.ClearLine(row, col, col + 5);
  }
  EXPECT_FALSE(screen.AnyChanged());
  EXPECT_EQ(screen.At(0, 0), Cell{});
  screen.ClearLine(3, -10, 500);  // clamped to the row
  screen.Put(25, 80, 'Z', 0x4E);
  EXPECT_EQ(screen.At(25, 80), (Cell{'Z', 0x4E}));
}

TEST(Screen, CursorAndWindowAreClamped) {
  Screen screen;
  screen.SetCursor(30, 90);
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorCol(), 80);
  screen.SetWindow(1, 23);  // the cursor is taken into the window
  EXPECT_EQ(screen.CursorRow(), 23);
  screen.SetWindow(40, -3);
  EXPECT_EQ(screen.WindowTop(), 1);
  EXPECT_EQ(screen.WindowBottom(), 25);
}

TEST(Screen, TeletypeWrapsAndScrollsOnlyTheWindow) {
  Screen screen;  // window 1-23, the status line rows stay
  screen.Put(24, 1, 'S', 0x70);
  screen.Put(1, 1, 'T', 0x07);
  screen.SetCursor(23, 79);
  screen.SetColour(0x1E);
  screen.Teletype('a');
  screen.Teletype('b');  // column 80: the cursor goes on to the next row, the window scrolls
  EXPECT_EQ(screen.CursorRow(), 23);
  EXPECT_EQ(screen.CursorCol(), 1);
  EXPECT_EQ(RowText(screen, 22), std::string(78, ' ') + "ab");
  EXPECT_EQ(RowText(screen, 23), "");
  EXPECT_EQ(screen.At(23, 1).attr, 0x1E);  // the new row is blank in the current colour
  EXPECT_EQ(screen.At(24, 1), (Cell{'S', 0x70}));
  EXPECT_EQ(RowText(screen, 1), "");  // row 1 scrolled away
}

TEST(Screen, ClearWindowKeepsTheRowsOutsideIt) {
  Screen screen;
  screen.Put(24, 5, 'S', 0x70);
  screen.Put(10, 5, 'X', 0x07);
  screen.SetColour(0x40);
  screen.SetCursor(12, 12);
  screen.ClearWindow();
  EXPECT_EQ(screen.At(10, 5), (Cell{' ', 0x40}));
  EXPECT_EQ(screen.At(24, 5), (Cell{'S', 0x70}));
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorCol(), 1);
}

TEST(Screen, SaveGivesCharacterLowAttributeHigh) {
  Screen screen;
  screen.Put(1, 1, 0xDB, 0xCF);
  screen.Put(25, 80, 'A', 0x07);
  ScreenImage image{};
  screen.Save(image);
  EXPECT_EQ(image[0], 0xCFDB);
  EXPECT_EQ(image[kScreenCells - 1], 0x0741);
  EXPECT_EQ(image[1], 0x0720);
}

TEST(Screen, ChangeRecordNamesOnlyCellsThatChanged) {
  Screen screen;
  EXPECT_TRUE(screen.Changed(1, 1));  // a new screen is all to be drawn
  screen.ClearChanges();
  screen.Put(3, 4, 'Q', 0x07);
  screen.Put(5, 5, ' ', kNormalAttr);  // the same as before: no change
  EXPECT_TRUE(screen.Changed(3, 4));
  EXPECT_FALSE(screen.Changed(5, 5));
  EXPECT_FALSE(screen.Changed(3, 5));
}

// Everything a drawer or ScrSave can see of a screen: cells in order, the change record, the
// cursor.
struct Seen {
  ScreenImage image{};
  std::string changed;
  int row = 0, col = 0;
  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen SeenOf(const Screen& screen) {
  Seen seen;
  screen.Save(seen.image);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col)
      seen.changed += screen.Changed(row, col) ? '*' : '.';
  }
  seen.row = screen.CursorRow();
  seen.col = screen.CursorCol();
  return seen;
}

// A screen with something on every row, each row another, its changes taken.
Screen Filled(int top, int bottom) {
  Screen screen;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; col += 3) {
      screen.Put(row, col, static_cast<uint8_t>('A' + (row + col) % 26), 0x17);
    }
  }
  screen.SetWindow(top, bottom);
  screen.ClearChanges();
  return screen;
}

// A run of glyphs is written as the same glyphs one by one would write it: cells, change record
// and cursor, over wraps, scrolls, a window of one row and glyphs equal to what is there.
TEST(Screen, TeletypeTextIsTeletypeOfEachByte) {
  struct Case {
    int top, bottom, row, col;
    size_t length;
    uint8_t colour;
  };
  const Case cases[] = {
      {1, 23, 1, 1, 5, 0x07},    {1, 23, 3, 70, 30, 0x1E},  {1, 23, 23, 79, 2, 0x07},
      {1, 23, 22, 1, 400, 0x4F}, {5, 9, 7, 40, 1000, 0x07}, {12, 12, 12, 1, 250, 0x2A},
      {1, 25, 25, 60, 81, 0x07}, {1, 23, 1, 1, 0, 0x07},    {3, 20, 24, 5, 200, 0x17},
  };
  for (const Case& c : cases) {
    std::string text;
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>(32 + (i * 7) % 95);
    Screen batched = Filled(c.top, c.bottom), single = Filled(c.top, c.bottom);
    for (Screen* screen : {&batched, &single}) {
      screen->SetCursor(c.row, c.col);
      screen->SetColour(c.colour);
    }
    batched.TeletypeText(text);
    for (char ch : text) single.Teletype(static_cast<uint8_t>(ch));
    EXPECT_EQ(SeenOf(batched), SeenOf(single))
        << "window " << c.top << "-" << c.bottom << " at " << c.row << "," << c.col << ", "
        << c.length << " glyphs";
  }
}

// A scroll moves the window's rows up, blanks its last row in the current colour, and marks the
// rows that moved and the cells of the last row that were not that blank; rows outside stay.
TEST(Screen, ScrollMovesTheWindowAndRecordsItsChanges) {
  Screen screen = Filled(4, 10);
  screen.SetColour(0x17);
  screen.ClearLine(10, 1, 40);  // half of the last row is already the blank it gets
  screen.ClearChanges();
  const Seen before = SeenOf(screen);
  screen.ScrollWindow();
  screen.ScrollWindow();
  const Seen after = SeenOf(screen);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const int place = (row - 1) * kScreenCols + (col - 1);
      uint16_t expected = before.image[place];
      char changed = '.';
      if (row >= 4 && row <= 8) {
        expected = before.image[place + 2 * kScreenCols];
        changed = '*';
      } else if (row == 9) {
        expected = 0x1720;
        changed = '*';
      } else if (row == 10) {
        // Changed by the first scroll where it was not yet blank; the second found it blank.
        expected = 0x1720;
        if (col > 40) changed = '*';
      }
      EXPECT_EQ(after.image[place], expected) << row << "," << col;
      EXPECT_EQ(after.changed[place], changed) << row << "," << col;
    }
  }
}

TEST(Screen, BeepsAreTakenOnce) {
  Screen screen;
  screen.Beep();
  screen.Beep();
  EXPECT_EQ(screen.TakeBeeps(), 2);
  EXPECT_EQ(screen.TakeBeeps(), 0);
}

}  // namespace
}  // namespace platform
