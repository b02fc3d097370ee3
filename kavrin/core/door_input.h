// DoorInput: the one routine through which anything typed is read, from the caller's line and
// the local keyboard at once, with echo, backspace, word wrap and its own time limit. While it
// waits it is the session's heartbeat: the time checks, the status line every 30 seconds, the
// carrier, and the sysop's keys (handed to Kit::OnSysopKey).
#pragma once

#include <cstdint>
#include <string>

#include "kavrin/base/kit.h"

namespace kavrin {

// The escape text that ends a chat.
inline const std::string kEscapeText(1, '\x1b');

// Words wrapped onto new lines within one answer; a wrap beyond this many is refused (the
// text runs on in column 80 as a line without blanks does).
inline constexpr int kMaxWrappedLines = 20;

// Reads an answer into the session's LastInput ("-1" when the time limit ran out).
void DoorInput(Kit& kit, int16_t maxLength, int32_t timeLimit, int16_t echoColour,
               int16_t echoBackground, int16_t returnWhenFull, const std::string& prompt,
               int16_t promptColour, int16_t promptBackground, int16_t promptRow,
               int16_t promptColumn, int16_t echo);

}  // namespace kavrin
