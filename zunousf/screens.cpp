/*
 * Builds the utility's screens as strings and writes nothing itself. TitleScreen, QuestionScreen
 * and ClosingScreen put their rows together from small pieces coloured through ColourSequence,
 * which resets what the piece before it had set. The row widths are plain sums of the pieces, so a
 * change to one text or run of blocks must be balanced within the same row, or the right edge
 * shifts.
 */
#include "zunousf/screens.h"

namespace zunousf {

namespace {

// Code page 437 frame and block characters.
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kTeeDown = '\xC2', kTeeUp = '\xC1', kTeeRight = '\xC3', kTeeLeft = '\xB4';
constexpr char kCross = '\xC5', kHorizontal = '\xC4', kVertical = '\xB3';
constexpr char kLightShade = '\xB0', kMediumShade = '\xB1', kDarkShade = '\xB2';
constexpr char kFullBlock = '\xDB', kLowerHalf = '\xDC';

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kBlackBackground = "\x1b[40m";
constexpr std::string_view kReset = "\x1b[0m";

using enum platform::PcColour;

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// `text` must not be longer than `width`: the sizes are unsigned, so the difference would wrap to
// a huge count. An odd blank goes to the right: 15 characters in 26 columns get 5 blanks before
// and 6 after.
std::string Centred(std::string_view text, size_t width) {
  size_t left = (width - text.size()) / 2;
  std::string out(left, ' ');
  out += text;
  out.resize(width, ' ');
  return out;
}

// A sequence that moves the cursor `n` columns right, so a line starts at column n + 1.
std::string Indent(int n) { return "\x1b[" + std::to_string(n) + "C"; }

}  // namespace

std::string ColourSequence(platform::PcColour foreground, platform::PcColour background) {
  // The leading 0 resets the attributes, so a normal colour after a bright one does not stay bold.
  // Bright white on red, for example, gives the parameters 0;1;37;41.
  std::string s = "\x1b[0;";
  if (platform::ColourNumber(foreground) >= 8) s += "1;";
  s += "3" + std::to_string(platform::PcToAnsiColour(foreground));
  s += ";4" + std::to_string(platform::PcToAnsiColour(background)) + "m";
  return s;
}

std::string TitleScreen() {
  const std::string frame = ColourSequence(kBrightWhite, kBlack);
  const std::string shade = ColourSequence(kBlue, kBlack);
  const std::string indent = Indent(17);
  auto ruled = [&](char left, char middle, char right) {
    return indent + frame + left + Repeat(middle, 46) + right;
  };
  // `inside` must fill 34 columns: with 4 frame and 3 shade characters on either side, the row is
  // 48 wide like the ruled ones.
  auto panel = [&](const std::string& inside) {
    return indent + frame + kTeeRight + Repeat(kCross, 3) + shade + kLightShade + kMediumShade +
           kDarkShade + inside + shade + kDarkShade + kMediumShade + kLightShade + frame +
           Repeat(kCross, 3) + kTeeLeft + std::string(kCrLf);
  };
  const std::string blankPanel = ColourSequence(kBlue, kBlue) + std::string(34, ' ');
  // 7 + 15 + 5 + 7 = 34 columns, so a longer version text needs fewer blanks beside it.
  const std::string product = ColourSequence(kBlue, kBlue) + std::string(7, ' ') +
                              ColourSequence(kLightCyan, kBlue) + "Nestora For SF " +
                              ColourSequence(kMagenta, kBlue) + "v1.00" +
                              ColourSequence(kBlue, kBlue) + std::string(7, ' ');

  std::string s = std::string(kBlackBackground) + std::string(kCrLf);
  s += ruled(kTopLeft, kTeeDown, kTopRight) + std::string(kCrLf);
  s += ruled(kTeeRight, kCross, kTeeLeft) + std::string(kCrLf);
  s += panel(blankPanel);
  s += panel(product);
  s += panel(blankPanel);
  s += ruled(kTeeRight, kCross, kTeeLeft) + std::string(kCrLf);
  s += ruled(kBottomLeft, kTeeUp, kBottomRight) + std::string(kReset) + std::string(kCrLf);
  return s;
}

// `label` is neither padded nor cut here; it takes 18 characters to line up with the horizontal
// edges above and below it.
std::string QuestionScreen(std::string_view label, std::string_view hint, bool hintEndsLine) {
  const std::string box = ColourSequence(kBrightWhite, kRed);
  std::string s = std::string(kBlackBackground) + std::string(kClearScreen) +
                  std::string(kBlackBackground);
  // Going back to black before the line end keeps the red from running past the box on terminals
  // that fill a new line with the current background.
  s += box + kTopLeft + Repeat(kHorizontal, 18) + kTopRight + std::string(kBlackBackground) +
       std::string(kCrLf);
  s += box + kVertical + std::string(label) + kVertical + std::string(kBlackBackground) +
       std::string(kCrLf);
  s += box + kBottomLeft + Repeat(kHorizontal, 18) + kBottomRight + std::string(kBlackBackground) +
       std::string(kCrLf);
  s += ColourSequence(kBrightWhite, kBlack) + std::string(hint);
  if (hintEndsLine) s += kCrLf;
  return s;
}

std::string ClosingScreen() {
  const std::string indent = Indent(15);
  const std::string blue = ColourSequence(kBlue, kBlue);
  const std::string end = std::string(kBlackBackground) + std::string(kCrLf);
  // 2 + 26 + 2 = 30 columns, the width of the plain blue rows above and below the panel.
  auto panelRow = [&](std::string_view text) {
    return indent + blue + "  " + ColourSequence(kBlue, kWhite) + Centred(text, 26) + blue + "  " +
           end;
  };
  // The disk: bright white blocks with a black shutter edge, all on blue.
  const std::string white = ColourSequence(kBrightWhite, kBlue);
  const std::string edge = ColourSequence(kBlack, kBlue);
  // `inside` must fill 26 columns, as the text of a panel row does.
  auto diskRow = [&](const std::string& inside) {
    return indent + blue + "  " + inside + blue + "  " + end;
  };

  std::string s = std::string(kBlackBackground) + std::string(kClearScreen);
  s += indent + blue + std::string(30, ' ') + end;
  for (std::string_view text : {"", "Nestora Version", "1.0", "", "For Spitfire 3.x", ""}) {
    s += panelRow(text);
  }
  s += indent + blue + std::string(30, ' ') + end;
  s += diskRow(white + Repeat(kLowerHalf, 26));
  s += diskRow(white + Repeat(kFullBlock, 4) + edge + kVertical + white + Repeat(kFullBlock, 14) +
               edge + kVertical + white + Repeat(kFullBlock, 6));
  // 4 + 1 + 9 + 3 + 2 + 1 + 6 = 26: the three blocks in the edge colour take the place of white
  // ones, so the row keeps its width.
  s += diskRow(white + Repeat(kFullBlock, 4) + edge + kVertical + white + Repeat(kFullBlock, 9) +
               edge + Repeat(kFullBlock, 3) + white + Repeat(kFullBlock, 2) + edge + kVertical +
               white + Repeat(kFullBlock, 6));
  s += diskRow(white + Repeat(kFullBlock, 4) + edge + Repeat(kHorizontal, 16) + white +
               Repeat(kFullBlock, 6));
  s += diskRow(white + Repeat(kFullBlock, 26));
  s += diskRow(white + Repeat(kFullBlock, 26));
  // The reset stops the blue from colouring what is written next. The move left stops at the
  // margin.
  s += std::string(kReset) + "\x1b[80D";
  return s;
}

}  // namespace zunousf
