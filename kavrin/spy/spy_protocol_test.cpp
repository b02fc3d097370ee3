/*
 * Checks the spy's frame format in memory, without a socket. Frames are encoded into a byte string
 * and read back through FrameReader, a SpyInfo goes through EncodeInfo and DecodeInfo, and what
 * ScreenFrame builds is applied by ApplyScreenFrame to a copy of the earlier screen. These round
 * trips set one half of the code against the other, so the same mistake in both could pass; the
 * payloads built by hand pin single bytes.
 */
#include "kavrin/spy/spy_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrin::spy {
namespace {

// `piece` must be above 0, or the loop never moves on. The reader is drained after every Feed,
// since one piece may finish several frames or none.
std::vector<Frame> ReadAll(const std::string& bytes, size_t piece) {
  FrameReader reader;
  std::vector<Frame> frames;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    reader.Feed(std::string_view(bytes).substr(at, piece));
    while (std::optional<Frame> frame = reader.Next()) frames.push_back(*frame);
  }
  EXPECT_EQ(reader.Pending(), 0u);
  return frames;
}

TEST(SpyFrames, ComeOutWholeWhateverPiecesTheStreamArrivesIn) {
  const std::vector<Frame> sent = {
      {kKeysFrame, "\x1b[21~"},
      {kNoteFrame, ""},
      {kInfoFrame, std::string(300, '\xff')},
      {kScreenFrame, std::string(kMaxPayload, 'x')},
      {kEndFrame, "the session ended"},
  };
  std::string bytes;
  for (const Frame& frame : sent) AppendFrame(bytes, frame.type, frame.payload);
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}, bytes.size()}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(ReadAll(bytes, piece), sent);
  }
}

TEST(SpyFrames, APayloadBeyondTheLengthFieldIsCutThere) {
  // If the ten surplus bytes were written after all, the reader would take an 'n' for the start of
  // the next frame, and the second one would not come out as sent.
  std::string bytes = EncodeFrame(kNoteFrame, std::string(kMaxPayload + 10, 'n')) +
                      EncodeFrame(kEndFrame, "bye");
  std::vector<Frame> frames = ReadAll(bytes, bytes.size());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].payload.size(), kMaxPayload);
  EXPECT_EQ(frames[1], (Frame{kEndFrame, "bye"}));
}

TEST(SpyInfoFrame, CarriesTheListingAndRefusesWhatIsNotOne) {
  SpyInfo info{7, "Nestora 1.1", "J\x94rg M\x81ller", 42, 3725, 31337};
  EXPECT_EQ(DecodeInfo(EncodeInfo(info)), info);

  std::string good = EncodeInfo(info);
  std::string otherVersion = good;
  otherVersion[1] = '2';
  // The last payload keeps its length and swaps one byte, so it is the content, not a missing
  // field, that has to be refused.
  struct Case {
    const char* name;
    std::string payload;
  } bad[] = {
      {"empty", ""},
      {"another protocol version", otherVersion},
      {"a field cut short", good.substr(0, good.size() - 2)},
      {"fields missing", good.substr(0, 4)},
      {"a number that is not one", EncodeInfo({1, "p", "c", 1, 1, 1}).replace(3, 1, "x")},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DecodeInfo(c.payload));
  }
}

// A screen with a pattern in every cell, so any cell put in the wrong place shows.
ScreenCells Patterned() {
  ScreenCells cells;
  for (size_t i = 0; i < cells.cells.size(); ++i) {
    // The two periods share no factor, so a pair repeats only after 251 * 127 = 31877 cells, far
    // more than the screen's 2000. Cell 251 has character 0 again, but attribute 124 where cell 0
    // has 0.
    cells.cells[i] = {static_cast<uint8_t>(i % 251), static_cast<uint8_t>(i % 127)};
  }
  cells.cursorRow = 12;
  cells.cursorCol = 40;
  return cells;
}

