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

// The lines a page holds when a show pauses: the output rows less the prompt's own.
inline constexpr int kPageLines = 22;

// The question asked after each page when a show pauses, on the row below the page, in the
// colour the file left; it is wiped before the next page.
inline constexpr std::string_view kMorePrompt = "More? (Y)es, (N)o, (=) non-stop ";

struct ShowFileOptions {
  // Line ends sent before the caller is asked whether to go on (a line end is a line, whatever
  // cursor moves an ANSI picture makes); 0: the file runs on unasked, as the door's screens do.
  int pageLines = 0;
};

// Shows the file (its name trimmed of blanks first); true when it was there. A missing file
// gives "File not found!" and a 2-second wait. At a pause, N, Q or X stops the show, = shows
// the rest without pauses and any other key the next page.
bool ShowFile(Kit& kit, std::string_view name, const ShowFileOptions& options = {});

// The press-ENTER prompt on row 23 and a wait for one key (left in LastInput).
void PressEnter(Kit& kit);

}  // namespace kavrin
