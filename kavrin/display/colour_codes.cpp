/*
 * Turns a text into a coloured copy with ANSI sequences and a plain copy whose length moves the
 * cursor. BuildCodedText puts the call's prefix, blinking if asked, before the coloured copy;
 * StripCodes then takes modifiers out of the plain copy, and PairScan rewrites the coloured copy
 * section by section while removing the matching code characters from the plain one. Blinking
 * depends on ColourPrefix being ten characters long with the intensity digit at index 2, since
 * BlinkTreatment edits by position.
 */
#include "kavrin/display/colour_codes.h"

#include "platform/pc_colour.h"

namespace kavrin {

namespace {

using enum platform::PcColour;

struct CodeCharacter {
  char code;
  platform::PcColour colour;
};

// All of these are bright, 8 to 15, which PairScan relies on when "*" takes 8 off: "@" goes from
// 11 to 3.
constexpr CodeCharacter kCodes[] = {{'@', kLightCyan}, {'^', kLightRed},    {'|', kLightMagenta},
                                    {'{', kYellow},    {'}', kBrightWhite}, {'~', kLightBlue},
                                    {'`', kLightGreen}};

char AnsiDigit(int pcColour) { return static_cast<char>('0' + platform::PcToAnsiColour(pcColour)); }

bool IsModifier(char c) { return c == '*' || c == '%'; }

bool IsModifierPair(std::string_view s) { return s == "%*" || s == "*%"; }

}  // namespace

AnsiColourPair AnsiColour(int foreground, int background, bool colorEnabled) {
  // Foreground and background fall back separately: 99 on 4 gives bright white on red.
  if (!colorEnabled || foreground < 0 || foreground > 15) foreground = ColourNumber(kBrightWhite);
  if (!colorEnabled || background < 0 || background > 7) background = ColourNumber(kBlack);
  const char intensity = foreground > 7 ? '1' : '0';
  return {std::string("\x1b[") + intensity + ";3" + AnsiDigit(foreground) + ";",
          std::string("4") + AnsiDigit(background) + "m"};
}

std::string ColourPrefix(int foreground, int background, bool colorEnabled) {
  AnsiColourPair pair = AnsiColour(foreground, background, colorEnabled);
  return pair.foreground + pair.background;
}

std::string BlinkTreatment(std::string text, int colour) {
  if (colour > 7) {
    // The first ten characters are doubled, so the second prefix has its intensity digit at 10 + 2
    // = 12.
    text = text.substr(0, 10) + text;
    if (text.size() >= 13) text[12] = '5';
  } else if (text.size() >= 3) {
    text[2] = '5';
  }
  return text;
}

bool IsCodeCharacter(char c) {
  for (const CodeCharacter& code : kCodes) {
    if (code.code == c) return true;
  }
  return false;
}

int CodeColour(char c) {
  for (const CodeCharacter& code : kCodes) {
    if (code.code == c) return ColourNumber(code.colour);
  }
  return ColourNumber(kBrightWhite);
}

void StripCodes(std::string& plain, size_t start) {
  const size_t length = plain.size();
  // The length is taken before any removal, so k can run past the shortened text; the size checks
  // below guard against that. A start of 0 does nothing.
  for (size_t k = start; k >= 1 && k <= length; ++k) {
    size_t at = k - 1;
    if (at + 3 <= plain.size() && IsModifierPair(std::string_view(plain).substr(at, 2)) &&
        IsCodeCharacter(plain[at + 2])) {
      plain.erase(at, 3);
    }
    if (at + 2 <= plain.size() && IsModifier(plain[at]) && IsCodeCharacter(plain[at + 1])) {
      plain.erase(at, 2);
    }
  }
}

namespace {

// Removes the first occurrence of `c` from `text`, when there is one.
void RemoveFirst(std::string& text, char c) {
  size_t at = text.find(c);
  if (at != std::string::npos) text.erase(at, 1);
}

// The pair scan over the coloured copy; positions are 1-based as the scan is told.
void PairScan(std::string& coloured, std::string& plain, int foreground, int background, bool blink,
              bool colorEnabled) {
  size_t p = 0;
  for (;;) {
    size_t i = p + 1;
    while (i <= coloured.size() && !IsCodeCharacter(coloured[i - 1])) ++i;
    if (i > coloured.size()) return;
    p = i;
    const char code = coloured[i - 1];
    size_t j = coloured.find(code, i);  // 0-based index of the closing one, after i
    if (j == std::string::npos) continue;
    ++j;  // 1-based

    int colour = CodeColour(code);
    bool sectionBlink = false;
    std::string left;
    if (i >= 3 && IsModifierPair(std::string_view(coloured).substr(i - 3, 2))) {
      left = coloured.substr(0, i - 3);
      colour -= 8;
      sectionBlink = true;
    } else if (i >= 2 && coloured[i - 2] == '*') {
      left = coloured.substr(0, i - 2);
      colour -= 8;
    } else if (i >= 2 && coloured[i - 2] == '%') {
      left = coloured.substr(0, i - 2);
      sectionBlink = true;
    } else {
      left = coloured.substr(0, i - 1);
    }

    // One call for the opener and one for the closer. When StripCodes took the opener, as in
    // "*@Hi@", the first call removes the closer.
    RemoveFirst(plain, code);
    RemoveFirst(plain, code);

    std::string section = ColourPrefix(colour, background, colorEnabled) +
                          coloured.substr(i, j - i - 1);
    // The rest returns to the call's colours, not to those of an enclosing section.
    std::string rest = ColourPrefix(foreground, background, colorEnabled) + coloured.substr(j);
    if (blink) rest = BlinkTreatment(rest, foreground);
    if (sectionBlink) section = BlinkTreatment(section, colour);
    // The next round goes on from p + 1 in the new string, which finds pairs nested in the
    // section; the inserted sequences hold no code characters, so the scan ends.
    coloured = left + std::string(kAnsiReset) + section + std::string(kAnsiReset) + rest;
  }
}

}  // namespace

CodedText BuildCodedText(std::string_view text, int foreground, int background, bool blink,
                         bool codes, bool literal, bool colorEnabled) {
  CodedText out;
  out.coloured = ColourPrefix(foreground, background, colorEnabled) + std::string(text);
  if (blink) out.coloured = BlinkTreatment(out.coloured, foreground);
  out.plain = std::string(text);
  if (codes) {
    size_t star = out.plain.find('*');
    size_t percent = out.plain.find('%');
    if (star != std::string::npos || percent != std::string::npos) {
      // Nothing before the first modifier can match, so starting there or at 1 gives the same
      // plain copy.
      size_t start = (star == std::string::npos || percent == std::string::npos)
                         ? 1
                         : std::min(star, percent) + 1;
      StripCodes(out.plain, start);
    }
    // Literal text keeps its pairs, but its modifiers are already gone from the plain copy:
    // "*@Hi@" gives "Hi@".
    if (!literal) PairScan(out.coloured, out.plain, foreground, background, blink, colorEnabled);
  }
  return out;
}

}  // namespace kavrin
