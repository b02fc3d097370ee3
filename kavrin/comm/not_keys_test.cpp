/*
 * Checks the filter by itself, then through Comm on a fake line. The first test runs a table of
 * timed byte pieces, with a fresh filter for each case, and compares the keys and the one answer
 * left at the end. The second checks that Comm hides answers from its key reads, keeps one only
 * while it is expected, and loses it on a flush.
 */
#include "kavrin/comm/not_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrin/comm/comm.h"
#include "testing/fake_line.h"

namespace kavrin::comm {
namespace {

// Builds a time counted from 12:00:00. ms must stay below 60000, as nothing carries into the
// minutes; At(305) is second 0, millisecond 305.
platform::WallTime At(int ms) {
  platform::WallTime t;
  t.hour = 12;
  t.second = ms / 1000;
  t.millisecond = ms % 1000;
  return t;
}

TEST(NotKeysFilterTest, AnswersAreTakenOutAndEverythingElseIsKeys) {
  struct Piece {
    int ms;
    // All bytes of a piece arrive at the same moment; an empty piece feeds nothing and only lets
    // Settle look at the clock.
    std::string bytes;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::string keys;
    int row;  // 0: no answer
    int column;
  };
  const long held = NotKeysFilter::kHeldMs;
  // clang-format off
  const Case cases[] = {
      {"an answer alone", {{0, "\x1b[12;40R"}}, "", 12, 40},
      {"keys on both sides", {{0, "ab\x1b[1;1Rc"}}, "abc", 1, 1},
      {"an answer split byte by byte",
       {{0, "\x1b"}, {10, "["}, {20, "2"}, {30, "5"}, {40, ";"}, {50, "8"}, {60, "0R"}}, "", 25, 80},
      {"an arrow key is keys", {{0, "\x1b[A"}}, "\x1b[A", 0, 0},
      {"a device status answer is keys", {{0, "\x1b[0n"}}, "\x1b[0n", 0, 0},
      {"no row", {{0, "\x1b[;5R"}}, "\x1b[;5R", 0, 0},
      {"no column", {{0, "\x1b[5;R"}}, "\x1b[5;R", 0, 0},
      {"five digits are no position", {{0, "\x1b[12345;1R"}}, "\x1b[12345;1R", 0, 0},
      {"the text of an answer without its escape is keys", {{0, "[3;4R"}}, "[3;4R", 0, 0},
      {"an escape that breaks off one answer starts the next",
       {{0, "\x1b[3\x1b[4;5R"}}, "\x1b[3", 4, 5},
      {"a receiver's hex header", {{0, "**\x18" "B0100000023be50\r\n\x11r"}}, "r", 0, 0},
      {"headers in pieces, with 0x8D 0x8A line ends",
       {{0, "*"}, {5, "*\x18"}, {9, "B0800000000d"}, {12, "f\x8d\x8a"}, {13, "**\x18" "B03"},
        {14, "000000003e9e\r\x8a"}, {20, "c"}}, "c", 0, 0},
      {"a cancel's run of Ctrl-X and backspaces", {{0, "\x18\x18\x18\x18\x18\b\b\b\b\bd"}},
       "d", 0, 0},
      {"a header broken off gives keys again", {{0, "**\x18" "B" + std::string(30, '0') + "d"}},
       std::string(6, '0') + "d", 0, 0},
      {"a star is a key", {{0, "2*3"}}, "2*3", 0, 0},
      {"a lone Ctrl-X is a key", {{0, "\x18q*\x18r"}}, "\x18q*\x18r", 0, 0},
      {"two stars are keys", {{0, "**d"}}, "**d", 0, 0},
      {"a lone Esc is a key once it has waited",
       {{0, "\x1b"}, {static_cast<int>(held) - 1, ""}, {static_cast<int>(held), ""}}, "\x1b", 0, 0},
      {"a start that stops is keys once it has waited",
       {{0, "\x1b[24;"}, {static_cast<int>(held) + 5, "x"}}, "\x1b[24;x", 0, 0},
      {"a lone star is a key once it has waited", {{0, "*"}, {static_cast<int>(held), ""}}, "*",
       0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotKeysFilter filter;
    std::string keys;
    for (const Piece& piece : c.pieces) {
      for (char byte : piece.bytes)
        filter.Feed(static_cast<unsigned char>(byte), At(piece.ms), keys);
      // Bytes that began a hold in this piece have waited 0 ms and stay held. The lone Esc is
      // released at its 300 ms piece, not at 299.
      filter.Settle(At(piece.ms), keys);
    }
    EXPECT_EQ(keys, c.keys);
    std::optional<CursorPosition> report = filter.TakeReport();
    // No answer reads as 0 and 0, a pair that no answer in the table holds.
    EXPECT_EQ(report ? report->row : 0, c.row);
    EXPECT_EQ(report ? report->column : 0, c.column);
    EXPECT_FALSE(filter.TakeReport()) << "an answer is taken once";
  }
}

// The caller's line itself: the answer never reaches the kit as keys, in either set. While
// the kit waits for one, the last one is kept for it (and ends a wait for input) until the
// input is flushed; otherwise it is dropped.
TEST(NotKeysFilterTest, TheLineKeepsAnswersFromTheKeys) {
  for (CallerCharset charset : {CallerCharset::kCp437, CallerCharset::kUtf8}) {
    testing_fakes::FakeLineProvider lines;
    Comm comm{lines};
    comm.SetCallerCharset(charset);
    comm.CommOpen(1, {.fossil = true});
    lines.connection.Feed("\x1b[1;1R");
    // The line is read here, before an answer is expected, so this one has to be dropped.
    EXPECT_EQ(comm.CommCharReady(), 0);
    EXPECT_FALSE(comm.TakeCursorReport()) << "nobody waited for it";
    comm.ExpectCursorReport(true);
    lines.connection.Feed("\x1b[2;3R");
    // Only the answer has been fed since the last read, so nothing else can end this wait.
    EXPECT_TRUE(comm.WaitForInput(-1, 0).line) << "the answer ends the wait";
    lines.connection.Feed("r");
    std::string keys;
    while (comm.CommCharReady() != 0) keys += static_cast<char>(comm.CommReadChar());
    EXPECT_EQ(keys, "r");
    std::optional<CursorPosition> report = comm.TakeCursorReport();
    // Ends the test when there is no answer, since the next check dereferences it.
    ASSERT_TRUE(report);
    EXPECT_EQ(report->column, 3);
    lines.connection.Feed("\x1b[9;9R");
    // The test reads nothing between the feed and the flush, so the flush itself has to deal with
    // an answer still waiting on the line.
    comm.CommFlushInput();
    EXPECT_FALSE(comm.TakeCursorReport());
  }
}

}  // namespace
}  // namespace kavrin::comm
