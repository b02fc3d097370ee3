/*
 * Checks ReplayScreen from both ends: the exact bytes the caller receives and the cells left on
 * the local screen. Each test starts from a blank image, sets a few cells, replays it and
 * compares. The expected bytes are put together from small builders that mirror one print, so that
 * the split into runs shows print by print. A caller without ANSI is covered too, and gets
 * characters without colours or positions.
 */
#include "kavrin/core/replay_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "kavrin/core/core_test_support.h"
#include "kavrin/display/status_line.h"

namespace kavrin {
namespace {

using core_test::CoreFixture;

constexpr const char* kClear = "\x1b[1;37;40m\x1b[2J";
constexpr const char* kReset = "\x1b[0m";
// Attribute 0x07, the colour of the blank image. Foregrounds from 8 up, as below, have 1 for
// bright in place of the 0.
constexpr const char* kWhite = "\x1b[0;37;40m";
// Attribute 0x1E: the high digit 1 is the blue background (44), the low digit E is yellow, sent as
// bright 33.
constexpr const char* kYellowOnBlue = "\x1b[1;33;44m";
constexpr const char* kLightRed = "\x1b[1;31;40m";
// A bright blinking colour takes two sequences, the colour and then the blink. Plain red blinking
// needs only the second, as the 0x84 cell below shows.
constexpr const char* kLightRedBlinking = "\x1b[1;31;40m\x1b[5;31;40m";
constexpr const char* kLightGreen = "\x1b[1;32;40m";

std::string At(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "f";
}

// One print as the caller receives it: position, colours, text, reset.
std::string Print(int row, int col, const char* colours, const std::string& text) {
  // An empty text still gives a position, colours and a reset, so empty runs are visible in the
  // bytes.
  return At(row, col) + colours + text + kReset;
}

void SetCell(platform::ScreenImage& image, int row, int col, char ch, uint8_t attr) {
  // Rows and columns count from 1: row 23, column 80 is cell 22 * 80 + 79 = 1839. The character
  // goes through uint8_t so that one above 127 cannot spread its sign into the attribute in the
  // high byte.
  image[static_cast<size_t>((row - 1) * 80 + col - 1)] =
      static_cast<uint16_t>(static_cast<uint8_t>(ch) | (attr << 8));
}

platform::ScreenImage BlankImage() {
  platform::ScreenImage image;
  image.fill(0x0720);
  return image;
}

TEST(ReplayScreenTest, RunsOfColourBlinkAndTheZeroByteExactly) {
  CoreFixture f;
  platform::ScreenImage image = BlankImage();
  SetCell(image, 1, 1, 'H', 0x1E);  // yellow on blue: the first run's colours
  SetCell(image, 1, 2, 'i', 0x1E);
  SetCell(image, 1, 3, '@', 0x0C);  // a code character, sent as it is
  SetCell(image, 1, 4, 'x', 0x0C);
  SetCell(image, 2, 1, 'B', 0x8C);  // blinking light red
  SetCell(image, 2, 2, '\0', 0x07);
  SetCell(image, 23, 80, 'Z', 0x0A);
  SetCell(image, 24, 1, 'S', 0x70);  // the status line is never sent
  f.TakeSent();

  ReplayScreen(f.kit, image);

  std::string expected = kClear;
  // The cell that changes the colour is printed alone, and the run starts after it: "@" and "x"
  // share a colour but are two prints. The row adds up to 2 + 1 + 1 + 1 + 75 = 80 cells. The
  // colours then carry over into row 2, which therefore opens with an empty white run.
  expected += Print(1, 1, kYellowOnBlue, "Hi") + Print(1, 3, kLightRed, "@") +
              Print(1, 4, kLightRed, "x") + Print(1, 5, kWhite, " ") +
              Print(1, 6, kWhite, std::string(75, ' ')) + "\r\n";
  // A colour change after an empty run still prints the (empty) run first.
  expected += Print(2, 1, kWhite, "") + Print(2, 1, kLightRedBlinking, "B") +
              Print(2, 2, kLightRedBlinking, "") + Print(2, 2, kWhite, std::string(1, '\0')) +
              Print(2, 3, kWhite, std::string(78, ' ')) + "\r\n";
  for (int row = 3; row <= 22; ++row) {
    expected += Print(row, 1, kWhite, std::string(80, ' ')) + "\r\n";
  }
  expected += Print(23, 1, kWhite, std::string(79, ' ')) + Print(23, 80, kLightGreen, "Z") +
              Print(23, 80, kLightGreen, "");  // row 23 ends without a new line
  EXPECT_EQ(f.TakeSent(), expected);
}

TEST(ReplayScreenTest, FirstRunStartsNotBlinking) {
  CoreFixture f;
  platform::ScreenImage image = BlankImage();
  SetCell(image, 1, 1, 'A', 0x84);  // blinking red: differs from the first run's colours
  f.TakeSent();
  ReplayScreen(f.kit, image);
  std::string sent = f.TakeSent();
  // The first run is red with the blink taken off, so the blinking "A" already differs and an
  // empty print goes first. The blank after it changes the colour again, which ends an empty
  // blinking run.
  std::string start = std::string(kClear) + Print(1, 1, "\x1b[0;31;40m", "") +
                      Print(1, 1, "\x1b[5;31;40m", "A") + Print(1, 2, "\x1b[5;31;40m", "") +
                      Print(1, 2, kWhite, " ");
  EXPECT_EQ(sent.substr(0, start.size()), start);
}

TEST(ReplayScreenTest, LocalScreenShowsTheImageAgainWithoutScrolling) {
  CoreFixture f;
  platform::ScreenImage image = BlankImage();
  SetCell(image, 1, 1, 'T', 0x0E);
  SetCell(image, 12, 40, '\0', 0x4F);
  // A full last row, where printing column 80 would scroll the text window and move the rows
  // above.
  for (int col = 1; col <= 80; ++col) SetCell(image, 23, col, 'w', 0x02);
  f.screen.Put(5, 5, 'q', 0x07);  // what the chat left on the screen

  ReplayScreen(f.kit, image);

  for (int row = 1; row <= 23; ++row) {
    SCOPED_TRACE(row);
    std::string text, attrs, savedText, savedAttrs;
    for (int col = 1; col <= 80; ++col) {
      uint16_t cell = image[static_cast<size_t>((row - 1) * 80 + col - 1)];
      text += static_cast<char>(f.screen.At(row, col).ch);
      attrs += static_cast<char>(f.screen.At(row, col).attr);
      savedText += static_cast<char>(cell & 0xFF);
      savedAttrs += static_cast<char>(cell >> 8);
    }
    EXPECT_EQ(text, savedText);
    EXPECT_EQ(attrs, savedAttrs);
  }
  StatusRows status = BuildStatusLine(f.kit.session, f.clock.Now());
  // The image is blank in row 25, so the status line's character here shows that the replay did
  // not copy that row back.
  EXPECT_EQ(f.screen.At(25, 60).ch, status[1][59].character);  // "HOME=Help" redrawn
}

TEST(ReplayScreenTest, PlainCallerGetsTheTextOnly) {
  CoreFixture f;
  f.kit.session.AnsiEnabled = 0;
  platform::ScreenImage image = BlankImage();
  SetCell(image, 1, 1, 'o', 0x1E);
  SetCell(image, 1, 2, 'k', 0x0C);
  f.TakeSent();
  ReplayScreen(f.kit, image);
  // The form feed stands for clearing the screen. The change of colour between "o" and "k" still
  // splits the prints, but leaves no trace in the bytes.
  std::string expected = "\x0c" + std::string("ok") + std::string(78, ' ') + "\r\n";
  for (int row = 2; row <= 22; ++row) expected += std::string(80, ' ') + "\r\n";
  expected += std::string(80, ' ');
  EXPECT_EQ(f.TakeSent(), expected);
}

}  // namespace
}  // namespace kavrin
