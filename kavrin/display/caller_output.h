// Caller output: positioned colour text to the caller (ANSI or plain) and the same text to the
// local screen, the colour-code language, clearing, and the shared cursor (CursorRow,
// CursorCol). The bytes sent to the caller are exactly the system's; the local copy goes
// through the local console's interpreter.
#pragma once

#include <cstdint>
#include <string>

#include "kavrin/base/kit.h"

namespace kavrin {

// PrintAt's options after the text, in the system's argument order.
struct PrintOptions {
  int16_t foreground = 15;
  int16_t background = 0;
  int16_t blink = 0;
  int16_t beep = 0;
  int16_t row = 0;
  int16_t column = 0;
  int16_t newLine = 0;
  int16_t centre = 0;
  int16_t textCase = 0;  // 1 upper-case, -1 lower-case
  int16_t codes = 0;
};

// Writes `text` at (row, column) in its colours to the caller and the local screen. The case
// option rewrites `text`.
void PrintAt(Kit& kit, std::string& text, int16_t foreground, int16_t background, int16_t blink,
             int16_t beep, int16_t row, int16_t column, int16_t newLine, int16_t centre,
             int16_t textCase, int16_t codes);

// PrintAt with named options, for the kit's own texts.
void PrintAt(Kit& kit, std::string text, const PrintOptions& options);

// Ends the current line `count` times on both screens; the row stays within 1..23.
void NewLines(Kit& kit, int count);

// Clears both screens to `background` (reduced to 0..7 in place) and homes the cursor.
void ClearScreen(Kit& kit, int16_t& background);

// Clears from (row, column) to the end of the line on both screens; nothing outside 1..23/1..80.
void ClrEol(Kit& kit, int16_t row, int16_t column, int16_t background);

// Recomputes the time counters and, when the local display is on and the status line is not
// off, draws rows 24 and 25.
void StatusLine(Kit& kit);

// Switches rows 24 and 25 between the status line and the sysop key help.
void SysopKeyHelp(Kit& kit);

}  // namespace kavrin
