// DoorStart and DetectAnsi: the session's start from the command line, the configuration file
// and the BBS's drop file, the local-session defaults, the port opened through FOSSIL or direct
// mode, and the probe of the caller's terminal for ANSI and its character set. Start-up
// failures end the program.
#pragma once

#include <string>
#include <string_view>

#include "kavrin/base/kit.h"

namespace kavrin {

// Starts the session from the command tail (the arguments after the program's name, joined
// by blanks as DOS passed them), with the variables of kit.environment (IRQ, the drop-file
// path's tokens, the drives).
void DoorStart(Kit& kit, std::string_view commandTail);

// Asks the caller's terminal for its cursor position and reads its bytes as they arrive: an
// answer with "[" within 2 seconds sets AnsiEnabled to -1 and ends the wait once the answer is
// complete (none of it is left as keys). A local session always has ANSI. Unless
// KAVRIN_CALLER_CHARSET fixed it, a terminal that answered with its position is asked once
// more, for its character set: a UTF-8 terminal makes the caller's line UTF-8.
void DetectAnsi(Kit& kit);

// True when `word` stands on the command line as a word of its own, case-blind: "ZUNO.CFG
// LOCAL" and "ZUNO.CFG /3 /FD" have them, a path such as /usr/local/ZUNO.CFG does not.
bool CommandHasWord(std::string_view commandTail, std::string_view word);

// The configuration file's name as the command line gives it (before the first blank,
// trimmed); the door reads its own items from it.
std::string ConfigurationFileName(std::string_view commandTail);

}  // namespace kavrin
