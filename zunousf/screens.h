// The utility's framed screens as the bytes it writes to the console device: code page 437
// frames and blocks with ANSI colour and cursor sequences. Writing them is left to the utility.
#pragma once

#include <string>
#include <string_view>

#include "platform/pc_colour.h"

namespace zunousf {

// Clears the screen and puts the cursor at the top left, as the console's CLS does.
inline constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";

// The SGR sequence for `foreground` (8-15 bright) on `background` (its normal form).
std::string ColourSequence(platform::PcColour foreground, platform::PcColour background);

// The title: an empty line, then the 48-column frame from column 18 with the product panel.
std::string TitleScreen();

// A question screen: the console cleared, the red box with `label` (18 columns) at the left
// margin, then `hint` in bright white, with or without a line end after it.
std::string QuestionScreen(std::string_view label, std::string_view hint, bool hintEndsLine);

// The closing picture from column 16: the version panel and the floppy disk.
std::string ClosingScreen();

}  // namespace zunousf
