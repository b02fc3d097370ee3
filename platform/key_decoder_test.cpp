/*
 * Checks the decoder by feeding it byte strings and comparing the whole list of keys that comes
 * out. Most tests go through Decode, which builds a fresh decoder, feeds the bytes, lets the
 * timeout pass and drains the queue, so no state carries over between strings. One table of cases
 * runs twice, without pauses and with pauses just under the timeout. The remaining tests cover the
 * timer, unfinished sequences, UTF-8 input, overlong input and the Alt table.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// A string, as the table needs; inside this unnamed namespace it hides the byte constant of the
// same name that key_decoder.h uses.
constexpr const char* kEsc = "\x1b";

std::vector<int> Drain(KeyDecoder& decoder) {
  std::vector<int> keys;
  while (decoder.KeyReady()) keys.push_back(decoder.NextKey());
  return keys;
}

// Feeds the bytes with `gapMs` between them, then lets the timeout pass.
std::vector<int> Decode(const std::string& bytes, int gapMs = 0, bool utf8 = false) {
  KeyDecoder decoder(utf8);
  for (char c : bytes) {
    decoder.Feed(static_cast<uint8_t>(c));
    // The pause also follows the last byte, so a lone ESC has already waited `gapMs` when the
    // final timeout is added.
    if (gapMs > 0) decoder.Elapsed(gapMs);
  }
  // Without this a trailing ESC would stay pending and give no key at all.
  decoder.Elapsed(kKeyTimeoutMs);
  return Drain(decoder);
}

// `bytes` is a std::string so that it can hold a NUL byte, which would end a C string.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

// Built on the first call and shared by both table tests. Some literals are split, as in "\x1b"
// "a", because a hex escape takes in every hex digit that follows it.
const std::vector<Case>& Cases() {
  // clang-format off
  static const std::vector<Case> cases = {
      {"text keys", "aZ1 ", {'a', 'Z', '1', ' '}},
      {"Enter and Ctrl letters", "\r\x01\x1a", {13, 1, 26}},
      {"Ctrl-@ is never the empty key", std::string(1, '\0'), {kKeyCtrlAt}},
      {"Backspace as BS or DEL", "\b\x7f", {8, 8}},
      {"lone Esc", kEsc, {27}},
      {"xterm arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {kKeyUp, kKeyDown, kKeyLeft, kKeyRight}},
      {"application arrows", "\x1bOA\x1bOB\x1bOD\x1bOC", {kKeyUp, kKeyDown, kKeyLeft, kKeyRight}},
      {"Home: xterm, SS3, VT220, rxvt", "\x1b[H\x1bOH\x1b[1~\x1b[7~",
       {kKeyHome, kKeyHome, kKeyHome, kKeyHome}},
      {"End, PgUp, PgDn, Ins, Del", "\x1b[F\x1b[4~\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
       {kKeyEnd, kKeyEnd, kKeyPageUp, kKeyPageDown, kKeyInsert, kKeyDelete}},
      {"F1-F4 xterm and tmux", "\x1bOP\x1bOQ\x1bOR\x1bOS", {kKeyF1, kKeyF2, kKeyF3, kKeyF4}},
      {"F1-F5 VT220 and rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {kKeyF1, kKeyF2, kKeyF3, kKeyF4, kKeyF5}},
      {"F1-F5 Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {kKeyF1, kKeyF2, kKeyF3, kKeyF4, kKeyF5}},
      {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {kKeyF6, kKeyF7, kKeyF8, kKeyF9, kKeyF10}},
      {"F11 F12", "\x1b[23~\x1b[24~", {kKeyF11, kKeyF12}},
      {"Alt letters as ESC+letter", "\x1bx\x1bN\x1b" "a\x1bz", {kKeyAltX, kKeyAltN, 0x1E00, 0x2C00}},
      {"Alt digits", "\x1b" "1\x1b" "0", {0x7800, 0x8100}},
      {"Esc then a key without Alt", "\x1b!", {27, '!'}},
      {"Esc twice", "\x1b\x1b", {27, 27}},
      {"Esc twice then a sequence", "\x1b\x1b[A", {27, kKeyUp}},
      {"xterm modifiers", "\x1b[1;2P\x1b[15;5~\x1b[1;3S\x1b[1;5D\x1b[1;2A",
       {0x5400, 0x6200, 0x6B00, 0x7300, kKeyUp}},
      {"SS3 with a modifier digit", "\x1bO5P", {0x5E00}},
      {"Shift-Tab", "\x1b[Z", {kKeyShiftTab}},
      {"unknown sequences are swallowed", "\x1b[99~\x1b[<0;3;4Mq", {'q'}},
      {"a control byte breaks a sequence", "\x1b[1\rx", {13, 'x'}},
      {"text around keys", "a\x1b[Ab", {'a', kKeyUp, 'b'}},
      {"raw code page 437 bytes", "\x82\xdb", {0x82, 0xDB}},
  };
  // clang-format on
  return cases;
}

TEST(KeyDecoder, TableOfSequences) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes), c.keys);
  }
}

// Each Feed sets the waiting time back to 0, so pauses of 99 ms never add up to the 100 ms limit,
// however long the sequence.
TEST(KeyDecoder, SlowBytesWithinTheTimeoutGiveTheSameKeys) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes, kKeyTimeoutMs - 1), c.keys);
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder decoder;
  decoder.Feed(27);
  EXPECT_FALSE(decoder.KeyReady());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.MsUntilSettled(), kKeyTimeoutMs);
  decoder.Elapsed(kKeyTimeoutMs - 10);
  EXPECT_FALSE(decoder.KeyReady());
  EXPECT_EQ(decoder.MsUntilSettled(), 10);
  // 90 + 10 reaches the limit exactly, and that is enough to settle the ESC.
  decoder.Elapsed(10);
  EXPECT_EQ(Drain(decoder), std::vector<int>{27});
  EXPECT_EQ(decoder.MsUntilSettled(), -1);
}

// Settling empties the pending bytes before it feeds the rest again, so '[' or 'O' comes out as
// text and does not reopen a sequence.
TEST(KeyDecoder, UnfinishedSequenceSettlesAsEscAndItsKeys) {
  EXPECT_EQ(Decode("\x1b["), (std::vector<int>{27, '['}));
  EXPECT_EQ(Decode("\x1b[1;"), (std::vector<int>{27, '[', '1', ';'}));
  EXPECT_EQ(Decode("\x1bO"), (std::vector<int>{27, 'O'}));
}

TEST(KeyDecoder, Utf8TerminalKeysBecomeCodePage437) {
  EXPECT_EQ(Decode("\xc3\xa9", 0, true), std::vector<int>{0x82});      // é
  EXPECT_EQ(Decode("\xe2\x96\x88", 0, true), std::vector<int>{0xDB});  // full block
  // clang-format off
  EXPECT_EQ(Decode("\xe2\x82\xac" "a", 0, true), std::vector<int>{'a'});  // euro: none
  // 'a' is no continuation byte, so the half character is dropped and 'a' is decoded afresh.
  EXPECT_EQ(Decode("\xc3" "a", 0, true), std::vector<int>{'a'});          // broken off
  // é in an overlong three-byte form is no character: dropped, never taken for é.
  EXPECT_EQ(Decode("\xe0\x83\xa9" "a", 0, true), std::vector<int>{'a'});
  // clang-format on
  EXPECT_EQ(Decode("\x1b\xc3\xa9", 0, true), (std::vector<int>{27, 0x82}));
}

// The sequence is dropped at 16 bytes, ESC [ and 14 nines; the other 986 nines, '~' and 'z' then
// arrive as plain text.
TEST(KeyDecoder, LongGarbageStaysBounded) {
  std::string bytes = "\x1b[";
  bytes += std::string(1000, '9');
  bytes += "~z";
  std::vector<int> keys = Decode(bytes);
  // Stops the test here if there are no keys, since back() on an empty vector is undefined.
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), 'z');
}

TEST(KeyDecoder, AltKeyTable) {
  EXPECT_EQ(AltKey('x'), kKeyAltX);
  EXPECT_EQ(AltKey('X'), kKeyAltX);
  EXPECT_EQ(AltKey('n'), kKeyAltN);
  EXPECT_EQ(AltKey('q'), 0x1000);
  EXPECT_EQ(AltKey('m'), 0x3200);
  EXPECT_EQ(AltKey('!'), 0);
}

}  // namespace
}  // namespace platform
