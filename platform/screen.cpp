#include "platform/screen.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// The bits of places from..to-1 set, in a record of 64 places a word.
template <size_t kWords>
void SetPlaces(std::array<uint64_t, kWords>& bits, int from, int to) {
  for (int place = from; place < to; ++place) bits[place / 64] |= uint64_t{1} << (place % 64);
}

// Eight cells at a time where the machine has 16-byte vectors: a cell is two bytes, its
// character first.
static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0 && offsetof(Cell, attr) == 1);
#if defined(__SSE2__)
// Bit i set where cells[i] differs from wanted's i-th cell, for eight cells.
uint32_t DiffersEight(const Cell* cells, __m128i wanted) {
  const __m128i same = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells)),
                                       wanted);
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(same, _mm_setzero_si128()))) &
         0xFF;
}
void StoreEight(Cell* cells, __m128i wanted) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), wanted);
}
#endif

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

void Screen::MarkEight(int place, uint32_t bits) {
  if (bits == 0) return;
  const int word = place / 64, bit = place % 64;
  changed_[word] |= uint64_t{bits} << bit;
  if (bit > 56) changed_[word + 1] |= uint64_t{bits} >> (64 - bit);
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
  const Cell* was = RowCells(windowBottom_ - 1);
  Cell* last = RowCells(windowBottom_);
  const int place = Place(windowBottom_, 1);
#if defined(__SSE2__)
  static_assert(kScreenCols % 8 == 0);
  const __m128i blanks = _mm_set1_epi16(static_cast<int16_t>(' ' | colour_ << 8));
  for (int col = 0; col < kScreenCols; col += 8) {
    MarkEight(place + col, DiffersEight(was + col, blanks));
    StoreEight(last + col, blanks);
  }
#else
  const Cell blank{' ', colour_};
  StoreMarking(place, kScreenCols, [&](int col) {
    last[col] = blank;
    return was[col] != blank;
  });
#endif
}

void Screen::LineFeed() {
  // Only the window's last row scrolls: with window 1-23, a cursor on row 24 moves to 25 and then
  // stays.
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
    const int place = Place(cursorRow_, cursorCol_);
    int done = 0;
#if defined(__SSE2__)
    const __m128i colours = _mm_set1_epi8(static_cast<char>(colour));
    for (; done + 8 <= count; done += 8) {
      const __m128i cells = _mm_unpacklo_epi8(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(glyphs.data() + done)), colours);
      MarkEight(place + done, DiffersEight(to + done, cells));
      StoreEight(to + done, cells);
    }
#endif
    StoreMarking(place + done, count - done, [&](int i) {
      const Cell cell{static_cast<uint8_t>(glyphs[done + i]), colour};
      const bool changes = to[done + i] != cell;
      to[done + i] = cell;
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
