// The sixteen colours of the PC text screen, numbered 0-15 in the PC's own order, the one table
// that turns that order into ANSI's, and the attribute byte built from a pair. Everything that
// names a colour (the kit, the door, the utility, the local console) takes it from here.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// 8-15 are the bright forms of 0-7.
enum class PcColour : uint8_t {
  kBlack,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kWhite,
  kDarkGrey,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kBrightWhite,
};

// The colour's number, 0-15.
constexpr int ColourNumber(PcColour colour) { return static_cast<int>(colour); }

// PC colour order (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 white) to
// ANSI order (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white). The
// mapping is its own inverse, so the same table takes ANSI colours back to PC colours. The
// bright forms map as their normal forms do.
inline constexpr std::array<uint8_t, 8> kPcToAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};
inline constexpr int PcToAnsiColour(int colour) { return kPcToAnsiColour[colour & 7]; }
inline constexpr int PcToAnsiColour(PcColour colour) {
  return PcToAnsiColour(ColourNumber(colour));
}
inline constexpr int AnsiToPcColour(int colour) { return kPcToAnsiColour[colour & 7]; }

// The attribute byte of a colour pair: the foreground in the low four bits, the background
// (its normal form) in the next three.
constexpr uint8_t Attribute(PcColour foreground, PcColour background = PcColour::kBlack) {
  return static_cast<uint8_t>(ColourNumber(foreground) | (ColourNumber(background) & 7) << 4);
}

// The same attribute with its blink bit set.
constexpr uint8_t Blinking(uint8_t attribute) { return static_cast<uint8_t>(attribute | 0x80); }

}  // namespace platform
