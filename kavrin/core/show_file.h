// Whole screens for the caller: ShowFile sends a text or ANSI picture file as it is, in blocks
// of 256 bytes, to the caller and the local screen, stopped by Q, X or a blank from the caller
// or any local key; PressEnter shows "Press (ENTER) to Continue" on row 23 and waits for a key.
#pragma once

#include <cstdint>
#include <string>

#include "kavrin/base/kit.h"

namespace kavrin {

inline constexpr size_t kShowFileBlock = 256;
// Blocks read from the file at once.
inline constexpr size_t kShowFileBlocksRead = 64;

// Shows the file (its name trimmed of blanks first); true when it was there. A missing file
// gives "File not found!" and a 2-second wait.
bool ShowFile(Kit& kit, std::string_view name);

// The press-ENTER prompt on row 23 and a wait for one key (left in LastInput).
void PressEnter(Kit& kit);

}  // namespace kavrin
