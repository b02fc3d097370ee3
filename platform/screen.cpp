#include "platform/screen.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// The bits of places from..to-1 set, in a record of 64 places a word.
template <size_t kWords>
void SetPlaces(std::array<uint64_t, kWords>& bits, int from, int to) {
  for (int place = from; place < to; ++place) bits[place / 64] |= uint64_t{1} << (place % 64);
}

}  // namespace

Screen::Screen() {
  for (int row = 0; row < kScreenRows; ++row) rowStart_[row] = row * kScreenCols;
  MarkAllChanged();
  SetWindow(windowTop_, windowBottom_);
}

template <class StoreCell>
void Screen::StoreMarking(int place, int count, const StoreCell& store) {
  for (int i = 0; i < count;) {
    const int word = (place + i) / 64, bit = (place + i) % 64;
    const int n = std::min(count - i, 64 - bit);
    uint64_t marks = 0;
    for (int k = 0; k < n; ++k) marks |= uint64_t{store(i + k)} << k;
    changed_[word] |= marks << bit;
    i += n;
  }
}

Cell Screen::At(int row, int col) const {
  if (!Inside(row, col)) return Cell{};
  return RowCells(row)[col - 1];
}

void Screen::StoreRun(int row, int col, const Cell* cells, int count) {
  Cell* to = RowCells(row) + (col - 1);
  StoreMarking(Place(row, col), count, [&](int i) {
    const bool changes = to[i] != cells[i];
    to[i] = cells[i];
    return changes;
  });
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
  for (int word = 0; word < kChangeWords; ++word) changed_[word] |= scrolledPlaces_[word];
  // The new last row takes the storage of the row that left at the top; it changes where the
  // last row was not already a blank in the current colour, as if cleared in place.
  const Cell blank{' ', colour_};
  const Cell* was = RowCells(windowBottom_ - 1);
  Cell* last = RowCells(windowBottom_);
  StoreMarking(Place(windowBottom_, 1), kScreenCols, [&](int col) {
    last[col] = blank;
    return was[col] != blank;
  });
}

void Screen::LineFeed() {
  if (cursorRow_ == windowBottom_) {
    ScrollWindow();
  } else if (cursorRow_ < kScreenRows) {
    ++cursorRow_;
  }
}

void Screen::TeletypeText(std::string_view glyphs) {
  while (!glyphs.empty()) {
    const int count = static_cast<int>(
        std::min(glyphs.size(), static_cast<size_t>(kScreenCols - cursorCol_ + 1)));
    Cell* to = RowCells(cursorRow_) + (cursorCol_ - 1);
    const uint8_t colour = colour_;
    StoreMarking(Place(cursorRow_, cursorCol_), count, [&](int i) {
      const Cell cell{static_cast<uint8_t>(glyphs[i]), colour};
      const bool changes = to[i] != cell;
      to[i] = cell;
      return changes;
    });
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
  scrolledPlaces_.fill(0);
  SetPlaces(scrolledPlaces_, Place(top, 1), Place(bottom, 1));
  if (cursorRow_ < top || cursorRow_ > bottom) cursorRow_ = std::clamp(cursorRow_, top, bottom);
}

int Screen::TakeBeeps() { return std::exchange(beeps_, 0); }

bool Screen::AnyChanged() const {
  return std::any_of(changed_.begin(), changed_.end(), [](uint64_t bits) { return bits != 0; });
}

void Screen::MarkAllChanged() { SetPlaces(changed_, 0, kScreenCells); }

bool Screen::Changed(int row, int col) const {
  if (!Inside(row, col)) return false;
  const int place = Place(row, col);
  return (changed_[place / 64] >> (place % 64)) & 1;
}

}  // namespace platform
