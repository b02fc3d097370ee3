#include "platform/ansi_console.h"

#include <algorithm>
#include <array>

#include "platform/control_bytes.h"

namespace platform {

namespace {

constexpr int kTabWidth = 8;

struct CsiFinal {
  uint8_t final;
  const char* mnemonic;
  void (AnsiConsole::*handler)(const AnsiEvent&);
};

// The control sequences ANSI.SYS knows, sorted by final byte; every other one is ignored.
constexpr std::array<CsiFinal, 11> kCsiFinals = {{
    {'A', "CUU", &AnsiConsole::CursorUp},
    {'B', "CUD", &AnsiConsole::CursorDown},
    {'C', "CUF", &AnsiConsole::CursorForward},
    {'D', "CUB", &AnsiConsole::CursorBack},
    {'H', "CUP", &AnsiConsole::CursorPosition},
    {'J', "ED", &AnsiConsole::EraseDisplay},
    {'K', "EL", &AnsiConsole::EraseLine},
    {'f', "HVP", &AnsiConsole::CursorPosition},
    {'m', "SGR", &AnsiConsole::SelectGraphicRendition},
    {'s', "SCP", &AnsiConsole::SaveCursor},
    {'u', "RCP", &AnsiConsole::RestoreCursor},
}};

static_assert(std::is_sorted(kCsiFinals.begin(), kCsiFinals.end(),
                             [](const CsiFinal& a, const CsiFinal& b) {
                               return a.final < b.final;
                             }));

// A count of 0 or none moves one cell, as on ANSI.SYS.
int Count(const AnsiEvent& e) { return std::max(e.Param(0, 1), 1); }

}  // namespace

void AnsiConsole::Write(std::string_view bytes) {
  // Runs of plain glyphs (most of a text file) go straight to the screen; the parser's events
  // are for the rest, a byte at a time.
  while (!bytes.empty()) {
    const size_t glyphs = parser_.PlainGlyphs(bytes);
    screen_.TeletypeText(bytes.substr(0, glyphs));
    bytes.remove_prefix(glyphs);
    if (bytes.empty()) break;
    // A control byte outside a sequence (CR, LF) needs no parsing either; ESC does.
    const auto byte = static_cast<uint8_t>(bytes.front());
    if (byte != kEsc && parser_.InText()) {
      Control(byte);
      bytes.remove_prefix(1);
      continue;
    }
    events_.clear();
    parser_.Feed(bytes.substr(0, 1), events_);
    bytes.remove_prefix(1);
    for (const AnsiEvent& e : events_) Apply(e);
  }
}

void AnsiConsole::Apply(const AnsiEvent& e) {
  switch (e.kind) {
    case AnsiEvent::Kind::kGlyph:
      screen_.Teletype(e.byte);
      return;
    case AnsiEvent::Kind::kControl:
      Control(e.byte);
      return;
    case AnsiEvent::Kind::kCsi:
      break;
  }
  if (e.privateMark != 0 || e.intermediate != 0) return;  // modes ANSI.SYS lacks
  auto it = std::lower_bound(kCsiFinals.begin(), kCsiFinals.end(), e.byte,
                             [](const CsiFinal& f, uint8_t b) { return f.final < b; });
  if (it != kCsiFinals.end() && it->final == e.byte) (this->*(it->handler))(e);
}

void AnsiConsole::Control(uint8_t byte) {
  switch (byte) {
    case kBel:
      screen_.Beep();
      return;
    case kBs:
      if (screen_.CursorCol() > 1) screen_.SetCursor(screen_.CursorRow(), screen_.CursorCol() - 1);
      return;
    case kTab:
      // DOS's console expands a tab into blanks up to the next multiple of eight columns.
      do {
        screen_.Teletype(' ');
      } while ((screen_.CursorCol() - 1) % kTabWidth != 0);
      return;
    case kLf:
      screen_.LineFeed();
      return;
    case kCr:
      screen_.SetCursor(screen_.CursorRow(), 1);
      return;
    default:
      screen_.Teletype(byte);  // the code page 437 glyph of the control byte
      return;
  }
}

int AnsiConsole::WindowRow(int row) const {
  return std::clamp(row, screen_.WindowTop(), screen_.WindowBottom());
}

void AnsiConsole::CursorUp(const AnsiEvent& e) {
  screen_.SetCursor(WindowRow(screen_.CursorRow() - Count(e)), screen_.CursorCol());
}

void AnsiConsole::CursorDown(const AnsiEvent& e) {
  screen_.SetCursor(WindowRow(screen_.CursorRow() + Count(e)), screen_.CursorCol());
}

void AnsiConsole::CursorForward(const AnsiEvent& e) {
  screen_.SetCursor(screen_.CursorRow(), screen_.CursorCol() + Count(e));
}

void AnsiConsole::CursorBack(const AnsiEvent& e) {
  screen_.SetCursor(screen_.CursorRow(), screen_.CursorCol() - Count(e));
}

// Rows and columns count from 1 on the whole screen; a row outside the text window is taken
// to its nearest row, so the door's output never lands on the status line.
void AnsiConsole::CursorPosition(const AnsiEvent& e) {
  int row = std::max(e.Param(0, 1), 1);
  int col = std::max(e.Param(1, 1), 1);
  screen_.SetCursor(WindowRow(row), col);
}

// 2J clears the text window and homes the cursor, as ANSI.SYS does for the whole screen;
// 0J and 1J clear from the cursor to the window's end, or from its start to the cursor.
void AnsiConsole::EraseDisplay(const AnsiEvent& e) {
  int row = screen_.CursorRow(), col = screen_.CursorCol();
  switch (e.Param(0, 0)) {
    case 0:
      screen_.ClearLine(row, col, kScreenCols);
      for (int r = row + 1; r <= screen_.WindowBottom(); ++r) screen_.ClearLine(r, 1, kScreenCols);
      return;
    case 1:
      for (int r = screen_.WindowTop(); r < row; ++r) screen_.ClearLine(r, 1, kScreenCols);
      screen_.ClearLine(row, 1, col);
      return;
    case 2:
      screen_.ClearWindow();
      return;
    default:
      return;
  }
}

void AnsiConsole::EraseLine(const AnsiEvent& e) {
  int row = screen_.CursorRow(), col = screen_.CursorCol();
  switch (e.Param(0, 0)) {
    case 0:
      screen_.ClearLine(row, col, kScreenCols);
      return;
    case 1:
      screen_.ClearLine(row, 1, col);
      return;
    case 2:
      screen_.ClearLine(row, 1, kScreenCols);
      return;
    default:
      return;
  }
}

// SGR 0 normal (white on black), 1 bright, 5 blink, 7 reverse, 30-37 foreground and 40-47
// background in ANSI order; other values are ignored.
void AnsiConsole::SelectGraphicRendition(const AnsiEvent& e) {
  uint8_t attr = screen_.Colour();
  if (attr != lastColour_) reverse_ = false;  // the colour was set behind our back
  int fg = attr & 7, bg = (attr >> 4) & 7;
  if (reverse_) std::swap(fg, bg);
  bool bright = attr & 0x08, blink = attr & 0x80;
  int count = std::max(e.paramCount, 1);
  for (int i = 0; i < count; ++i) {
    int p = e.Param(i, 0);
    if (p == 0) {
      fg = 7;
      bg = 0;
      bright = blink = reverse_ = false;
    } else if (p == 1) {
      bright = true;
    } else if (p == 5) {
      blink = true;
    } else if (p == 7) {
      reverse_ = true;
    } else if (p >= 30 && p <= 37) {
      fg = AnsiToPcColour(p - 30);
    } else if (p >= 40 && p <= 47) {
      bg = AnsiToPcColour(p - 40);
    }
  }
  int shownFg = reverse_ ? bg : fg, shownBg = reverse_ ? fg : bg;
  attr = static_cast<uint8_t>(shownFg | (bright ? 0x08 : 0) | (shownBg << 4) | (blink ? 0x80 : 0));
  screen_.SetColour(attr);
  lastColour_ = attr;
}

void AnsiConsole::SaveCursor(const AnsiEvent&) {
  savedRow_ = screen_.CursorRow();
  savedCol_ = screen_.CursorCol();
}

void AnsiConsole::RestoreCursor(const AnsiEvent&) {
  screen_.SetCursor(WindowRow(savedRow_), savedCol_);
}

}  // namespace platform
