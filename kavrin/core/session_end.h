// The ends of a session: DoorEnd (farewell, the drop file written back, the port released
// without hanging up, exit code 0), CarrierLost, and the local screens that start-up and the
// session end show before they stop. None of them returns: they throw ProgramEnd.
#pragma once

#include <string_view>

#include "kavrin/base/kit.h"

namespace kavrin {

// Whether DoorEnd says goodbye to the caller first: the system's "Y" and "N".
inline constexpr bool kSayFarewell = true;
inline constexpr bool kNoFarewell = false;

// Ends the door, saying goodbye first when `farewell` (kSayFarewell). Writes the drop file back
// once, releases the port and ends the program with exit code 0.
[[noreturn]] void DoorEnd(Kit& kit, bool farewell);

// The carrier is gone: a notice on the local screen, then DoorEnd without a farewell.
[[noreturn]] void CarrierLost(Kit& kit);

// Wires CarrierLost to the kit's CarrierEvent.
void ConnectCarrierLost(Kit& kit);

// Lets the error trap write the drop file back as DoorEnd does (Kit::WriteBackOnError); called
// once the drop file has been read.
void ConnectWriteBackOnError(Kit& kit);

// The blanks that centre `measured` on an 80-column line for a caller without ANSI:
// (80 - length) / 2 rounded to the nearest whole number, halves to the even one.
int FarewellIndent(std::string_view measured);

// The local screen's "ERROR!" banner in block letters of "#" at row 8, column 20, blinking
// white on red, after a beep and a cleared screen, with `message` at row 20, column 20.
void ShowErrorBanner(Kit& kit, std::string_view message);

}  // namespace kavrin
