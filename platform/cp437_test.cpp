#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/environment.h"

namespace platform {
namespace {

TEST(Cp437Test, GlyphsOfTheFrameAndBlockCharacters) {
  struct Case {
    uint8_t byte;
    char32_t expected;
  };
  // The rows reach each branch of the lookup: 0x01 and the arrows use the low table, 0x7F its last
  // entry, 0x41 stands for itself, and the rest use the upper table. 0xFF is given as a number
  // because its glyph, the no-break space, cannot be told from a space by eye.
  const Case cases[] = {{0xDA, U'┌'}, {0xC2, U'┬'}, {0xBF, U'┐'}, {0xC3, U'├'}, {0xC5, U'┼'},
                        {0xB4, U'┤'}, {0xC0, U'└'}, {0xC1, U'┴'}, {0xD9, U'┘'}, {0xB0, U'░'},
                        {0xB1, U'▒'}, {0xB2, U'▓'}, {0xDB, U'█'}, {0xDC, U'▄'}, {0xC4, U'─'},
                        {0xB3, U'│'}, {0x18, U'↑'}, {0x19, U'↓'}, {0x1A, U'→'}, {0x1B, U'←'},
                        {0x01, U'☺'}, {0x7F, U'⌂'}, {0x41, U'A'}, {0xE1, U'ß'}, {0xFF, 0xA0}};
  for (const Case& c : cases) {
    // As an int the byte is printed as a number, not as a raw character.
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.expected);
  }
}

TEST(Cp437Test, StreamKeepsControlsAndSequences) {
  // ESC, CR and LF have glyphs in the low table, so this fails if the stream conversion ever uses
  // them.
  EXPECT_EQ(Cp437ToUtf8Stream("\x1b[1;37m\xDA\xC4\xBF\r\n"), "\x1b[1;37m┌─┐\r\n");
}

// Text from a file reaches the screens as text: an escape sequence in it shows as its
// characters instead of retitling the caller's window or clearing the screen.
TEST(Cp437Test, ShownAsTextTurnsEveryControlByteIntoItsLookAlike) {
  EXPECT_EQ(ShownAsText("Figures \x1b]0;OWNED\x07\x1b[2J\r\n\x7f"), "Figures <]0;OWNED.<[2Jdo^");
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    const auto shown = static_cast<unsigned char>(ShownAsText(byte)[0]);
    if (b < 32 || b == 127) {
      EXPECT_TRUE(shown >= 32 && shown < 127);
    } else {
      EXPECT_EQ(shown, b);  // code page 437 letters and frames as they are
    }
  }
}

// The sysop's terminal gets UTF-8 unless the locale names another set or the setting asks for
// code page 437 bytes: a door started by inetd, systemd or a BBS launcher has no locale at all.
TEST(Cp437Test, ConsoleCharsetFromTheEnvironment) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool utf8;
    bool warns;
  } cases[] = {
      {"no locale at all", {}, true, false},
      {"the C locale", {{"LANG", "C"}}, true, false},
      {"POSIX", {{"LC_ALL", "POSIX"}}, true, false},
      {"a UTF-8 locale", {{"LANG", "de_DE.UTF-8"}}, true, false},
      {"utf8 spelt small", {{"LANG", "en_US.utf8"}}, true, false},
      {"a language without a set", {{"LANG", "en_US"}}, true, false},
      {"a locale of another set", {{"LANG", "de_DE.ISO-8859-1"}}, false, false},
      {"another set with a modifier", {{"LC_CTYPE", "de_DE.ISO-8859-15@euro"}}, false, false},
      {"LC_ALL before LANG", {{"LC_ALL", "C"}, {"LANG", "ru_RU.KOI8-R"}}, true, false},
      {"LC_CTYPE before LANG", {{"LC_CTYPE", "ru_RU.KOI8-R"}, {"LANG", "C.UTF-8"}}, false, false},
      {"an empty LC_ALL is unset", {{"LC_ALL", ""}, {"LANG", "ru_RU.KOI8-R"}}, false, false},
      {"cp437 asked for", {{"KAVRIN_CONSOLE_CHARSET", "cp437"}, {"LANG", "C.UTF-8"}}, false, false},
      {"CP437 in capitals", {{"KAVRIN_CONSOLE_CHARSET", "CP437"}}, false, false},
      {"utf-8 asked for",
       {{"KAVRIN_CONSOLE_CHARSET", "utf-8"}, {"LANG", "de_DE.ISO-8859-1"}},
       true,
       false},
      {"auto follows the locale",
       {{"KAVRIN_CONSOLE_CHARSET", "auto"}, {"LANG", "en_US.ISO-8859-1"}},
       false,
       false},
      {"an unknown setting follows the locale", {{"KAVRIN_CONSOLE_CHARSET", "latin1"}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCharset chosen = ChooseConsoleCharset(MapEnvironment(c.env));
    EXPECT_EQ(chosen.utf8, c.utf8);
    // A warning is expected for the unknown value alone; "auto" and the recognised names must stay
    // silent.
    EXPECT_EQ(!chosen.warning.empty(), c.warns) << chosen.warning;
  }
}

}  // namespace
}  // namespace platform
