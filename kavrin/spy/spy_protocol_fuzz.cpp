// Fuzz target for what kavrin-spy reads from a door: any bytes as a stream of frames, each
// screen frame applied and each info decoded. Nothing may crash or write outside the cells,
// the cursor must stay on the screen, and a frame that was applied must survive being
// encoded again (the door's ScreenFrame) and applied to a copy of the screen before it.
#include <cstdint>
#include <string_view>

#include "kavrin/spy/spy_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrin::spy;
  FrameReader reader;
  // Fed in two pieces split in the middle: the reader must not care where.
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  reader.Feed(bytes.substr(0, size / 2));
  ScreenCells cells;
  int bells = 0;
  for (int half = 0; half < 2; ++half) {
    while (std::optional<Frame> frame = reader.Next()) {
      DecodeInfo(frame->payload);
      const ScreenCells before = cells;
      if (!ApplyScreenFrame(*frame, cells, bells)) {
        cells = before;
        continue;
      }
      if (cells.cursorRow < 1 || cells.cursorRow > 25 || cells.cursorCol < 1 ||
          cells.cursorCol > 80) {
        __builtin_trap();
      }
      std::optional<Frame> again = ScreenFrame(&before, cells, 0);
      ScreenCells copy = before;
      int ignored = 0;
      if (again && (!ApplyScreenFrame(*again, copy, ignored) || !(copy == cells))) __builtin_trap();
    }
    if (half == 0) reader.Feed(bytes.substr(size / 2));
  }
  return 0;
}
