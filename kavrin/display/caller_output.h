// Caller output: positioned colour text to the caller (ANSI or plain) and the same text to the
// local screen, the colour-code language, clearing, and the shared cursor (CursorRow,
// CursorCol). The bytes sent to the caller are exactly the system's; the local copy goes
// through the local console's interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kavrin/base/kit.h"
#include "platform/pc_colour.h"

namespace kavrin {

// Whether PrintAt rewrites its text's case.
enum class TextCase : int8_t { kLower = -1, kAsIs = 0, kUpper = 1 };

// PrintAt's options after the text, in the system's argument order; what a call leaves out is
// the system's 0, the foreground excepted (bright white). Backgrounds are 0-7.
struct PrintOptions {
  platform::PcColour foreground = platform::PcColour::kBrightWhite;
  platform::PcColour background = platform::PcColour::kBlack;
  bool blink = false;    // the whole text blinks
  bool beep = false;     // a BEL follows the text to the caller (not on the local screen)
  int16_t row = 0;       // sets CursorRow first; 0 writes at the current row
  int16_t column = 0;    // sets CursorCol first; 0 writes at the current column
  bool newLine = false;  // NewLines 1 after the text
  bool centre = false;   // centred on the row when it has at most 80 characters
  TextCase textCase = TextCase::kAsIs;
  bool codes = false;  // the colour-code language in the text is read
};

// Writes `text` at (row, column) in its colours to the caller and the local screen. The case
// option rewrites `text`.
void PrintAt(Kit& kit, std::string& text, const PrintOptions& options = {});

// PrintAt of a text the caller keeps as it is.
void PrintAt(Kit& kit, std::string_view text, const PrintOptions& options = {});

// Ends the current line `count` times on both screens; the row stays within 1..23.
void NewLines(Kit& kit, int count);

// Clears both screens to `background` (a colour number, taken modulo 8 up to 31; above that
// black) and homes the cursor.
void ClearScreen(Kit& kit, int background);

// ClearScreen to a PC colour (a bright one clears to its dark half).
void ClearScreen(Kit& kit, platform::PcColour background);

// Clears from (row, column) to the end of the line on both screens; nothing outside 1..23/1..80.
void ClrEol(Kit& kit, int16_t row, int16_t column, platform::PcColour background);

// Recomputes the time counters and, when the local display is on and the status line is not
// off, draws rows 24 and 25.
void StatusLine(Kit& kit);

// Switches rows 24 and 25 between the status line and the sysop key help.
void SysopKeyHelp(Kit& kit);

}  // namespace kavrin
