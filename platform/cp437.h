// Code page 437, the PC's character set, and its output to the sysop's terminal. The system's
// texts are 8-bit code page 437; a UTF-8 terminal gets each byte's Unicode glyph, any other
// terminal gets the bytes as they are. Interpreting ANSI sequences is the terminal's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace platform {

// The Unicode code point of a code page 437 byte as a glyph (0x01 is the smiling face).
char32_t Cp437ToUnicode(uint8_t byte);

// The ASCII look-alike of a control byte's glyph (0-31 and 127: 0x18 the up arrow is '^'), as a
// terminal without Unicode shows it; any other byte as it is.
char ControlLookAlike(uint8_t byte);

// Text from a file shown on the screens as text: each control byte becomes its look-alike
// (ControlLookAlike), so it can neither move the cursor, retitle the caller's window nor ring a
// bell; every other byte, code page 437 from 128 up included, as it is.
std::string ShownAsText(std::string_view text);

// UTF-8 of one code point.
void AppendUtf8(std::string& out, char32_t codePoint);

// The byte from 128 up whose glyph is `codePoint`; nothing when code page 437 lacks it.
std::optional<uint8_t> UnicodeToCp437(char32_t codePoint);

// UTF-8 read one byte at a time, for text that arrives in pieces: a sequence cut between two
// reads is joined. An invalid sequence (a stray or missing continuation byte, an overlong
// form, a surrogate, a byte never used in UTF-8) is dropped whole; the byte that cut a
// sequence short starts afresh.
class Utf8Decoder {
 public:
  // The character this byte completes, or nothing.
  std::optional<char32_t> Feed(uint8_t byte);
  // Forgets a sequence under way.
  void Reset() { needed_ = 0; }
  // True while a sequence has begun and its continuation bytes are still to come.
  bool InSequence() const { return needed_ > 0; }

 private:
  char32_t codePoint_ = 0;
  char32_t least_ = 0;  // the smallest code point of the sequence's length
  int needed_ = 0;      // continuation bytes still to come
};

// Text for the sysop's terminal: control bytes (below 32, and 127) pass as they are so that
// CR, LF, BEL and ESC sequences keep working; bytes 128-255 become their glyphs in UTF-8.
std::string Cp437ToUtf8Stream(std::string_view bytes);

// How the sysop's terminal is written: UTF-8, unless KAVRIN_CONSOLE_CHARSET is "cp437" or the
// locale (the first of LC_ALL, LC_CTYPE and LANG that is set) names a character set other
// than UTF-8. "C" and "POSIX" count as no locale, as launchers such as inetd and systemd set
// none at all; "utf-8" fixes UTF-8. Any other value of the setting counts as unset and says
// why in `warning`.
struct ConsoleCharset {
  bool utf8 = true;
  std::string warning;
};
ConsoleCharset ChooseConsoleCharset(const Environment& env);

// True when the sysop's terminal is written in UTF-8 (ChooseConsoleCharset).
bool ConsoleIsUtf8(const Environment& env);

// The "CON" device: writes the program's code page 437 output with ANSI sequences to a
// terminal, transcoded for a UTF-8 terminal, raw otherwise.
class ConsoleDevice {
 public:
  ConsoleDevice(int fd, bool utf8) : fd_(fd), utf8_(utf8) {}
  void Write(std::string_view bytes);

 private:
  int fd_;
  bool utf8_;
};

}  // namespace platform
