// Services of the local machine that the door and the kit use: whole-second waits, a quiet
// test that a file can be read, block letters and a backspace on the local screen, colour
// attribute arithmetic, saving the local screen, and the system's version. None of them
// touches the caller's line; started programs and their exit codes are kavrin/comm's.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/screen.h"

namespace kavrin {

// Waits n x 18 ticks of the PC clock (about 0.989 s each) through the clock; 0 or less
// returns at once. Keys are not read and do not end the wait.
void WaitSeconds(platform::Clock& clock, int seconds);

// True when the named file (a DOS or native path, any length) can be opened for reading (the
// system's -1), false otherwise: empty name, missing, a directory, no permission, any error.
// Asks nothing. The drives are env's.
bool FileExists(std::string_view name, const platform::Environment& env);

// The 8 x 8 glyph of a character code 0-127, one byte per row, the leftmost pixel the most
// significant bit; codes 128 and above have none (all rows 0).
const uint8_t* BigTextGlyph(uint8_t code);

// Draws `text` in 8 x 8 block letters with its top left at (row, column): each set pixel is
// the first character of `fill` (the full block 219 when `fill` is empty) in `attribute`;
// unset pixels leave their cells alone. Characters take 8 columns each; cells beyond the
// screen's edges are left out; characters above 127 draw nothing.
void BigText(platform::Screen& screen, std::string_view text, std::string_view fill, int row,
             int column, int attribute);

struct ScreenPosition {
  int row = 1;
  int column = 1;
};

// Writes text on the local screen only, at its cursor, in `attribute`, as the BIOS teletype.
void LocalText(platform::Screen& screen, std::string_view text, int attribute);

// Ends the local line: column 1 of the next row of the text window, scrolling at its bottom.
void LocalNewLine(platform::Screen& screen);

// Moves the local cursor one cell back (to column 80 of the row above from column 1; not
// past row 1, column 1), blanks that cell keeping its colour, leaves the cursor on it and
// returns its position.
ScreenPosition LocalBackspace(platform::Screen& screen);

// The attribute byte of a colour pair: foreground 0-15 (16 added means blink), background.
// MakeAttr(31, 4) is 207.
int MakeAttr(int foreground, int background);

struct ColourPair {
  int foreground = 0;  // 0-15, plus 16 when the attribute blinks
  int background = 0;  // 0-7
};

// The colour pair of an attribute byte. SplitAttr(207) is 31 on 4.
ColourPair SplitAttr(int attribute);

// Copies the local screen into `image` (2000 cells, character low, attribute high). There is
// one display page and no retrace to wait for, so `page` and `fast` change nothing.
void ScrSave(const platform::Screen& screen, platform::ScreenImage& image, int page = 0,
             int fast = 1);

struct SystemVersion {
  int major = 0;
  int minor = 0;
};

// The version reported to the door's start-up check: a DOS version it accepts (6.22).
SystemVersion DosVersion();

}  // namespace kavrin
