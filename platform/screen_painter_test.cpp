/*
 * Checks the bytes a painter returns for known changes to a Screen, with no terminal involved. The
 * Paint tests mostly take one paint first, since a new painter redraws the whole screen; only the
 * paint after it shows what a change costs. Several then paint once more with nothing changed and
 * expect no bytes, which proves that the painter's record of the terminal matches the screen. The
 * colour and glyph conversions are static and are tested without a painter.
 */
#include "platform/screen_painter.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";

// The text of a paint with its escape sequences removed.
std::string Glyphs(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      // The search starts past ESC and "[", and the loop's own ++i then steps over the final
      // letter found.
      size_t end = out.find_first_of("ABCDHJKmhl", i + 2);
      i = end;
      continue;
    }
    text += out[i];
  }
  return text;
}

TEST(ScreenPainter, FirstPaintClearsAndDrawsEveryCell) {
  Screen screen;
  ScreenPainter painter(true);
  std::string out = painter.Paint(screen);
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  // A full paint does not shorten blank row ends to erases, so each blank cell arrives as a space.
  EXPECT_EQ(Glyphs(out), std::string(kScreenCells, ' '));
  EXPECT_FALSE(screen.AnyChanged());
}

TEST(ScreenPainter, LaterPaintsSendOnlyChangedCells) {
  Screen screen;
  ScreenPainter painter(true);
  painter.Paint(screen);
  screen.Put(3, 4, 'Q', 0x4F);  // bright white on red
  screen.Put(3, 5, 'R', 0x4F);
  screen.SetCursor(1, 1);
  // R needs neither a move nor a colour: writing Q left the terminal's cursor in column 5 with
  // 0x4F set. The closing move is sent because drawing took the cursor away from 1,1.
  EXPECT_EQ(painter.Paint(screen),
            std::string(kHideCursor) + "\x1b[3;4H\x1b[0;1;37;41mQR\x1b[1;1H" + kShowCursor);
  EXPECT_EQ(painter.Paint(screen), "");  // nothing changed, nothing sent
  screen.Put(3, 4, 'X', 0x4F);
  screen.Put(3, 4, 'Q', 0x4F);  // changed and changed back: the terminal already shows it
  EXPECT_EQ(painter.Paint(screen), "");
}

