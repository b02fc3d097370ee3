// DoorInput: the one routine through which anything typed is read, from the caller's line and
// the local keyboard at once, with echo, backspace, word wrap and its own time limit. While it
// waits it is the session's heartbeat: the time checks, the status line every 30 seconds, the
// carrier, and the sysop's keys (handed to Kit::OnSysopKey).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kavrin/base/kit.h"
#include "platform/pc_colour.h"

namespace kavrin {

// The escape text that ends a chat.
inline const std::string kEscapeText(1, '\x1b');

// Words wrapped onto new lines within one answer; a wrap beyond this many is refused (the
// text runs on in column 80 as a line without blanks does).
inline constexpr int kMaxWrappedLines = 20;

// DoorInput's options, in the system's argument order. What a call leaves out is the kit's own
// way of asking: no length or time limit, the answer echoed in light green and the prompt in
// light cyan, both on black, at the current position.
struct DoorInputOptions {
  int16_t maxLength = 0;  // the longest answer; 0 or less: no limit
  int32_t timeLimit = 0;  // seconds the call may last; 0: none; -n counts as n
  platform::PcColour echoColour = platform::PcColour::kLightGreen;
  platform::PcColour echoBackground = platform::PcColour::kBlack;
  bool returnWhenFull = true;  // the call ends as soon as the answer reaches maxLength; false:
                               // keys past maxLength are refused, Enter ends the answer
  std::string prompt{};        // shown once at the start; may hold colour codes
  platform::PcColour promptColour = platform::PcColour::kLightCyan;
  platform::PcColour promptBackground = platform::PcColour::kBlack;
  int16_t promptRow = 0;       // 0: the current row
  int16_t promptColumn = 0;    // 0: the current column
  bool echo = true;            // false: the caller types blind
  std::string_view allowed{};  // the characters that may be typed; empty: every one
  bool placePrompt = true;     // false: nothing is written before the wait, the cursor stays
                               // where the last output left it (a prompt sent inline)
};

// How a DoorInput call ended.
enum class InputEnd : int8_t {
  kAnswered,  // Enter, or a full answer
  kTimedOut,  // the call's time limit ran out
  kSysopKey,  // a sysop key ended it (Esc in a chat)
};

// Reads an answer into the session's LastInput ("-1" when the time limit ran out).
InputEnd DoorInput(Kit& kit, const DoorInputOptions& options = {});

// Drops what the caller's line receives until it has been quiet for `quietMs` (at most
// `mostMs` in all): what a receiver still sends after a failed transfer is no key. A lost
// carrier ends the session here.
void DropInputUntilQuiet(Kit& kit, long quietMs, long mostMs);

}  // namespace kavrin
