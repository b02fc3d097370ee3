#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Cp437Test, GlyphsOfTheFrameAndBlockCharacters) {
  struct Case {
    uint8_t byte;
    char32_t expected;
  };
  const Case cases[] = {{0xDA, U'┌'}, {0xC2, U'┬'}, {0xBF, U'┐'}, {0xC3, U'├'}, {0xC5, U'┼'},
                        {0xB4, U'┤'}, {0xC0, U'└'}, {0xC1, U'┴'}, {0xD9, U'┘'}, {0xB0, U'░'},
                        {0xB1, U'▒'}, {0xB2, U'▓'}, {0xDB, U'█'}, {0xDC, U'▄'}, {0xC4, U'─'},
                        {0xB3, U'│'}, {0x18, U'↑'}, {0x19, U'↓'}, {0x1A, U'→'}, {0x1B, U'←'},
                        {0x01, U'☺'}, {0x7F, U'⌂'}, {0x41, U'A'}, {0xE1, U'ß'}, {0xFF, 0xA0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.expected);
  }
}

TEST(Cp437Test, StreamKeepsControlsAndSequences) {
  EXPECT_EQ(Cp437ToUtf8Stream("\x1b[1;37m\xDA\xC4\xBF\r\n"), "\x1b[1;37m┌─┐\r\n");
}

}  // namespace
}  // namespace platform
