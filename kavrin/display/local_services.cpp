/*
 * Waits on the PC clock, tests a file for reading and draws on the local screen, by single cell or
 * as teletype text. The functions keep no state of their own. What lasts between calls is the
 * Screen handed in: LocalText, LocalNewLine and LocalBackspace each start from the cursor the
 * previous one left, while BigText takes its own position.
 */
#include "kavrin/display/local_services.h"

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "platform/dos_path.h"
#include "platform/file.h"

namespace kavrin {

namespace {

constexpr uint8_t kFullBlock = 219;
constexpr int kGlyphSize = 8;
constexpr SystemVersion kReportedVersion{6, 22};

}  // namespace

void WaitSeconds(platform::Clock& clock, int seconds) {
  for (int i = 0; i < seconds; ++i) {
    clock.Sleep(std::chrono::duration_cast<std::chrono::milliseconds>(platform::kEighteenTicks));
  }
}

bool FileExists(std::string_view name, const platform::Environment& env) {
  // A name ends at a NUL character as it did for the system's file services.
  name = name.substr(0, name.find('\0'));
  // Tested after the cut, so a name that begins with NUL counts as empty too.
  if (name.empty()) return false;
  std::string path = platform::ResolveDosPath(name, env);
  struct stat info {};
  // POSIX lets a directory be opened for reading, so it is ruled out before CanRead.
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return platform::CanRead(path);
}

void BigText(platform::Screen& screen, std::string_view text, std::string_view fill, int row,
             int column, int attribute) {
  if (text.empty()) return;
  const uint8_t fillChar = fill.empty() ? kFullBlock : static_cast<uint8_t>(fill.front());
  const auto attr = static_cast<uint8_t>(attribute);
  for (size_t k = 0; k < text.size(); ++k) {
    const long left = column + static_cast<long>(k) * kGlyphSize;
    // From column 20 the eighth letter starts at 76 and the ninth at 84, which ends the loop. A
    // negative `left` goes on, since later letters may still reach the screen.
    if (left > platform::kScreenCols) break;  // the rest lies beyond the right edge
    const uint8_t* glyph = BigTextGlyph(static_cast<uint8_t>(text[k]));
    for (int g = 0; g < kGlyphSize; ++g) {
      for (int bit = 0; bit < kGlyphSize; ++bit) {
        if (glyph[g] & (0x80 >> bit)) {
          screen.Put(row + g, static_cast<int>(left) + bit, fillChar, attr);
        }
      }
    }
  }
}

ScreenPosition LocalBackspace(platform::Screen& screen) {
  int row = screen.CursorRow(), col = screen.CursorCol();
  if (col > 1) {
    --col;
  } else if (row > 1) {
    --row;
    col = platform::kScreenCols;
  }
  screen.Put(row, col, ' ', screen.At(row, col).attr);
  screen.SetCursor(row, col);
  return {row, col};
}

int MakeAttr(int foreground, int background) {
  // Foreground bit 16 becomes the blink bit: 31 on 4 is 128 + 64 + 15 = 207.
  return (foreground & 16) * 8 + (background & 15) * 16 + (foreground & 15);
}

ColourPair SplitAttr(int attribute) {
  ColourPair pair;
  // The reverse for 207: 15 + 16 = 31, and 207 / 16 = 12, whose low three bits are 4.
  pair.foreground = (attribute & 15) + ((attribute & 0x80) ? 16 : 0);
  pair.background = (attribute / 16) & 7;
  return pair;
}

void ScrSave(const platform::Screen& screen, platform::ScreenImage& image, int, int) {
  screen.Save(image);
}

SystemVersion DosVersion() { return kReportedVersion; }

void LocalText(platform::Screen& screen, std::string_view text, int attribute) {
  screen.SetColour(static_cast<uint8_t>(attribute));
  screen.TeletypeText(text);
}

void LocalNewLine(platform::Screen& screen) {
  screen.SetCursor(screen.CursorRow(), 1);
  screen.LineFeed();
}

}  // namespace kavrin
