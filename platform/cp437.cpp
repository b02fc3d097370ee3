/*
 * Translates between code page 437 and Unicode, and decides in which of the two forms the sysop's
 * terminal is written. Two glyph tables serve the byte-to-Unicode direction, and the upper one is
 * also searched for the way back. Output takes the path ConsoleDevice::Write, Cp437ToUtf8Stream,
 * Cp437ToUnicode, AppendUtf8, or goes out unconverted when the terminal is not UTF-8. Utf8Decoder
 * is the only part that keeps state from one call to the next. The choice of character set weighs
 * the setting first and the locale second.
 */
#include "platform/cp437.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/dos_error.h"
#include "platform/settings.h"
#include "platform/system_calls.h"
#include "platform/text.h"

namespace platform {

namespace {

// Glyphs of bytes 0-31, 127 and 128-255 (index 32 holds 127's house).
// clang-format off
constexpr char32_t kLow[33] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x2302};

// Indexed by byte - 128: 0xE1 is entry 97, U+00DF. UnicodeToCp437 relies on the same order, so an
// entry moved here changes both directions.
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace
// clang-format on

char32_t Cp437ToUnicode(uint8_t byte) {
  // High bytes first: in this order -O2's array-bounds check sees every index in range.
  if (byte >= 128) return kHigh[byte - 128];
  // Must come before the next test, which would return 127 as plain ASCII.
  if (byte == 127) return kLow[32];
  if (byte >= 32) return byte;
  return kLow[byte];
}

char ControlLookAlike(uint8_t byte) {
  // The glyphs of kLow as ASCII: faces '@', card suits '*', arrows as their points.
  static constexpr char kLowAscii[34] = " @@****.o.o%%dd*><|!PS_|^v><L-^v^";
  // The string has 33 characters in the order of kLow, with the look-alike for 127 last, at index
  // 32.
  if (byte == 127) return kLowAscii[32];
  if (byte < 32) return kLowAscii[byte];
  return static_cast<char>(byte);
}

std::string ShownAsText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) c = ControlLookAlike(static_cast<uint8_t>(c));
  return shown;
}

// Each continuation byte carries six bits, and the lead byte takes what is left. U+2510 gives 0xE2
// (top 4 bits, 2), 0x94 (0x80 | 0x14) and 0x90 (0x80 | 0x10).
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Searches the upper half only, so ASCII and the glyphs of control bytes give nothing and are the
// caller's to handle. U+00FC is found at index 1 and returns 129.
std::optional<uint8_t> UnicodeToCp437(char32_t codePoint) {
  for (size_t i = 0; i < std::size(kHigh); ++i) {
    if (kHigh[i] == codePoint) return static_cast<uint8_t>(128 + i);
  }
  return std::nullopt;
}

// An empty result means either that more bytes are needed or that something was dropped;
// InSequence() tells which. E2 94 90 runs through 0x2, 0x94 and 0x2510, and only the third byte
// returns a character.
std::optional<char32_t> Utf8Decoder::Feed(uint8_t byte) {
  if (needed_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
      if (--needed_ > 0) return std::nullopt;
      bool surrogate = codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF;
      // Can be judged only on the complete value: E0 80 AF comes to 0x2F, below the 0x800 that
      // three bytes must reach. needed_ is already 0 here, so the next byte starts afresh.
      if (codePoint_ < least_ || codePoint_ > 0x10FFFF || surrogate) return std::nullopt;
      return codePoint_;
    }
    // No return here: the same byte is then examined as a first byte, so E2 followed by 'A' still
    // yields 'A'.
    needed_ = 0;  // cut short: what came so far is dropped
  }
  if (byte < 0x80) return byte;
  // The lead bytes of two, three and four bytes; anything else (a continuation byte out of
  // place, C0, C1, F5-FF) is dropped.
  struct Lead {
    // payload masks the data bits out of the lead byte; least is the smallest value that needs
    // this length.
    uint8_t first, last, payload;
    int continuations;
    char32_t least;
  };
  static constexpr Lead kLeads[] = {
      {0xC2, 0xDF, 0x1F, 1, 0x80}, {0xE0, 0xEF, 0x0F, 2, 0x800}, {0xF0, 0xF4, 0x07, 3, 0x10000}};
  for (const Lead& lead : kLeads) {
    if (byte < lead.first || byte > lead.last) continue;
    codePoint_ = byte & lead.payload;
    needed_ = lead.continuations;
    least_ = lead.least;
  }
  return std::nullopt;
}

std::string Cp437ToUtf8Stream(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<uint8_t>(c);
    // Bytes below 128 must bypass Cp437ToUnicode, which would turn ESC into an arrow glyph and
    // break the ANSI sequences.
    if (byte < 128) {
      out += c;
    } else {
      AppendUtf8(out, Cp437ToUnicode(byte));
    }
  }
  return out;
}

namespace {

// False when the locale names a character set and it is not UTF-8: "de_DE.ISO-8859-1" or
// "C.KOI8-R" do; "C", "POSIX", "en_US" and "C.UTF-8" do not.
bool LocaleAllowsUtf8(const Environment& env) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::string value = EnvironmentValue(env, name, "");
    // An empty variable counts as unset; the first one with a value decides alone, even if a later
    // one names another set.
    if (value.empty()) continue;
    size_t dot = value.find('.');
    if (dot == std::string::npos) return true;  // C, POSIX, or a language without a set
    std::string_view set = std::string_view(value).substr(dot + 1);
    // Cuts off a modifier: "ISO-8859-15@euro" leaves "ISO-8859-15". Without an '@' the whole text
    // stays.
    set = set.substr(0, set.find('@'));
    return FoldedName(set) == "utf8";
  }
  return true;
}

}  // namespace

ConsoleCharset ChooseConsoleCharset(const Environment& env) {
  const bool localeUtf8 = LocaleAllowsUtf8(env);
  SettingValue setting = ReadSetting(env, SettingNamed("KAVRIN_CONSOLE_CHARSET"),
                                     localeUtf8 ? "UTF-8" : "the bytes as they are");
  if (setting.chosen == "cp437") return {false, ""};
  if (setting.chosen == "utf-8") return {true, ""};
  // Reached when the setting is unset, "auto" or unknown; the locale decides, and the warning is
  // empty unless the value was unknown.
  return {localeUtf8, setting.warning};
}

bool ConsoleIsUtf8(const Environment& env) { return ChooseConsoleCharset(env).utf8; }

void ConsoleDevice::Write(std::string_view bytes) {
  // Declared outside the branch because bytes is made to point into it and must stay valid until
  // WriteAll is done.
  std::string converted;
  if (utf8_) {
    converted = Cp437ToUtf8Stream(bytes);
    bytes = converted;
  }
  if (!WriteAll(fd_, bytes)) throw OsFailure(errno, "write", "CON");
}

}  // namespace platform
