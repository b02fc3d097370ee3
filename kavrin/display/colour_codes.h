// The caller's colours: the ANSI colour prefix of a colour pair, the blink treatment, and the
// colour-code language ("@Hello@", "*", "%") that PrintAt reads. Pure text work; sending the
// result to the caller and the local screen is caller_output's business.
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

inline constexpr std::string_view kAnsiReset = "\x1b[0m";

struct AnsiColourPair {
  std::string foreground;  // ESC "[0;34;" ...
  std::string background;  // "44m" ...
};

// The two sequences of a colour pair; bright white on black when colour is off.
AnsiColourPair AnsiColour(int foreground, int background, bool colorEnabled);

// The ten-character colour prefix: foreground sequence followed by background sequence.
std::string ColourPrefix(int foreground, int background, bool colorEnabled);

// `text` begins with the colour prefix of `colour`; the result blinks (intensity digit 5;
// a bright colour keeps its intensity 1 prefix and gets a second prefix with 5).
std::string BlinkTreatment(std::string text, int colour);

// True for the seven code characters @ ^ | { } ~ and the grave accent.
bool IsCodeCharacter(char c);

// The colour of a code character (11 for "@" ... 10 for the grave accent).
int CodeColour(char c);

// Removes modifiers together with their opening code character from the plain copy, from the
// 1-based position `start` on.
void StripCodes(std::string& plain, size_t start);

// The coloured copy and the plain copy of a text with colour codes.
struct CodedText {
  std::string coloured;  // what an ANSI caller with colour receives after the position
  std::string plain;     // the text without codes: its length moves the cursor
};

// Builds both copies of `text` as PrintAt does: prefix, blink, and (with `codes`) the
// modifier strip and, unless `literal`, the pair scan that colours each section.
CodedText BuildCodedText(std::string_view text, int foreground, int background, bool blink,
                         bool codes, bool literal, bool colorEnabled);

}  // namespace kavrin
