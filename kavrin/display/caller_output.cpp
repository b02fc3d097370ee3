/*
 * Sends the same text to the caller's line and the local console while keeping one cursor,
 * CursorRow and CursorCol in the session, for both. PrintAt is the main path: it settles the
 * position, builds plain and coloured forms of the text, writes them out and advances the cursor,
 * leaving line ends to NewLines. LocalDisplay and LocalMode decide separately which side gets
 * output. Rows 24 and 25 bypass the caller and are drawn as cells on the local screen.
 */
#include "kavrin/display/caller_output.h"

#include <algorithm>

#include "kavrin/display/colour_codes.h"
#include "kavrin/display/status_line.h"
#include "platform/ansi_sequences.h"
#include "platform/control_bytes.h"

namespace kavrin {

namespace {

using enum platform::PcColour;

constexpr uint8_t kBrightWhiteOnBlack = platform::Attribute(kBrightWhite);

// Changes ASCII letters only, so digits, punctuation and bytes above 127 pass through unchanged.
void ApplyCase(std::string& text, TextCase textCase) {
  for (char& c : text) {
    if (textCase == TextCase::kUpper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (textCase == TextCase::kLower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// The caller has always had HVP ("f") from PrintAt.
std::string CursorPosition(int row, int column) { return platform::CursorTo(row, column, 'f'); }

bool LocalDisplayOn(const Session& s) { return s.LocalDisplay == -1; }
bool CallerOnLine(const Session& s) { return s.LocalMode == 0; }

void PlaceLocalCursor(Kit& kit, int row, int column) { kit.screen.SetCursor(row, column); }

// Draws two prepared rows on 24 and 25 the way both bottom displays are drawn.
void DrawBottomRows(Kit& kit, const StatusRows& rows) {
  platform::Screen& screen = kit.screen;
  screen.SetCursorVisible(false);
  // The window is widened to reach rows 24 and 25, then narrowed again so that local scrolling
  // stays off them.
  screen.SetWindow(1, platform::kScreenRows);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < platform::kScreenCols; ++c) {
      const StatusCell& cell = rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
      screen.Put(platform::kOutputRows + 1 + r, c + 1, cell.character, cell.attribute);
    }
  }
  screen.SetWindow(1, platform::kOutputRows);
  screen.SetColour(kBrightWhiteOnBlack);
  // The position comes from the session, so the output cursor survives the drawing.
  screen.SetCursor(kit.session.CursorRow, kit.session.CursorCol);
  screen.SetCursorVisible(true);
}

}  // namespace

void PrintAt(Kit& kit, std::string& text, const PrintOptions& o) {
  Session& s = kit.session;
  if (o.row != 0) s.CursorRow = o.row;
  if (o.column != 0) s.CursorCol = o.column;
  ApplyCase(text, o.textCase);

  // Built after ApplyCase so both forms carry the new case; a nonzero LiteralText keeps code
  // characters as text.
  CodedText coded = BuildCodedText(text, ColourNumber(o.foreground), ColourNumber(o.background),
                                   o.blink, o.codes, s.LiteralText != 0, s.ColorEnabled == -1);

  s.CursorRow = std::clamp<int16_t>(s.CursorRow, 1, platform::kOutputRows);
  s.CursorCol = std::clamp<int16_t>(s.CursorCol, 1, platform::kScreenCols);
  if (o.centre && coded.plain.size() <= platform::kScreenCols) {
    // 20 characters leave n = 60 and start at column 30; 79 or 80 leave 1 or 0 and start at column
    // 1.
    int n = platform::kScreenCols - static_cast<int>(coded.plain.size());
    s.CursorCol = static_cast<int16_t>(n > 1 ? n / 2 : 1);
  }

  std::string out;
  if (s.AnsiEnabled == -1) {
    out = CursorPosition(s.CursorRow, s.CursorCol) +
          (s.ColorEnabled == -1 ? coded.coloured : coded.plain) + std::string(kAnsiReset);
  } else {
    out = coded.plain;
  }

  if (LocalDisplayOn(s)) {
    // Without ANSI, out carries no position, so the local cursor must be placed separately.
    PlaceLocalCursor(kit, s.CursorRow, s.CursorCol);
    kit.WriteLocal(out);
  }
  if (CallerOnLine(s)) {
    // Added after the local write, so the bell stays out of the local copy.
    if (o.beep) out += platform::kBel;
    kit.SendToCaller(out);
  }

  // Advances by the plain length, since colour sequences take no columns. Long text stops at 80
  // and the row does not change.
  s.CursorCol = static_cast<int16_t>(
      std::min<size_t>(s.CursorCol + coded.plain.size(), platform::kScreenCols));
  if (o.newLine) NewLines(kit, 1);
  kit.screen.SetColour(kBrightWhiteOnBlack);
  // LiteralText lasts for one print.
  s.LiteralText = 0;
}

void PrintAt(Kit& kit, std::string_view text, const PrintOptions& options) {
  std::string copy(text);
  // copy is a modifiable std::string, so this picks the other overload and does not recurse.
  PrintAt(kit, copy, options);
}

void NewLines(Kit& kit, int count) {
  Session& s = kit.session;
  if (count < 1) return;
  for (int i = 0; i < count; ++i) {
    if (CallerOnLine(s)) kit.SendToCaller(s.CrLf);
    if (LocalDisplayOn(s)) kit.WriteLocal("\r\n");
    ++s.CursorRow;
    if (s.CursorRow > platform::kOutputRows) {
      // From row 23 each count sends the caller two line ends, or one when the last input was a
      // lone CR.
      if (CallerOnLine(s) && s.LastInput != "\r") kit.SendToCaller(s.CrLf);
      s.CursorRow = platform::kOutputRows;
    }
  }
  s.CursorCol = 1;
}

void ClearScreen(Kit& kit, int background) {
  Session& s = kit.session;
  s.CursorRow = 1;
  s.CursorCol = 1;
  if (background >= 8 && background <= 31) {
    background %= 8;
  } else if (background > 31) {
    background = 0;
  }
  std::string clear = ColourPrefix(ColourNumber(kBrightWhite), background, s.ColorEnabled == -1) +
                      "\x1b[2J";
  if (CallerOnLine(s))
    kit.SendToCaller(s.AnsiEnabled == -1 ? clear : std::string(1, platform::kFf));
  if (LocalDisplayOn(s)) {
    PlaceLocalCursor(kit, 1, 1);
    kit.WriteLocal(clear + "\r\n");
    // The line end above moved the local cursor; a drawn status line puts it back at the session's
    // 1, 1.
    StatusLine(kit);
  }
}

void ClearScreen(Kit& kit, platform::PcColour background) {
  ClearScreen(kit, ColourNumber(background));
}

void ClrEol(Kit& kit, int16_t row, int16_t column, platform::PcColour background) {
  Session& s = kit.session;
  if (row < 1 || row > platform::kOutputRows || column < 1 || column > platform::kScreenCols)
    return;
  std::string clear = ColourPrefix(ColourNumber(kBrightWhite), ColourNumber(background),
                                   s.ColorEnabled == -1) +
                      "\x1b[0K";
  if (LocalDisplayOn(s)) {
    // Without the line end that would follow: on row 23 it scrolls the local output area,
    // and the sysop's copy would no longer match the caller's screen.
    PlaceLocalCursor(kit, row, column);
    kit.WriteLocal(clear);
  }
  if (CallerOnLine(s)) {
    // Moves the caller and the session cursor to the spot first, because the erase starts at the
    // cursor.
    PrintAt(kit, "", {.foreground = kBlack, .row = row, .column = column});
    if (s.AnsiEnabled == -1) kit.SendToCaller(clear);
  }
  // Ends with a reset, so the erase colours do not stay on for the caller.
  PrintAt(kit, "", {.foreground = kBlack, .row = s.CursorRow, .column = s.CursorCol});
  PlaceLocalCursor(kit, s.CursorRow, s.CursorCol);
}

void StatusLine(Kit& kit) {
  Session& s = kit.session;
  platform::WallTime now = kit.clock.Now();
  // Runs before the early return, so the counters advance even when nothing is drawn.
  UpdateTimeCounters(s, now);
  if (!LocalDisplayOn(s) || s.StatusLineOff != 0) return;
  s.KeyHelpShown = 0;
  DrawBottomRows(kit, BuildStatusLine(s, now));
}

void SysopKeyHelp(Kit& kit) {
  Session& s = kit.session;
  if (s.KeyHelpShown == 0) {
    // Set before the display check, so the switch keeps alternating while the rows are not drawn.
    s.KeyHelpShown = 1;
    if (!LocalDisplayOn(s) || s.StatusLineOff != 0) return;
    DrawBottomRows(kit, BuildKeyHelp(s));
  } else {
    s.KeyHelpShown = 0;
    if (LocalDisplayOn(s)) StatusLine(kit);
  }
}

}  // namespace kavrin
