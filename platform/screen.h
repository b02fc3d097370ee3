// The PC text screen: 80 x 25 cells of a code page 437 byte and an attribute byte, the cursor
// and its visibility, the text window, the current colour and the beep request. Every write
// into the cells goes through the calls below and is clipped to the screen. It parses nothing
// (the ANSI interpreter does) and draws nothing (the terminal does, from the change record).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/pc_colour.h"

namespace platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
inline constexpr int kScreenCells = kScreenRows * kScreenCols;
// The door's output area; rows 24 and 25 belong to the sysop status line.
inline constexpr int kOutputRows = 23;
// White on black, the attribute of a cleared PC screen.
inline constexpr uint8_t kNormalAttr = Attribute(PcColour::kWhite);

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kNormalAttr;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// 2000 cells row by row, character in the low byte, attribute in the high byte.
using ScreenImage = std::array<uint16_t, kScreenCells>;

class Screen {
 public:
  Screen();

  // --- Cells. Positions count from 1; anything outside the 80 x 25 cells is ignored. ---
  // The cell at (row, col); a blank in the normal colour outside the screen.
  Cell At(int row, int col) const;
  // Puts one character with an attribute; the cursor does not move.
  void Put(int row, int col, uint8_t ch, uint8_t attr);
  // Fills columns from..to of a row with blanks in the current colour.
  void ClearLine(int row, int fromCol, int toCol);
  // Blanks the text window in the current colour and homes the cursor to its top left.
  void ClearWindow();
  // Moves the text window's rows up by one, a blank row in the current colour at its bottom.
  void ScrollWindow();
  // Writes a character at the cursor in the current colour like the BIOS teletype: the cursor
  // moves on, past column 80 to column 1 of the next row, and past the window's last row the
  // window scrolls.
  void Teletype(uint8_t ch);
  // Teletype of each byte in turn, a row's run of them at a time (a text's plain glyphs).
  void TeletypeText(std::string_view glyphs);
  // Moves the cursor to the next row of the window, scrolling at its bottom; column unchanged.
  void LineFeed();
  // Copies the cells into an image (ScrSave's view of the screen).
  void Save(ScreenImage& image) const;

  // --- Cursor: clamped to the screen. ---
  int CursorRow() const { return cursorRow_; }
  int CursorCol() const { return cursorCol_; }
  void SetCursor(int row, int col);
  bool CursorVisible() const { return cursorVisible_; }
  void SetCursorVisible(bool visible);

  // --- Text window: the rows in which teletype output and scrolling happen. ---
  int WindowTop() const { return windowTop_; }
  int WindowBottom() const { return windowBottom_; }
  // Sets the window to rows top..bottom (clamped to 1..25, swapped when reversed); the
  // cursor is moved into it when it was outside.
  void SetWindow(int top, int bottom);

  // --- Colour: the attribute byte of teletype output and clearing. ---
  uint8_t Colour() const { return colour_; }
  void SetColour(uint8_t attr) { colour_ = attr; }

  // --- Beep: a request for the console bell, taken by whoever sounds it. ---
  void Beep() { ++beeps_; }
  // The number of bells asked for since the last call.
  int TakeBeeps();

  // --- Change record: which cells changed since the drawer last took them. ---
  bool Changed(int row, int col) const;
  bool AnyChanged() const;
  void MarkAllChanged();
  void ClearChanges() { changed_.fill(0); }

 private:
  // A cell's place in the change record: row by row as the screen shows them.
  static int Place(int row, int col) { return (row - 1) * kScreenCols + (col - 1); }
  static bool Inside(int row, int col) {
    return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
  }
  // The cells of a row, columns 1-80 at [0]-[79].
  Cell* RowCells(int row) { return &cells_[rowStart_[row - 1]]; }
  const Cell* RowCells(int row) const { return &cells_[rowStart_[row - 1]]; }
  // Puts cells[0..count) at (row, col) on, marking the cells that change; inside the row.
  void StoreRun(int row, int col, const Cell* cells, int count);
  void Store(int row, int col, Cell cell) { StoreRun(row, col, &cell, 1); }
  // Runs store(i) for i from 0 to count-1 in order, each storing the cell of place + i and
  // telling whether it changed, and marks those that did, a word of the record at a time.
  template <class StoreCell>
  void StoreMarking(int place, int count, const StoreCell& store);
  // Marks the places place..place+7 whose bit (0-7) is set in `bits`.
  void MarkEight(int place, uint32_t bits);

  // The change record: a bit a cell, by place, 64 to a word.
  static constexpr int kChangeWords = (kScreenCells + 63) / 64;
  using ChangeBits = std::array<uint64_t, kChangeWords>;

  // The rows' cells, each row's 80 where rowStart_ says: scrolling the window turns the
  // window's entries of rowStart_ instead of copying its cells.
  std::array<Cell, kScreenCells> cells_;
  std::array<int, kScreenRows> rowStart_;
  ChangeBits changed_{};
  // The places of the window's rows but its last: what a scroll moves.
  ChangeBits scrolledPlaces_{};
  int cursorRow_ = 1, cursorCol_ = 1;
  bool cursorVisible_ = true;
  int windowTop_ = 1, windowBottom_ = kOutputRows;
  uint8_t colour_ = kNormalAttr;
  int beeps_ = 0;
};

}  // namespace platform