TEST(SpyScreenFrames, BringTheSpyToTheDoorsScreen) {
  const ScreenCells before = Patterned();
  struct Case {
    const char* name;
    void (*change)(ScreenCells&);
    char type;  // 0: nothing to send
  } cases[] = {
      {"nothing changed", [](ScreenCells&) {}, 0},
      {"one cell",
       [](ScreenCells& s) {
         s.At(3, 5) = {'A', 0x1F};
       },
       kUpdateFrame},
      {"the first and last cells",
       [](ScreenCells& s) {
         s.At(1, 1) = {'a', 7};
         s.At(25, 80) = {'z', 7};
       },
       kUpdateFrame},
      {"cells with one unchanged between",
       [](ScreenCells& s) {
         // Row 10 column 80 and row 11 column 1 follow each other in reading order, yet may not
         // share a run, as a run past column 80 is refused.
         s.At(10, 78) = {'x', 7};
         s.At(10, 80) = {'y', 7};
         s.At(11, 1) = {'w', 7};
       },
       kUpdateFrame},
      {"only the cursor",
       [](ScreenCells& s) {
         s.cursorRow = 25;
         s.cursorCol = 80;
         s.cursorVisible = false;
       },
       kUpdateFrame},
      {"every row",
       [](ScreenCells& s) {
         for (int row = 1; row <= 25; ++row) s.At(row, row) = {'#', 0x4E};
       },
       kUpdateFrame},
      {"the whole screen",
       [](ScreenCells& s) {
         // Adding 1 changes every character, even where the attribute was 0x70 already, so no cell
         // stays as it was.
         for (platform::Cell& cell : s.cells) cell = {static_cast<uint8_t>(cell.ch + 1), 0x70};
       },
       kScreenFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenCells now = before;
    c.change(now);
    std::optional<Frame> frame = ScreenFrame(&before, now, 0);
    ASSERT_EQ(frame.has_value(), c.type != 0);
    if (!frame) continue;
    EXPECT_EQ(frame->type, c.type);
    ScreenCells spy = before;
    int bells = 0;
    ASSERT_TRUE(ApplyScreenFrame(*frame, spy, bells));
    EXPECT_EQ(spy, now);
    EXPECT_EQ(bells, 0);
  }
}

TEST(SpyScreenFrames, TheFirstIsTheWholeScreenAndBellsAloneAreSent) {
  const ScreenCells now = Patterned();
  std::optional<Frame> first = ScreenFrame(nullptr, now, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, kScreenFrame);
  ScreenCells spy;
  int bells = 0;
  ASSERT_TRUE(ApplyScreenFrame(*first, spy, bells));
  EXPECT_EQ(spy, now);

  // The same screen on both sides leaves the bells as the only reason for a frame.
  std::optional<Frame> ring = ScreenFrame(&now, now, 2);
  ASSERT_TRUE(ring);
  ASSERT_TRUE(ApplyScreenFrame(*ring, spy, bells));
  EXPECT_EQ(bells, 2);
  EXPECT_EQ(spy, now);
}

TEST(SpyScreenFrames, AMalformedFrameIsRefused) {
  // Row 12, column 40, cursor shown: a valid start, so an update built on it can be refused only
  // for its runs.
  const std::string cursor = {12, 40, 1, 0};
  auto update = [&](const std::string& runs) { return Frame{kUpdateFrame, cursor + runs}; };
  // A run is row, column, count, then two bytes a cell: a count of 2 needs four bytes, and from
  // column 80 it would reach 81. The braces make strings of exactly the listed bytes, zeros
  // included.
  struct Case {
    const char* name;
    Frame frame;
  } cases[] = {
      {"a whole screen one cell short", {kScreenFrame, cursor + std::string(3998, 'x')}},
      {"a whole screen one byte long", {kScreenFrame, cursor + std::string(4001, 'x')}},
      {"no cursor", {kUpdateFrame, "\x0c\x28"}},
      {"cursor in row 26", {kUpdateFrame, std::string{26, 1, 1, 0}}},
      {"cursor in column 0", {kUpdateFrame, std::string{1, 0, 1, 0}}},
      {"cursor shown neither 0 nor 1", {kUpdateFrame, std::string{1, 1, 2, 0}}},
      {"a run in row 0", update(std::string{0, 1, 1, 'a', 7})},
      {"a run in column 0", update(std::string{1, 0, 1, 'a', 7})},
      {"a run past column 80", update(std::string{1, 80, 2, 'a', 7, 'b', 7})},
      {"a run of no cells", update(std::string{1, 1, 0})},
      {"a run cut short", update(std::string{1, 1, 2, 'a', 7, 'b'})},
      {"a run header cut short", update(std::string{1, 1})},
      {"a frame that is not a screen", {kNoteFrame, cursor}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenCells cells;
    int bells = 0;
    EXPECT_FALSE(ApplyScreenFrame(c.frame, cells, bells));
  }
}

}  // namespace
}  // namespace kavrin::spy
