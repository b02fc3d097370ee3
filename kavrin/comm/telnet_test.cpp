/*
 * Drives the telnet codec through its public calls with hand-built byte strings and compares what
 * it appends with the exact bytes expected. The opening offer comes first, then a table of caller
 * input cut into reads, then the outgoing direction. No socket is involved: a read is one Receive
 * call, so a sequence split between reads is a case with several pieces. Every test builds its own
 * codec, because the parser's position, a pending CR and libtelnet's option states live in the
 * object.
 */
#include "kavrin/comm/telnet.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kavrin::comm {
namespace {

using namespace std::string_literals;

// Telnet's bytes by their names, so that the cases read as the protocol does.
const std::string IAC = "\xFF", WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE",
                  SB = "\xFA", SE = "\xF0", NOP = "\xF1";
// The s suffix keeps BINARY one byte long: built from a plain literal, the string would stop at
// the NUL and be empty, and negotiations using it would lose their option byte.
const std::string BINARY = "\x00"s, ECHO = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1F";

std::string Offered() {
  return IAC + WILL + ECHO + IAC + WILL + SGA + IAC + WILL + BINARY + IAC + DO + BINARY;
}

TEST(TelnetCodec, OffersWhatADoorNeedsAndAnswersNoRequestItAlreadyMade) {
  TelnetCodec codec(EnterRule::kOneKey);
  std::string wire;
  codec.Offer(wire);
  EXPECT_EQ(wire, Offered());

  // The caller's program agrees to all of it: nothing more is owed, nothing reaches the door.
  std::string data, answers;
  // libtelnet remembers which requests are outstanding, so an agreement to one of them settles it
  // without a reply.
  codec.Receive(IAC + DO + ECHO + IAC + DO + SGA + IAC + DO + BINARY + IAC + WILL + BINARY, data,
                answers);
  EXPECT_EQ(data, "");
  EXPECT_EQ(answers, "");
}

TEST(TelnetCodec, TheCallersBytesComeOutCleanAndRequestsAreAnswered) {
  struct Case {
    const char* name;
    EnterRule rule;
    std::vector<std::string> pieces;  // as the socket delivers them
    // For example, under kNvtData a read of CR and then one of NUL NUL give CR NUL: the CR takes
    // only the first NUL as its end.
    std::string data;                 // what the door reads
    std::string answers;              // what goes back to the caller
  };
  // clang-format off
  const Case cases[] = {
      {"Enter as CR NUL, CR LF and CR", EnterRule::kOneKey, {"a\r\0b\r\nc\rd"s}, "a\rb\rc\rd", ""},
      {"CR NUL split between reads", EnterRule::kOneKey, {"x\r", "\0"s, "y"}, "x\ry", ""},
      {"two Enters stay two", EnterRule::kOneKey, {"\r\r\n\r\0"s}, "\r\r\r", ""},
      {"a lone LF and a NUL are keys", EnterRule::kOneKey, {"\n\0"s}, "\n\0"s, ""},
      {"IAC IAC is one 0xFF", EnterRule::kOneKey, {"a" + IAC + IAC + "b", IAC, IAC}, "a\xFF" "b\xFF",
       ""},
      {"commands and subnegotiations are taken out", EnterRule::kOneKey,
       {"1" + IAC + NOP + "2" + IAC + SB + NAWS + "\x00\x50\x00\x19"s + IAC + SE + "3"}, "123", ""},
      {"a negotiation split between reads", EnterRule::kOneKey, {"a" + IAC, DO, TTYPE + "b"}, "ab",
       IAC + WONT + TTYPE},
      {"unknown requests are refused", EnterRule::kOneKey,
       {IAC + DO + TTYPE + IAC + WILL + NAWS + IAC + WILL + TTYPE}, "",
       IAC + WONT + TTYPE + IAC + DONT + NAWS + IAC + DONT + TTYPE},
      {"the caller's program may not echo too", EnterRule::kOneKey, {IAC + WILL + ECHO}, "",
       IAC + DONT + ECHO},
      // A subnegotiation never reaches the door however it is cut, long or named.
      {"a command cuts a subnegotiation short and is a command", EnterRule::kOneKey,
       {IAC + SB + "\x27\x00"s + IAC + NOP + IAC + "r" + "k"}, "k", ""},
      {"a negotiation inside one is answered", EnterRule::kOneKey,
       {IAC + SB + TTYPE + "x" + IAC + DO + TTYPE + "k"}, "k", IAC + WONT + TTYPE},
      {"one over 16 KiB is dropped whole", EnterRule::kOneKey,
       {IAC + SB + TTYPE + std::string(16385, 'r') + "r" + IAC + SE + "k"}, "k", ""},
      {"IAC IAC inside one, split between reads", EnterRule::kOneKey,
       {IAC + SB + TTYPE + IAC, IAC + "r" + IAC, SE + "k"}, "k", ""},
      {"COMPRESS2 is never switched on", EnterRule::kOneKey,
       {IAC + SB + "\x56" + IAC + SE + "r", "\x78\x9c"}, "r\x78\x9c", ""},
      {"an IAC before a byte that is no command", EnterRule::kOneKey, {"a" + IAC + "rb"}, "ab",
       ""},
      {"a transfer keeps CR LF and loses the NUL of CR NUL", EnterRule::kNvtData,
       {"\r\n\r\0\x8a"s, "\r", "\0\0"s}, "\r\n\r\x8a\r\0"s, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetCodec codec(c.rule);
    std::string data, answers;
    // Receive appends and clears nothing, so data and answers gather over all the pieces and are
    // compared once afterwards.
    for (const std::string& piece : c.pieces) codec.Receive(piece, data, answers);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(answers, c.answers);
  }
}

TEST(TelnetCodec, EveryByteValueGoesOutAsItIsButIacDoubled) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // With these, 560 bytes go in, 301 of them 0xFF, so 861 must come out.
  all += std::string(300, '\xFF') + "\r\0\r\n"s;

  TelnetCodec door(EnterRule::kNvtData);
  std::string wire;
  door.Send(all, wire);
  std::string expected;
  // Both operands are char, so the comparison also holds where char is signed; there the int 0xFF
  // would never match.
  for (char byte : all) expected += byte == '\xFF' ? IAC + IAC : std::string(1, byte);
  EXPECT_EQ(wire, expected) << "nothing but 0xFF is changed: CR NUL goes out as it is";
}

}  // namespace
}  // namespace kavrin::comm
