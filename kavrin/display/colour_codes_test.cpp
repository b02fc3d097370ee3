/*
 * Checks the colour text functions by comparing whole strings, with no session or screen involved.
 * The first tests fix the prefix of every colour pair and the blink edit made on it; the later
 * ones build on those prefixes and compare the coloured and plain copies of coded texts. A
 * coloured section is expected as a reset, its own prefix, its text, another reset and the call's
 * prefix, even when no text follows.
 */
#include "kavrin/display/colour_codes.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

constexpr const char* kReset = "\x1b[0m";
constexpr const char* kWhite = "\x1b[0;37;40m";       // 7 on 0
constexpr const char* kLightCyan = "\x1b[1;36;40m";   // 11 on 0
constexpr const char* kCyan = "\x1b[0;36;40m";        // 3 on 0
constexpr const char* kBlinkCyan = "\x1b[5;36;40m";   // 3 on 0, blinking
// The same bytes as kBlinkCyan, since 5 takes the place of the intensity digit; here it follows
// kLightCyan, which keeps the section bright.
constexpr const char* kBlinkLight = "\x1b[5;36;40m";  // second prefix of blinking 11

std::string S(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* p : parts) out += p;
  return out;
}

// Every foreground and background as the caller's terminal receives it.
TEST(AnsiColourTest, EverySequenceInPcColourOrder) {
  const char* foregrounds[16] = {"\x1b[0;30;", "\x1b[0;34;", "\x1b[0;32;", "\x1b[0;36;",
                                 "\x1b[0;31;", "\x1b[0;35;", "\x1b[0;33;", "\x1b[0;37;",
                                 "\x1b[1;30;", "\x1b[1;34;", "\x1b[1;32;", "\x1b[1;36;",
                                 "\x1b[1;31;", "\x1b[1;35;", "\x1b[1;33;", "\x1b[1;37;"};
  const char* backgrounds[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      SCOPED_TRACE(std::to_string(fg) + " on " + std::to_string(bg));
      AnsiColourPair pair = AnsiColour(fg, bg, true);
      EXPECT_EQ(pair.foreground, foregrounds[fg]);
      EXPECT_EQ(pair.background, backgrounds[bg]);
    }
  }
  // Any other value is bright white on black; so is everything with colour off.
  for (auto [fg, bg] : {std::pair{-1, -1}, {16, 8}, {255, 99}}) {
    // Here -1 lies below both ranges, and 16 and 8 are the first values past each upper limit.
    AnsiColourPair pair = AnsiColour(fg, bg, true);
    EXPECT_EQ(pair.foreground + pair.background, "\x1b[1;37;40m");
  }
  // 1 on 4 is a valid pair, so only the flag can cause the fallback.
  AnsiColourPair off = AnsiColour(1, 4, false);
  EXPECT_EQ(off.foreground + off.background, "\x1b[1;37;40m");
}

TEST(AnsiColourTest, PrefixesInPcColourOrder) {
  EXPECT_EQ(ColourPrefix(1, 1, true), "\x1b[0;34;44m");
  EXPECT_EQ(ColourPrefix(14, 4, true), "\x1b[1;33;41m");
  EXPECT_EQ(ColourPrefix(99, 9, true), "\x1b[1;37;40m");
  EXPECT_EQ(ColourPrefix(1, 6, false), "\x1b[1;37;40m");
  // BlinkTreatment copies exactly ten characters of a bright prefix, so the length must not vary.
  for (int fg = 0; fg < 16; ++fg) EXPECT_EQ(ColourPrefix(fg, 0, true).size(), 10u);
}

TEST(AnsiColourTest, BlinkTreatmentOfDarkAndBrightColours) {
  EXPECT_EQ(BlinkTreatment("\x1b[0;31;40mX", 4), "\x1b[5;31;40mX");
  EXPECT_EQ(BlinkTreatment("\x1b[1;33;40mX", 14), "\x1b[1;33;40m\x1b[5;33;40mX");
}

