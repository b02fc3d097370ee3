#include "platform/screen_painter.h"

#include <algorithm>

#include "platform/ansi_sequences.h"
#include "platform/cp437.h"

namespace platform {

namespace {

void MoveTo(std::string& out, int row, int col) { out += CursorTo(row, col); }

// The shortest run of blanks to a row's end sent as one erase (ESC [ K) instead of spaces.
constexpr int kShortestErase = 4;

// A blank on black, whatever its foreground: what an erase leaves on a terminal that erases in
// the background set (as xterm, the Linux console and their kin do) while it is black.
bool Erasable(Cell cell) { return cell.ch == ' ' && (cell.attr & 0xF0) == 0; }

// True when the row holds only such blanks from `col` to its end.
bool BlankToEnd(const Screen& screen, int row, int col) {
  if (col > kScreenCols - kShortestErase + 1) return false;
  for (int c = col; c <= kScreenCols; ++c) {
    if (!Erasable(screen.At(row, c))) return false;
  }
  return true;
}

}  // namespace

void ScreenPainter::AppendGlyph(std::string& out, uint8_t ch, bool utf8) {
  if (utf8) {
    AppendUtf8(out, Cp437ToUnicode(ch));
  } else {
    out += ControlLookAlike(ch);
  }
}

std::string ScreenPainter::Sgr(uint8_t attr) {
  // The leading 0 drops bright and blink left by the previous attribute. For 0x1E, bit 0x08 adds
  // 1, colour 6 becomes 3 and background 1 becomes 4: 0;1;33;44.
  std::string out = "\x1b[0;";
  if (attr & 0x08) out += "1;";
  if (attr & 0x80) out += "5;";
  out += '3';
  out += static_cast<char>('0' + PcToAnsiColour(attr & 7));
  out += ";4";
  out += static_cast<char>('0' + PcToAnsiColour((attr >> 4) & 7));
  out += 'm';
  return out;
}

bool ScreenPainter::ShownRowIs(const Screen& screen, int row, int shownRow) const {
  for (int col = 1; col <= kScreenCols; ++col) {
    if (!(screen.At(row, col) == shown_[(shownRow - 1) * kScreenCols + (col - 1)])) return false;
  }
  return true;
}

void ScreenPainter::Scroll(const Screen& screen, std::string& out, bool& hid) {
  const int top = screen.WindowTop(), bottom = screen.WindowBottom();
  if (bottom - top < 2 || ShownRowIs(screen, top, top)) return;
  int by = 0;
  // The last row moved may have grown since (the line the cursor was on): the drawing after
  // the scroll brings it up to date like any other changed row.
  for (int k = 1; k < bottom - top && by == 0; ++k) {
    if (!ShownRowIs(screen, top, top + k)) continue;
    bool moved = true;
    for (int row = top + 1; row < bottom - k && moved; ++row) {
      moved = ShownRowIs(screen, row, row + k);
    }
    if (moved) by = k;
  }
  if (by == 0) return;
  if (!hid) {
    out += "\x1b[?25l";
    hid = true;
  }
  if (shownAttr_ != kNormalAttr) {
    out += Sgr(kNormalAttr);  // the rows that come in are blank in this colour
    shownAttr_ = kNormalAttr;
  }
  // A scrolling region of the window, line feeds on its last row, the region ended (which
  // homes the cursor).
  out += "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
  MoveTo(out, bottom, 1);
  out.append(static_cast<size_t>(by), '\n');
  out += "\x1b[r";
  shownRow_ = shownCol_ = 0;
  // Row starts in cells.
  const auto at = [this](int row) {
    return shown_.begin() + static_cast<ptrdiff_t>(row - 1) * kScreenCols;
  };
  std::copy(at(top + by), at(bottom + 1), at(top));
  std::fill(at(bottom - by + 1), at(bottom + 1), Cell{' ', kNormalAttr});
}

std::string ScreenPainter::Paint(Screen& screen) {
  std::string out;
  const bool full = !valid_;
  if (full) {
    out += "\x1b[0m\x1b[2J";
    shownAttr_ = -1;
    shownRow_ = shownCol_ = 0;
  }
  bool hid = false;
  if (!full) Scroll(screen, out, hid);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      if (!full && !screen.Changed(row, col)) continue;
      const Cell cell = screen.At(row, col);
      Cell& shown = shown_[(row - 1) * kScreenCols + (col - 1)];
      if (!full && cell == shown) continue;
      if (!hid) {
        out += "\x1b[?25l";  // no cursor flying over the screen while it is drawn
        hid = true;
      }
      if (row != shownRow_ || col != shownCol_) MoveTo(out, row, col);
      if (!full && Erasable(cell) && BlankToEnd(screen, row, col)) {
        if (shownAttr_ < 0 || (shownAttr_ & 0xF0) != 0) {
          out += Sgr(cell.attr);
          shownAttr_ = cell.attr;
        }
        out += "\x1b[K";  // the cursor stays where it is
        for (int c = col; c <= kScreenCols; ++c)
          shown_[(row - 1) * kScreenCols + (c - 1)] = screen.At(row, c);
        shownRow_ = row;
        shownCol_ = col;
        break;
      }
      if (cell.attr != shownAttr_) {
        out += Sgr(cell.attr);
        shownAttr_ = cell.attr;
      }
      AppendGlyph(out, cell.ch, utf8_);
      shown = cell;
      shownRow_ = row;
      // After column 80 the terminal's cursor waits to wrap; its place is not to be trusted.
      shownCol_ = col < kScreenCols ? col + 1 : 0;
    }
  }
  screen.ClearChanges();
  valid_ = true;

  const bool visible = screen.CursorVisible();
  if (visible &&
      (hid || full || screen.CursorRow() != shownRow_ || screen.CursorCol() != shownCol_)) {
    MoveTo(out, screen.CursorRow(), screen.CursorCol());
    shownRow_ = screen.CursorRow();
    shownCol_ = screen.CursorCol();
  }
  if (visible && (hid || full || !shownVisible_)) out += "\x1b[?25h";
  if (!visible && (full || shownVisible_) && !hid) out += "\x1b[?25l";
  shownVisible_ = visible;
  return out;
}

}  // namespace platform
