#include "kavrin/core/replay_screen.h"

#include <string>

#include "kavrin/display/caller_output.h"
#include "kavrin/display/local_services.h"

namespace kavrin {

namespace {

// The colours of a run of cells: foreground 0-15, background 0-7, blink.
struct RunColours {
  platform::PcColour foreground = platform::PcColour::kBlack;
  platform::PcColour background = platform::PcColour::kBlack;
  bool blink = false;
  bool operator==(const RunColours&) const = default;
};

RunColours CellColours(uint16_t cell) {
  ColourPair pair = SplitAttr(cell >> 8);
  RunColours colours;
  colours.blink = pair.foreground > 15;
  colours.foreground = static_cast<platform::PcColour>(pair.foreground & 15);
  colours.background = static_cast<platform::PcColour>(pair.background);
  return colours;
}

// One print at the current position, colour codes off and no bell, so a cell holding a code
// character ("@", "^" ...) or any other byte reaches the caller as it is.
void PrintRun(Kit& kit, std::string_view run, const RunColours& colours, bool newLine) {
  PrintAt(kit, run,
          {.foreground = colours.foreground,
           .background = colours.background,
           .blink = colours.blink,
           .newLine = newLine});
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
  ClearScreen(kit, platform::PcColour::kBlack);

  RunColours current = CellColours(image[0]);
  current.blink = false;  // the first run starts in the first cell's colours, not blinking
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
      PrintRun(kit, run, current, false);
      PrintRun(kit, std::string_view(&character, 1), colours, false);
      run.clear();
      current = colours;
    }
    PrintRun(kit, run, current, row < platform::kOutputRows);
    run.clear();
  }
  if (kit.session.LocalDisplay == -1) RestoreLocalRows(kit, image);
}

}  // namespace kavrin