TEST(ColourCodeTest, SectionsModifiersAndPlainCopy) {
  struct Case {
    const char* name;
    const char* text;
    bool codes;
    bool literal;
    // In the nested case "@a^b^c@" the outer pair is coloured first, then the scan finds "^b^"
    // within it, and "c" comes back in white rather than light cyan.
    std::string coloured;
    // With literal set, the pair characters stay here while a modifier goes with its opener, so
    // "*@Hi@" leaves "Hi@".
    std::string plain;
  };
  // clang-format off
  const Case cases[] = {
      {"light cyan section", "@Hello@ world", true, false,
       S({kWhite, kReset, kLightCyan, "Hello", kReset, kWhite, " world"}), "Hello world"},
      {"star gives normal intensity", "*@Hi@", true, false,
       S({kWhite, kReset, kCyan, "Hi", kReset, kWhite}), "Hi"},
      {"percent blinks", "%@Hi@", true, false,
       S({kWhite, kReset, kLightCyan, kBlinkLight, "Hi", kReset, kWhite}), "Hi"},
      {"percent star", "%*@Hi@", true, false,
       S({kWhite, kReset, kBlinkCyan, "Hi", kReset, kWhite}), "Hi"},
      {"star percent", "*%@Hi@", true, false,
       S({kWhite, kReset, kBlinkCyan, "Hi", kReset, kWhite}), "Hi"},
      {"lone code character", "a@b", true, false, S({kWhite, "a@b"}), "a@b"},
      {"codes off", "@Hi@", false, false, S({kWhite, "@Hi@"}), "@Hi@"},
      {"literal text keeps pairs but strips modifiers", "*@Hi@", true, true,
       S({kWhite, "*@Hi@"}), "Hi@"},
      {"two sections", "^a^ ~b~", true, false,
       S({kWhite, kReset, "\x1b[1;31;40m", "a", kReset, kWhite, " ", kReset, "\x1b[1;34;40m",
          "b", kReset, kWhite}),
       "a b"},
      {"grave accent and braces", "`g` {y{ }w}", true, false,
       S({kWhite, kReset, "\x1b[1;32;40m", "g", kReset, kWhite, " ", kReset, "\x1b[1;33;40m",
          "y", kReset, kWhite, " ", kReset, "\x1b[1;37;40m", "w", kReset, kWhite}),
       "g y w"},
      {"pipe with star", "*|m|", true, false,
       S({kWhite, kReset, "\x1b[0;35;40m", "m", kReset, kWhite}), "m"},
      {"nested section returns to the call's colour", "@a^b^c@", true, false,
       S({kWhite, kReset, kLightCyan, "a", kReset, "\x1b[1;31;40m", "b", kReset, kWhite, "c",
          kReset, kWhite}),
       "abc"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // White on black, not blinking, with colour on: each kWhite in the table is this call's own
    // prefix.
    CodedText out = BuildCodedText(c.text, 7, 0, false, c.codes, c.literal, true);
    EXPECT_EQ(out.coloured, c.coloured);
    EXPECT_EQ(out.plain, c.plain);
  }
}

TEST(ColourCodeTest, BlinkingCallBlinksTheRestAfterASection) {
  // Both 14 and 15 are above 7, so each blinking prefix is doubled. The tail needs its own, since
  // the reset after the section ends the first blink.
  CodedText out = BuildCodedText(" Press (%}ENTER}) to Continue ", 14, 0, true, true, false, true);
  const std::string yellowBlink = "\x1b[1;33;40m\x1b[5;33;40m";
  const std::string whiteBlink = "\x1b[1;37;40m\x1b[5;37;40m";
  EXPECT_EQ(out.coloured, yellowBlink + " Press (" + kReset + whiteBlink + "ENTER" + kReset +
                              yellowBlink + ") to Continue ");
  EXPECT_EQ(out.plain, " Press (ENTER) to Continue ");
}

TEST(ColourCodeTest, ColourOffSendsBrightWhiteEverywhere) {
  // The colours 2 and 3 are ignored, but the pair is still cut out and the resets are still
  // written.
  CodedText out = BuildCodedText("@Hi@", 2, 3, false, true, false, false);
  EXPECT_EQ(out.coloured,
            S({"\x1b[1;37;40m", kReset, "\x1b[1;37;40m", "Hi", kReset, "\x1b[1;37;40m"}));
}

TEST(StripCodesTest, RemovesModifiersWithTheirOpeningCode) {
  struct Case {
    const char* in;
    size_t start;
    const char* out;
  };
  // "*@*@" leaves "*@" because the scan moves on after one removal, and what slid into that place
  // is behind it. "a%@" shows that no closing character is needed, and "5*3" that a modifier with
  // no code character after it stays.
  const Case cases[] = {{"%*@a@", 1, "a@"}, {"*%^a^", 1, "a^"}, {"x*@a@", 2, "xa@"},
                        {"5*3", 1, "5*3"},  {"%", 1, "%"},      {"*@*@", 1, "*@"},
                        {"a%@", 1, "a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string plain = c.in;
    StripCodes(plain, c.start);
    EXPECT_EQ(plain, c.out);
  }
}

}  // namespace
}  // namespace kavrin