TEST(ScreenPainter, BlanksOnBlackToTheRowsEndAreOneErase) {
  struct Case {
    const char* name;
    int lastCol;        // the row's text is cleared to blanks from column 5 to here
    uint8_t blankAttr;  // in this colour
    bool erase;
  } cases[] = {
      {"to the end, normal colour", 80, kNormalAttr, true},
      {"a glyph left in column 80", 79, kNormalAttr, false},
      {"bright white on black: a blank all the same", 80, 0x0F, true},
      {"blanks on blue", 80, 0x17, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    ScreenPainter painter(false);
    // Blue cells up to column 80, so that blanking any of them is a change and one left over stops
    // the erase.
    for (int col = 1; col <= kScreenCols; ++col) screen.Put(2, col, 'x', 0x1E);
    painter.Paint(screen);
    for (int col = 5; col <= c.lastCol; ++col) screen.Put(2, col, ' ', c.blankAttr);
    screen.SetCursor(1, 1);
    const std::string out = painter.Paint(screen);
    EXPECT_EQ(out.find("\x1b[K") != std::string::npos, c.erase) << out;
    // Exact bytes hold no colour sequence here: the first paint ended on the bottom row in the
    // normal colour, whose black background already suits an erase.
    if (c.blankAttr == kNormalAttr && c.erase) {
      EXPECT_EQ(out, std::string(kHideCursor) + "\x1b[2;5H\x1b[K\x1b[1;1H" + kShowCursor);
    }
    EXPECT_EQ(painter.Paint(screen), "");  // what the erase left is what the painter thinks
    screen.Put(2, 80, 'y', 0x1E);          // and a cell after it is drawn as a change
    EXPECT_EQ(Glyphs(painter.Paint(screen)), "y");
  }
}

TEST(ScreenPainter, AWindowThatScrolledScrollsTheTerminalAndDrawsOnlyTheNewRows) {
  Screen screen;
  ScreenPainter painter(false);
  const auto text = [](int line) { return "line " + std::to_string(line) + " of the file"; };
  for (int row = 1; row <= kOutputRows; ++row) {
    const std::string line = text(row);
    for (size_t i = 0; i < line.size(); ++i) {
      screen.Put(row, static_cast<int>(i) + 1, static_cast<uint8_t>(line[i]), kNormalAttr);
    }
  }
  screen.SetCursor(kOutputRows, 1);
  painter.Paint(screen);
  // Two more lines.
  for (int line = kOutputRows + 1; line <= kOutputRows + 2; ++line) {
    screen.LineFeed();
    const std::string more = text(line);
    for (size_t i = 0; i < more.size(); ++i) {
      screen.Put(kOutputRows, static_cast<int>(i) + 1, static_cast<uint8_t>(more[i]), kNormalAttr);
    }
  }
  const std::string out = painter.Paint(screen);
  // That shift of two gives two line feeds on row 23, inside a region of rows 1 to 23.
  EXPECT_NE(out.find("\x1b[1;23r\x1b[23;1H\n\n\x1b[r"), std::string::npos) << out;
  // Only the rows that came in are drawn (their blanks are the scroll's already).
  std::string drawn = Glyphs(out), expected = text(kOutputRows + 1) + text(kOutputRows + 2);
  // The line feeds are no escape sequences, so Glyphs keeps them. Spaces inside the new lines are
  // never sent, because the scroll left those cells blank in the same colour.
  std::erase(drawn, '\n');
  std::erase(expected, ' ');
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(painter.Paint(screen), "");

  screen.Put(5, 1, 'X', kNormalAttr);  // a change that is no scroll
  // Setting the region would put "r" directly before the next ESC. Row 1 is unchanged, so no
  // scroll is looked for.
  EXPECT_EQ(painter.Paint(screen).find("r\x1b"), std::string::npos);
}

TEST(ScreenPainter, AttributesBecomeSgrInAnsiOrderWithBlink) {
  struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"}, {0x1E, "\x1b[0;1;33;44m"}, {0xCF, "\x1b[0;1;5;37;41m"},
      {0x74, "\x1b[0;31;47m"}, {0x31, "\x1b[0;34;46m"},   {0x85, "\x1b[0;5;35;40m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sgr);
    EXPECT_EQ(ScreenPainter::Sgr(c.attr), c.sgr);
  }
}

TEST(ScreenPainter, GlyphsAreUnicodeOnUtf8AndNeverControls) {
  std::string utf8, raw;
  for (int ch = 0; ch < 256; ++ch) {
    ScreenPainter::AppendGlyph(raw, static_cast<uint8_t>(ch), false);
  }
  ScreenPainter::AppendGlyph(utf8, 0xDB, true);
  ScreenPainter::AppendGlyph(utf8, 0x18, true);
  ScreenPainter::AppendGlyph(utf8, 0x00, true);
  EXPECT_EQ(utf8, "\xe2\x96\x88\xe2\x86\x91 ");  // full block, up arrow, blank
  // One byte for each code keeps raw[ch] in step with ch, and the assertion stops the test before
  // a short string is indexed.
  ASSERT_EQ(raw.size(), 256u);
  for (int ch = 0; ch < 256; ++ch) {
    auto b = static_cast<uint8_t>(raw[ch]);
    EXPECT_TRUE(b >= 32 && b != 127) << "byte " << ch << " reaches the terminal as a control";
    if (ch >= 32 && ch != 127) {
      EXPECT_EQ(b, ch);  // raw bytes on a terminal that is not UTF-8
    }
  }
}

TEST(ScreenPainter, CursorVisibilityFollowsTheScreen) {
  Screen screen;
  ScreenPainter painter(false);
  painter.Paint(screen);
  screen.SetCursorVisible(false);
  // No cell is drawn, so hiding is the whole output, and it is not repeated once the painter has
  // recorded it.
  EXPECT_EQ(painter.Paint(screen), kHideCursor);
  EXPECT_EQ(painter.Paint(screen), "");
  screen.SetCursorVisible(true);
  screen.SetCursor(10, 20);
  // The move comes before the show, so the cursor appears only at its new place.
  EXPECT_EQ(painter.Paint(screen), std::string("\x1b[10;20H") + kShowCursor);
}

TEST(ScreenPainter, InvalidateRedrawsEverything) {
  Screen screen;
  ScreenPainter painter(false);
  painter.Paint(screen);
  painter.Invalidate();
  // The raw painter writes one byte per cell, so the length counts cells, though none changed
  // since the first paint.
  EXPECT_EQ(Glyphs(painter.Paint(screen)).size(), static_cast<size_t>(kScreenCells));
}

}  // namespace
}  // namespace platform
