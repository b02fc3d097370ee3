/*
 * Feeds sample sender output to ProgressWatch and ConsoleText in pieces, since both carry state
 * from one call to the next and the result must not depend on where the stream is cut.
 */
#include "tools/dsz/progress_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dsz {
namespace {

// Texts lrzsz 0.12.21 writes on its standard error.
constexpr const char* kSkippedRun =
    "Sending: report.zip\nsz: skipped: /srv/bbs/files/report.zip\n\r\nTransfer complete\n";
constexpr const char* kSentRun =
    "Sending: report.zip\nBytes Sent:   1024/ 300000   BPS:42977 ETA 00:06  \r"
    "Bytes Sent: 300000   BPS:37802                        \n\r\nTransfer complete\n";
constexpr const char* kIncompleteRun =
    "sz: cannot open x: No such file or directory\n\r\nTransfer incomplete\n";

struct WatchCase {
  const char* name;
  const char* program;
  std::string text;
  bool skipped;
  bool incomplete;
};

TEST(ProgressWatch, FindsSkipsAndIncompleteTransfersInAnySplit) {
  const WatchCase cases[] = {
      {"sent", "sz", kSentRun, false, false},
      {"skipped", "sz", kSkippedRun, true, false},
      {"incomplete", "sz", kIncompleteRun, false, true},
      {"other program name", "lsz", "lsz: skipped: f\n", true, false},
      {"another program's name does not count", "lsz", "sz: skipped: f\n", false, false},
      {"a file called skipped is no skip", "sz", "Sending: skipped.zip\nTransfer complete\n", false,
       false},
      {"after a progress line", "sz", "Bytes Sent: 10\rsz: skipped: f\n", true, false},
  };
  for (const WatchCase& c : cases) {
    // For "sz" the watch keeps at most 18 bytes between calls, one less than the length of
    // "Transfer incomplete", so the small pieces make it join a text across calls. The last size
    // hands over everything at once.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, c.text.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      // The findings are never cleared, so each split needs a watch of its own.
      ProgressWatch watch(c.program);
      for (size_t at = 0; at < c.text.size(); at += piece) watch.Feed(c.text.substr(at, piece));
      EXPECT_EQ(watch.Skipped(), c.skipped);
      EXPECT_EQ(watch.Incomplete(), c.incomplete);
    }
  }
}

TEST(ConsoleText, EndsLinesWithCrLfOnATerminalOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool terminal;
    std::string expected;
  };
  const Case cases[] = {
      {"terminal", {"a\nb\r\nc\r"}, true, "a\r\nb\r\nc\r"},
      {"cr at a piece's end", {"a\r", "\nb\n"}, true, "a\r\nb\r\n"},
      {"newline first", {"\n"}, true, "\r\n"},
      {"not a terminal", {"a\nb\r\n"}, false, "a\nb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Any start value but "\r" will do: the row that opens with "\n" then gets its "\r" added.
    char last = 'x';
    std::string text;
    // One last byte runs through all pieces of a row: after "a\r" it holds the "\r", so the "\n"
    // opening the next piece gets no second one.
    for (const std::string& piece : c.pieces) text += ConsoleText(piece, c.terminal, last);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
}  // namespace dsz
