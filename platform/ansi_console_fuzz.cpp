// Fuzz target for the console byte stream: any bytes through the ANSI parser and interpreter
// into the screen, in any text window, then painted for a terminal. Nothing may crash, write
// outside the cells, or leave the cursor off the screen.
#include <cstdint>
#include <string_view>

#include "platform/ansi_console.h"
#include "platform/screen.h"
#include "platform/screen_painter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  platform::Screen screen;
  screen.SetWindow(1 + data[0] % 25, 1 + data[1] % 25);  // the first two bytes choose a window
  platform::AnsiConsole console(screen);
  platform::ScreenPainter painter(data[0] & 1);
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  // Written in pieces whose sizes come from the input itself, painted after each piece.
  while (!bytes.empty()) {
    size_t piece = 1 + static_cast<uint8_t>(bytes.front()) % 64;
    console.Write(bytes.substr(0, piece));
    bytes.remove_prefix(piece < bytes.size() ? piece : bytes.size());
    painter.Paint(screen);
    if (screen.CursorRow() < 1 || screen.CursorRow() > platform::kScreenRows ||
        screen.CursorCol() < 1 || screen.CursorCol() > platform::kScreenCols) {
      __builtin_trap();
    }
  }
  return 0;
}
