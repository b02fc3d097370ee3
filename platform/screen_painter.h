// Turns the Screen into the bytes that show it on a terminal: only the cells that changed
// since the last paint, code page 437 glyphs as UTF-8 (or as raw bytes on a terminal that is
// not UTF-8), attributes as SGR colours with blink, the cursor placed and shown or hidden.
// It writes nothing itself; console_terminal.h sends its bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/screen.h"

namespace platform {

class ScreenPainter {
 public:
  explicit ScreenPainter(bool utf8) : utf8_(utf8) {}

  // The bytes that bring the terminal from what it showed after the last paint to what the
  // screen holds now; takes (clears) the screen's change record.
  std::string Paint(Screen& screen);
  // The terminal's contents are unknown (new, or given back by a child): the next paint
  // clears it and draws every cell.
  void Invalidate() { valid_ = false; }

  // The terminal's text for one cell's character. Control bytes never reach the terminal as
  // controls: UTF-8 gets their glyphs, a raw terminal a look-alike ASCII character.
  static void AppendGlyph(std::string& out, uint8_t ch, bool utf8);
  // The SGR sequence for an attribute byte: "ESC[0;1;5;3f;4bm" with bright and blink as set.
  static std::string Sgr(uint8_t attr);

 private:
  // When the screen's window holds what the terminal shows moved up by some rows (a text
  // scrolling past), scrolls the terminal's own rows that far, so that only the rows that came
  // in are drawn.
  void Scroll(const Screen& screen, std::string& out, bool& hid);
  bool ShownRowIs(const Screen& screen, int row, int shownRow) const;

  bool utf8_;
  bool valid_ = false;
  std::array<Cell, kScreenCells> shown_{};
  int shownRow_ = 0, shownCol_ = 0;  // the terminal's cursor; 0 when unknown
  bool shownVisible_ = true;
  int shownAttr_ = -1;  // the terminal's current SGR; -1 when unknown
};

}  // namespace platform
