// The console device of the local screen, compatible with DOS's ANSI.SYS: it runs a byte
// stream through the ANSI parser and writes the result into the Screen (cursor position and
// moves, save/restore, SGR colours, erase screen and line, CR/LF/BS/TAB/BEL; every other byte
// is a code page 437 glyph). The local copy of the caller's output, "CONS:" and "CON" go here.
#pragma once

#include <string_view>
#include <vector>

#include "platform/ansi_parser.h"
#include "platform/screen.h"

namespace platform {

class AnsiConsole {
 public:
  explicit AnsiConsole(Screen& screen) : screen_(screen) {}

  // Interprets the bytes; a sequence split across calls is completed by the next call.
  void Write(std::string_view bytes);

  // The handlers of the control sequences, by final byte (ansi_console.cpp keeps the table
  // of finals); public only so that the table can name them.
  void CursorUp(const AnsiEvent& e);
  void CursorDown(const AnsiEvent& e);
  void CursorForward(const AnsiEvent& e);
  void CursorBack(const AnsiEvent& e);
  void CursorPosition(const AnsiEvent& e);
  void EraseDisplay(const AnsiEvent& e);
  void EraseLine(const AnsiEvent& e);
  void SelectGraphicRendition(const AnsiEvent& e);
  void SaveCursor(const AnsiEvent& e);
  void RestoreCursor(const AnsiEvent& e);

 private:
  void Apply(const AnsiEvent& e);
  void Control(uint8_t byte);
  // The row clamped to the text window.
  int WindowRow(int row) const;

  Screen& screen_;
  AnsiParser parser_;
  std::vector<AnsiEvent> events_;
  int savedRow_ = 1, savedCol_ = 1;
  // Reverse video (SGR 7): the colours are shown swapped until SGR 0. It holds only while the
  // screen's colour is still the one this console set last.
  bool reverse_ = false;
  uint8_t lastColour_ = kNormalAttr;
};

}  // namespace platform
