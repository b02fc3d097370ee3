// The error trap: the one place where a run-time failure ends the door. It shows "ERROR!" and
// the reason on the local screen (the caller sees nothing), appends a line to KAVRIN.ERR and
// ends the program with exit code 0. Every module's failures reach it as a RunTimeError
// (error number and location code) through RunWithErrorTrap.
#pragma once

#include <cstdint>
#include <functional>

#include "kavrin/base/kit.h"
#include "platform/pc_colour.h"

namespace kavrin {

// The block letters of the "ERROR!" banner: blinking bright white on red.
inline constexpr uint8_t kErrorBannerAttr = platform::Blinking(
    platform::Attribute(platform::PcColour::kBrightWhite, platform::PcColour::kRed));

// The local screen's "ERROR!" banner: a beep, the window cleared, the block letters of "#" at
// row 8, column 20, and the cursor at row 20, column 20 for the message beneath. The error trap
// and the session end's failures both show it.
void DrawErrorBanner(platform::Screen& screen);

// Shows and logs error `number` at location `line`, then ends the program (throws
// ProgramEnd with exit code 0). Never returns.
[[noreturn]] void ErrorTrap(Kit& kit, int number, int line);

// Runs `body` under the kit's error handler: a RunTimeError clears the local screen and goes
// to ErrorTrap, as do a failed allocation (error 7) and a fault of the program's own logic
// (error 5). Other exceptions pass to the caller. Returns the exit code the program ends with
// (ProgramEnd's).
int RunWithErrorTrap(Kit& kit, const std::function<void()>& body);

}  // namespace kavrin
