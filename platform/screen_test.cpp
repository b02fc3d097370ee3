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

TEST(Screen, BeepsAreTakenOnce) {
  Screen screen;
  screen.Beep();
  screen.Beep();
  EXPECT_EQ(screen.TakeBeeps(), 2);
  EXPECT_EQ(screen.TakeBeeps(), 0);
}

}  // namespace
}  // namespace platform
