// Code page 437, the PC's character set, and its output to the sysop's terminal. The system's
// texts are 8-bit code page 437; a UTF-8 terminal gets each byte's Unicode glyph, any other
// terminal gets the bytes as they are. Interpreting ANSI sequences is the terminal's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode code point of a code page 437 byte as a glyph (0x01 is the smiling face).
char32_t Cp437ToUnicode(uint8_t byte);

// UTF-8 of one code point.
void AppendUtf8(std::string& out, char32_t codePoint);

// Text for the sysop's terminal: control bytes (below 32, and 127) pass as they are so that
// CR, LF, BEL and ESC sequences keep working; bytes 128-255 become their glyphs in UTF-8.
std::string Cp437ToUtf8Stream(std::string_view bytes);

// True when the locale's character set is UTF-8 (LC_ALL, LC_CTYPE or LANG).
bool LocaleIsUtf8();

// The "CON" device: writes the program's code page 437 output with ANSI sequences to a
// terminal, transcoded for a UTF-8 locale, raw otherwise.
class ConsoleDevice {
 public:
  explicit ConsoleDevice(int fd, bool utf8 = LocaleIsUtf8()) : fd_(fd), utf8_(utf8) {}
  void Write(std::string_view bytes);

 private:
  int fd_;
  bool utf8_;
};

}  // namespace platform
