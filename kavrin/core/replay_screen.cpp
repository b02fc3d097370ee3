#include "kavrin/core/replay_screen.h"

#include <string>

#include "kavrin/display/caller_output.h"
#include "kavrin/display/local_services.h"

namespace kavrin {

namespace {

// The colours of a run of cells: foreground 0-15, background 0-7, blink.
struct RunColours {
  int16_t foreground = 0;
  int16_t background = 0;
  int16_t blink = 0;
  bool operator==(const RunColours&) const = default;
};

RunColours CellColours(uint16_t cell) {
  ColourPair pair = SplitAttr(cell >> 8);
  RunColours colours;
  colours.blink = pair.foreground > 15 ? 1 : 0;
  colours.foreground = static_cast<int16_t>(pair.foreground > 15 ? pair.foreground - 16
                                                                  : pair.foreground);
  colours.background = static_cast<int16_t>(pair.background);
  return colours;
}

// One print at the current position, colour codes off and no bell, so a cell holding a code
// character ("@", "^" ...) or any other byte reaches the caller as it is.
void PrintRun(Kit& kit, const std::string& run, const RunColours& colours, int16_t newLine) {
  PrintAt(kit, run, PrintOptions{colours.foreground, colours.background, colours.blink, 0, 0,
                                 0, newLine, 0, 0, 0});
}

// Puts rows 1 to 23 of the image back on the local screen cell by cell. The replay's local
// copy runs through the console like any output, and the last cell of row 23 would scroll
// the text window there; the cells themselves are what the sysop saw.
void RestoreLocalRows(Kit& kit, const platform::ScreenImage& image) {
  for (int row = 1; row <= platform::kOutputRows; ++row) {
    for (int col = 1; col <= platform::kScreenCols; ++col) {
      uint16_t cell = image[static_cast<size_t>((row - 1) * platform::kScreenCols + col - 1)];
      kit.screen.Put(row, col, static_cast<uint8_t>(cell & 0xFF), static_cast<uint8_t>(cell >> 8));
    }
  }
  kit.screen.SetCursor(kit.session.CursorRow, kit.session.CursorCol);
}

}  // namespace

void ReplayScreen(Kit& kit, const platform::ScreenImage& image) {
  int16_t black = 0;
  ClearScreen(kit, black);

  RunColours current = CellColours(image[0]);
  current.blink = 0;  // the first run starts in the first cell's colours, not blinking
  std::string run;
  for (int row = 1; row <= platform::kOutputRows; ++row) {
    for (int col = 1; col <= platform::kScreenCols; ++col) {
      uint16_t cell = image[static_cast<size_t>((row - 1) * platform::kScreenCols + col - 1)];
      RunColours colours = CellColours(cell);
      char character = static_cast<char>(cell & 0xFF);
      if (colours == current) {
        run += character;
        continue;
      }
      PrintRun(kit, run, current, 0);
      PrintRun(kit, std::string(1, character), colours, 0);
      run.clear();
      current = colours;
    }
    PrintRun(kit, run, current, row < platform::kOutputRows ? 1 : 0);
    run.clear();
  }
  if (kit.session.LocalDisplay == -1) RestoreLocalRows(kit, image);
}

}  // namespace kavrin
