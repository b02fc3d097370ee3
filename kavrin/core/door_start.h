// DoorStart and DetectAnsi: the session's start from the command line, the configuration file
// and the BBS's drop file, the local-session defaults, the port opened through FOSSIL or direct
// mode, and the probe of the caller's terminal for ANSI and its character set. Start-up
// failures end the program.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kavrin/base/kit.h"

namespace kavrin {

// The door's command line as the start-up reads it: the command tail (the arguments after
// the program's name, joined by blanks as DOS passed them) and the drop file's path when the
// command line names one.
struct DoorCommandLine {
  std::string tail;
  // Given, it stands for line 1 of the configuration file (prepared and resolved the same way).
  std::optional<std::string> dropFile{};
};

// The word that names the drop file on the command line, any case: DROPFILE=/bbs/node1/door.sys.
inline constexpr std::string_view kDropFileWord = "DROPFILE=";

// The command line from the program's arguments (those after its name). An argument after the
// first (the configuration file's path) that starts with DROPFILE= gives the drop file's path,
// the rest of that argument as it is, blanks and all; it is not part of the tail, so no other
// word of the start-up (/FD, LOCAL, /N) is looked for in it. The last such argument counts.
DoorCommandLine ReadDoorCommandLine(std::span<const std::string> arguments);

// Starts the session from the command line, with the variables of kit.environment (IRQ, the
// drop-file path's tokens, the drives).
void DoorStart(Kit& kit, const DoorCommandLine& commandLine);
// The same for a command tail alone, without a drop file named on it.
void DoorStart(Kit& kit, std::string_view commandTail);

// Asks the caller's terminal for its cursor position and reads its bytes as they arrive: an
// answer with "[" within 2 seconds sets AnsiEnabled to -1 and ends the wait once the answer is
// complete (none of it is left as keys). A local session always has ANSI. Unless
// KAVRIN_CALLER_CHARSET fixed it, a terminal that answered with its position is asked once
// more, for its character set: a UTF-8 terminal makes the caller's line UTF-8.
// `whileAnswering` runs once the first question is sent, while the terminal answers (in a local
// session, at once): the start's work that the caller need not wait for goes there.
void DetectAnsi(Kit& kit, const std::function<void()>& whileAnswering = {});

// True when `word` stands on the command line as a word of its own, case-blind: "ZUNO.CFG
// LOCAL" and "ZUNO.CFG /3 /FD" have them, a path such as /usr/local/ZUNO.CFG does not.
bool CommandHasWord(std::string_view commandTail, std::string_view word);

// The configuration file's name as the command line gives it (before the first blank,
// trimmed); the door reads its own items from it.
std::string ConfigurationFileName(std::string_view commandTail);

}  // namespace kavrin
