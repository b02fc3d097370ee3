#include "platform/screen.h"

#include <algorithm>
#include <utility>

namespace platform {

Screen::Screen() { changed_.set(); }

Cell Screen::At(int row, int col) const {
  if (!Inside(row, col)) return Cell{};
  return cells_[Index(row, col)];
}

void Screen::Store(int index, Cell cell) {
  if (cells_[index] == cell) return;
  cells_[index] = cell;
  changed_.set(index);
}

void Screen::Put(int row, int col, uint8_t ch, uint8_t attr) {
  if (!Inside(row, col)) return;
  Store(Index(row, col), Cell{ch, attr});
}

void Screen::ClearLine(int row, int fromCol, int toCol) {
  if (row < 1 || row > kScreenRows) return;
  fromCol = std::max(fromCol, 1);
  toCol = std::min(toCol, kScreenCols);
  for (int col = fromCol; col <= toCol; ++col) Store(Index(row, col), Cell{' ', colour_});
}

void Screen::ClearWindow() {
  for (int row = windowTop_; row <= windowBottom_; ++row) ClearLine(row, 1, kScreenCols);
  SetCursor(windowTop_, 1);
}

void Screen::ScrollWindow() {
  // The rows move up in one copy and the window is marked for drawing as a whole: the painter
  // sends only the cells that differ from what it showed, and a file shown at line speed
  // scrolls thousands of times a second.
  const int first = Index(windowTop_, 1), bottom = Index(windowBottom_, 1);
  if (bottom > first) {
    std::copy(cells_.begin() + first + kScreenCols, cells_.begin() + bottom + kScreenCols,
              cells_.begin() + first);
    changed_ |= (~std::bitset<kScreenCells>() >> (kScreenCells - (bottom - first))) << first;
  }
  ClearLine(windowBottom_, 1, kScreenCols);
}

void Screen::LineFeed() {
  if (cursorRow_ == windowBottom_) {
    ScrollWindow();
  } else if (cursorRow_ < kScreenRows) {
    ++cursorRow_;
  }
}

void Screen::Teletype(uint8_t ch) {
  Put(cursorRow_, cursorCol_, ch, colour_);
  if (cursorCol_ < kScreenCols) {
    ++cursorCol_;
    return;
  }
  cursorCol_ = 1;
  LineFeed();
}

void Screen::Save(ScreenImage& image) const {
  for (int i = 0; i < kScreenCells; ++i) {
    image[i] = static_cast<uint16_t>(cells_[i].ch | (cells_[i].attr << 8));
  }
}

void Screen::SetCursor(int row, int col) {
  cursorRow_ = std::clamp(row, 1, kScreenRows);
  cursorCol_ = std::clamp(col, 1, kScreenCols);
}

void Screen::SetCursorVisible(bool visible) { cursorVisible_ = visible; }

void Screen::SetWindow(int top, int bottom) {
  top = std::clamp(top, 1, kScreenRows);
  bottom = std::clamp(bottom, 1, kScreenRows);
  if (top > bottom) std::swap(top, bottom);
  windowTop_ = top;
  windowBottom_ = bottom;
  if (cursorRow_ < top || cursorRow_ > bottom) cursorRow_ = std::clamp(cursorRow_, top, bottom);
}

int Screen::TakeBeeps() { return std::exchange(beeps_, 0); }

bool Screen::Changed(int row, int col) const {
  return Inside(row, col) && changed_.test(Index(row, col));
}

}  // namespace platform
