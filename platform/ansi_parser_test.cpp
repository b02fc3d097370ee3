/*
 * Drives the byte parser and compares its events as text: each table input is parsed, the events
 * are rendered into one compact string, and that string must equal the row's expected one. The
 * same table is run with each input fed whole and again cut into pieces, so a new row is checked
 * both ways. The last tests read the event fields and the glyph run length directly, which the
 * text form does not show.
 */
#include "platform/ansi_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

// Events written compactly: "G41" a glyph, "C0D" a control, "[1;2H" a sequence with its
// parameters ("-" for an absent one), "[?25h" with a private mark.
std::string Describe(const std::vector<AnsiEvent>& events) {
  std::string out;
  char hex[8];
  for (const AnsiEvent& e : events) {
    if (!out.empty()) out += ' ';
    switch (e.kind) {
      case AnsiEvent::Kind::kGlyph:
        std::snprintf(hex, sizeof hex, "G%02X", e.byte);
        out += hex;
        break;
      case AnsiEvent::Kind::kControl:
        std::snprintf(hex, sizeof hex, "C%02X", e.byte);
        out += hex;
        break;
      case AnsiEvent::Kind::kCsi:
        out += '[';
        if (e.privateMark) out += static_cast<char>(e.privateMark);
        for (int i = 0; i < e.paramCount; ++i) {
          if (i) out += ';';
          // Absent and zero must stay distinct here: ESC[;m gives "[-;-m", while ESC[0m gives
          // "[0m".
          out += e.params[i] == kAbsentParam ? "-" : std::to_string(e.params[i]);
        }
        if (e.intermediate) out += static_cast<char>(e.intermediate);
        out += static_cast<char>(e.byte);
        break;
    }
  }
  return out;
}

// The parser is new for each call, so a sequence left open by one input cannot leak into the next.
std::string ParseWhole(std::string_view bytes) {
  AnsiParser parser;
  std::vector<AnsiEvent> events;
  parser.Feed(bytes, events);
  return Describe(events);
}

struct Case {
  const char* name;
  // Built from a plain literal, so the input ends at its first zero byte.
  std::string input;
  const char* events;
};

// clang-format off
const Case kCases[] = {
    {"text", "Hi", "G48 G69"},
    {"controls", "\r\n\b\t\a\x01", "C0D C0A C08 C09 C07 C01"},
    {"high bytes are glyphs", "\xDB\xB0\x7F", "GDB GB0 G7F"},
    {"no parameters", "\x1b[H", "[H"},
    {"two parameters", "\x1b[12;40f", "[12;40f"},
    {"absent first", "\x1b[;5H", "[-;5H"},
    {"absent last", "\x1b[5;H", "[5;-H"},
    {"only separators", "\x1b[;m", "[-;-m"},
    {"zero is a value", "\x1b[0m", "[0m"},
    {"large values capped", "\x1b[123456789A", "[9999A"},
    {"private mark", "\x1b[?25l", "[?25l"},
    {"intermediate", "\x1b[1 q", "[1 q"},
    {"ESC not starting a sequence", "\x1b" "A", "G1B G41"},
    {"ESC ESC [", "\x1b\x1b[2J", "G1B [2J"},
    {"control inside a sequence acts", "\x1b[1\r;2H", "C0D [1;2H"},
    {"CAN cancels", "\x1b[12\x18X", "G58"},
    {"high byte ends a sequence", "\x1b[1\xDBX", "GDB G58"},
    {"ESC restarts a sequence", "\x1b[12\x1b[3C", "[3C"},
    {"sequence then text", "\x1b[1;31mRed", "[1;31m G52 G65 G64"},
};
// clang-format on

TEST(AnsiParser, TableOfSequences) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseWhole(c.input), c.events);
  }
}

TEST(AnsiParser, AnySplitGivesTheSameEvents) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cut runs through the full length, so both ends also feed an empty piece; the four bytes
    // of ESC[0m are cut in five ways.
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      AnsiParser parser;
      std::vector<AnsiEvent> events;
      parser.Feed(std::string_view(c.input).substr(0, cut), events);
      parser.Feed(std::string_view(c.input).substr(cut), events);
      EXPECT_EQ(Describe(events), c.events) << "cut at " << cut;
    }
    AnsiParser parser;
    std::vector<AnsiEvent> events;
    for (char ch : c.input) parser.Feed(std::string_view(&ch, 1), events);
    EXPECT_EQ(Describe(events), c.events) << "byte by byte";
  }
}

TEST(AnsiParser, ParamFallsBackWhenAbsentOrMissing) {
  AnsiParser parser;
  std::vector<AnsiEvent> events;
  // Gives two parameters, absent and 7, so index 0 falls back, index 1 is read and index 2 lies
  // beyond the last.
  parser.Feed("\x1b[;7H", events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Param(0, 1), 1);
  EXPECT_EQ(events[0].Param(1, 1), 7);
  EXPECT_EQ(events[0].Param(2, 42), 42);
}

TEST(AnsiParser, ManyParametersStayInBounds) {
  std::string seq = "\x1b[";
  // These 400 parameter bytes pass both limits: the parser keeps the first 80, which split into 41
  // pieces, and stores 16 of them. The final byte must still complete one event.
  for (int i = 0; i < 200; ++i) seq += "1;";
  seq += "m";
  AnsiParser parser;
  std::vector<AnsiEvent> events;
  parser.Feed(seq, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_LE(events[0].paramCount, kMaxParams);
}

// The glyphs a run begins with end at its first byte below 32, wherever it stands in the
// eight-byte steps, whatever the bytes around it (128 and up, DEL, the blank); none inside a
// sequence.
TEST(AnsiParser, PlainGlyphsEndAtTheFirstByteBelowThirtyTwo) {
  const std::string fills[] = {"A", "\x7F", " ", "\xFF", "\x80", "\xE0\x9F"};
  for (const std::string& fill : fills) {
    for (int stop : {0x00, 0x0A, 0x1B, 0x1F}) {
      // The 24 bytes make three eight-byte steps, and the stop lands in each of them. With it at
      // 10, the first step passes, the second breaks off at 8, and the single-byte loop advances
      // to 10.
      for (size_t at = 0; at <= 20; ++at) {
        std::string bytes;
        while (bytes.size() < 24) bytes += fill;
        if (at < bytes.size()) bytes[at] = static_cast<char>(stop);
        AnsiParser parser;
        EXPECT_EQ(parser.PlainGlyphs(bytes), std::min(at, bytes.size()))
            << "fill " << static_cast<int>(static_cast<unsigned char>(fill[0])) << ", byte " << stop
            << " at " << at;
      }
    }
  }
  AnsiParser parser;
  std::vector<AnsiEvent> events;
  // Leaves the sequence open, so the digits asked about next are parameters, not glyphs, although
  // none is below 32.
  parser.Feed("\x1b[1", events);
  EXPECT_EQ(parser.PlainGlyphs("2345678901"), 0u);
  EXPECT_FALSE(parser.InText());
}

}  // namespace
}  // namespace platform
