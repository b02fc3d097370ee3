#include "platform/screen.h"

#include <algorithm>
#include <utility>

namespace platform {

Screen::Screen() {
  for (int row = 0; row < kScreenRows; ++row) rowStart_[row] = row * kScreenCols;
  changed_.set();
  SetWindow(windowTop_, windowBottom_);
}

Cell Screen::At(int row, int col) const {
  if (!Inside(row, col)) return Cell{};
  return RowCells(row)[col - 1];
}

void Screen::StoreRun(int row, int col, const Cell* cells, int count) {
  Cell* to = RowCells(row) + (col - 1);
  const int place = Place(row, col);
  for (int i = 0; i < count; ++i) {
    if (to[i] == cells[i]) continue;
    to[i] = cells[i];
    changed_[place + i] = true;
  }
}

void Screen::Put(int row, int col, uint8_t ch, uint8_t attr) {
  if (!Inside(row, col)) return;
  Store(row, col, Cell{ch, attr});
}

void Screen::ClearLine(int row, int fromCol, int toCol) {
  if (row < 1 || row > kScreenRows) return;
  fromCol = std::max(fromCol, 1);
  toCol = std::min(toCol, kScreenCols);
  if (fromCol > toCol) return;
  std::array<Cell, kScreenCols> blanks;
  blanks.fill(Cell{' ', colour_});
  StoreRun(row, fromCol, blanks.data(), toCol - fromCol + 1);
}

void Screen::ClearWindow() {
  for (int row = windowTop_; row <= windowBottom_; ++row) ClearLine(row, 1, kScreenCols);
  SetCursor(windowTop_, 1);
}

void Screen::ScrollWindow() {
  // The rows move up by turning the window's row starts, no cell is copied, and the rows that
  // moved are marked for drawing as a whole: the painter sends only the cells that differ from
  // what it showed, and a file shown at line speed scrolls thousands of times a second.
  if (windowBottom_ == windowTop_) {
    ClearLine(windowBottom_, 1, kScreenCols);
    return;
  }
  std::rotate(rowStart_.begin() + (windowTop_ - 1), rowStart_.begin() + windowTop_,
              rowStart_.begin() + windowBottom_);
  changed_ |= scrolledPlaces_;
  // The new last row takes the storage of the row that left at the top; it changes where the
  // last row was not already a blank in the current colour, as if cleared in place.
  const Cell blank{' ', colour_};
  const Cell* was = RowCells(windowBottom_ - 1);
  Cell* last = RowCells(windowBottom_);
  const int place = Place(windowBottom_, 1);
  for (int col = 0; col < kScreenCols; ++col) {
    if (was[col] != blank) changed_[place + col] = true;
    last[col] = blank;
  }
}

void Screen::LineFeed() {
  if (cursorRow_ == windowBottom_) {
    ScrollWindow();
  } else if (cursorRow_ < kScreenRows) {
    ++cursorRow_;
  }
}

void Screen::TeletypeText(std::string_view glyphs) {
  std::array<Cell, kScreenCols> run;
  while (!glyphs.empty()) {
    const int count = static_cast<int>(
        std::min(glyphs.size(), static_cast<size_t>(kScreenCols - cursorCol_ + 1)));
    for (int i = 0; i < count; ++i) run[i] = Cell{static_cast<uint8_t>(glyphs[i]), colour_};
    StoreRun(cursorRow_, cursorCol_, run.data(), count);
    glyphs.remove_prefix(static_cast<size_t>(count));
    cursorCol_ += count;
    if (cursorCol_ > kScreenCols) {
      cursorCol_ = 1;
      LineFeed();
    }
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
  for (int row = 1; row <= kScreenRows; ++row) {
    const Cell* cells = RowCells(row);
    for (int col = 0; col < kScreenCols; ++col) {
      image[Place(row, col + 1)] = static_cast<uint16_t>(cells[col].ch | (cells[col].attr << 8));
    }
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
  scrolledPlaces_.reset();
  for (int place = Place(top, 1); place < Place(bottom, 1); ++place) scrolledPlaces_[place] = true;
  if (cursorRow_ < top || cursorRow_ > bottom) cursorRow_ = std::clamp(cursorRow_, top, bottom);
}

int Screen::TakeBeeps() { return std::exchange(beeps_, 0); }

bool Screen::Changed(int row, int col) const {
  return Inside(row, col) && changed_.test(Place(row, col));
}

}  // namespace platform
