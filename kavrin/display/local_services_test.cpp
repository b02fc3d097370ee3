/*
 * Checks the local services against a fake clock, a real temporary directory and in-memory
 * screens. Most tests run a table of cases, with SCOPED_TRACE naming the failing one. The drawing
 * tests compare screen cells with the bits BigTextGlyph returns, so they prove placement and
 * clipping, while a separate test looks at the glyph table itself. Only the file tests share a
 * fixture, which builds its directory anew for each test.
 */
#include "kavrin/display/local_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "testing/fake_clock.h"

namespace kavrin {
namespace {

using platform::Cell;
using platform::Screen;

TEST(WaitSeconds, WaitsEighteenTicksPerSecondOnTheClock) {
  struct {
    int seconds;
    size_t sleeps;
  } cases[] = {{0, 0}, {-3, 0}, {1, 1}, {5, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    testing_fakes::FakeClock clock;
    WaitSeconds(clock, c.seconds);
    ASSERT_EQ(clock.sleeps.size(), c.sleeps);
    for (auto sleep : clock.sleeps) EXPECT_EQ(sleep, std::chrono::milliseconds(989));
  }
  // Five units are 90 ticks, about 4.9 seconds.
  testing_fakes::FakeClock clock;
  WaitSeconds(clock, 5);
  // 5 x 989 ms is 4945 ms, so the clock stands at second 4 and millisecond 945.
  EXPECT_EQ(clock.Now().second, 4);
  EXPECT_GE(clock.Now().millisecond, 900);
}

class FileExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // directory.
    dir_ = std::filesystem::temp_directory_path() / ("file_exists_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "Sub Dir");
    std::ofstream(dir_ / "Sub Dir" / "Nesto1.dat") << "title";
    std::ofstream(dir_ / "locked.dat") << "x";
    std::filesystem::permissions(dir_ / "locked.dat", std::filesystem::perms::none);
  }
  void TearDown() override {
    std::filesystem::permissions(dir_ / "locked.dat", std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(FileExistsTest, IsMinusOneOnlyForAReadableFile) {
  const std::string base = dir_.string();
  const std::string longName = base + "/" + std::string(120, 'n') + ".dat";
  // Drive X: stands for the fixture's directory, so the X: case below must reach the same
  // Nesto1.dat as the native paths.
  const platform::Environment env = platform::MapEnvironment({{"KAVRIN_DRIVE_X", base}});
  std::ofstream(longName) << "a name past the DOS limit of 79 characters";
  // clang-format off
  struct {
    std::string name;
    bool expected;
  } cases[] = {
      {base + "/Sub Dir/Nesto1.dat", true},
      {base + "/SUB DIR/NESTO1.DAT", true},  // case-blind through the resolver
      {base + "\\sub dir\\nesto1.dat", true},
      {"X:\\SUB DIR\\NESTO1.DAT", true},  // a drive as the environment maps it
      {longName, true},
      {"", false},
      {base + "/missing.dat", false},
      {base + "/Sub Dir", false},               // a directory is not a file
      {std::string(1, '\0') + base, false},    // the name ends at NUL
      {base + "/nodir/x.dat", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileExists(c.name, env), c.expected);
  }
  // Root may read a file whatever its permission bits, so the locked file proves something only
  // for other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(FileExists(base + "/locked.dat", env));
  }
}

// The cells of rows top..top+7 from column `left`, '#' where the fill was drawn.
std::string Picture(const Screen& screen, int top, int left, int width, uint8_t fill) {
  std::string out;
  for (int row = top; row < top + 8; ++row) {
    // One character per cell and a line break per row, so a failed comparison prints the letter's
    // shape.
    for (int col = left; col < left + width; ++col)
      out += screen.At(row, col).ch == fill ? '#' : '.';
    out += '\n';
  }
  return out;
}

TEST(BigText, ErrorBannerTakesRowsEightToFifteenAndColumnsTwentyToSixtySeven) {
  Screen screen;
  screen.Put(8, 21, 'k', 0x07);  // an unset pixel of "E" leaves the cell as it was
  BigText(screen, "ERROR!", "#", 8, 20, MakeAttr(31, 4));
  int drawn = 0;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int col = 1; col <= platform::kScreenCols; ++col) {
      Cell cell = screen.At(row, col);
      // The whole screen is searched, so a stray pixel outside the banner is found too. Six
      // letters of 8 columns from 20 end at 67, and 8 rows from 8 end at 15.
      if (cell.ch != '#') continue;
      ++drawn;
      EXPECT_EQ(cell.attr, 207);
      EXPECT_TRUE(row >= 8 && row <= 15 && col >= 20 && col <= 67) << row << "," << col;
    }
  }
  // Blank glyphs would pass the checks before and after this one, so a minimum of drawn cells is
  // demanded.
  EXPECT_GT(drawn, 100);
  // Each letter is its glyph, pixel for pixel.
  for (int k = 0; k < 6; ++k) {
    const uint8_t* glyph = BigTextGlyph(static_cast<uint8_t>("ERROR!"[k]));
    for (int g = 0; g < 8; ++g) {
      for (int bit = 0; bit < 8; ++bit) {
        bool set = glyph[g] & (0x80 >> bit);
        EXPECT_EQ(screen.At(8 + g, 20 + 8 * k + bit).ch == '#', set);
      }
    }
  }
}

TEST(BigText, EmptyFillDrawsFullBlocksAndEmptyTextNothing) {
  Screen screen;
  BigText(screen, "I", "", 1, 1, 0x0E);
  EXPECT_EQ(Picture(screen, 1, 1, 8, 219),
            ".####...\n..##....\n..##....\n..##....\n..##....\n..##....\n.####...\n........\n");
  Screen blank;
  // Clears the change marks first, so that a mark seen afterwards can come only from BigText.
  blank.ClearChanges();
  BigText(blank, "", "#", 1, 1, 0x0E);
  EXPECT_FALSE(blank.AnyChanged());
}

TEST(BigText, ClippedAtEveryEdge) {
  // clang-format off
  struct {
    const char* name;
    int row, column;
  } cases[] = {
      {"past the right edge", 5, 75},  {"past the bottom", 22, 10}, {"above the top", -3, 10},
      {"left of the screen", 5, -4},    {"far outside", 1000, 1000},  {"far before", -1000, -1000},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    // Fifteen letters take 120 columns: from column -4 they run across both side edges, from -1000
    // they end at -881 and nothing shows.
    BigText(screen, "WWWWWWWWWWWWWWW", "", c.row, c.column, 0x0F);  // wider than the screen
    // What is drawn is exactly the part of the letters inside the screen.
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      for (int col = 1; col <= platform::kScreenCols; ++col) {
        // `g` and `x` are the cell's offsets within the drawn text. With the text at column -4,
        // screen column 1 has x = 5, the sixth pixel of the first letter. As all letters are W, x
        // % 8 picks the bit whichever letter it falls in.
        int g = row - c.row, x = col - c.column;
        bool set = g >= 0 && g < 8 && x >= 0 && x < 15 * 8 &&
                   (BigTextGlyph('W')[g] & (0x80 >> (x % 8)));
        // Compares both ways, so a missing pixel fails as well as an extra one. The assertion
        // stops at the first wrong cell instead of reporting up to 2000.
        ASSERT_EQ(screen.At(row, col).ch == 219, set) << row << "," << col;
      }
    }
  }
}

TEST(BigText, GlyphTableHasADistinctPictureForEveryPrintableCode) {
  std::set<std::string> seen;
  // The space, code 32, is left out because its glyph is blank; it is checked after the loop.
  for (int code = 33; code < 127; ++code) {
    const uint8_t* glyph = BigTextGlyph(static_cast<uint8_t>(code));
    // Built from a pointer range, so zero rows stay in the key instead of ending it.
    std::string key(glyph, glyph + 8);
    EXPECT_NE(key, std::string(8, '\0')) << "code " << code;
    EXPECT_TRUE(seen.insert(key).second) << "code " << code << " looks like another";
  }
  EXPECT_EQ(std::string(BigTextGlyph(' '), BigTextGlyph(' ') + 8), std::string(8, '\0'));
  EXPECT_EQ(std::string(BigTextGlyph(200), BigTextGlyph(200) + 8), std::string(8, '\0'));
}

TEST(LocalBackspace, MovesBackAcrossRowsAndStopsAtTheTop) {
  struct {
    int row, col;
    // From (5, 1) the row drops and the column becomes 80; (1, 1) has nowhere to go, yet its cell
    // is still blanked.
    int expectRow, expectCol;
  } cases[] = {{5, 1, 4, 80}, {1, 1, 1, 1}, {10, 40, 10, 39}, {23, 80, 23, 79}, {2, 1, 1, 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    Screen screen;
    // A visible character in an unusual colour on the target cell shows that it was blanked and
    // that its attribute survived.
    screen.Put(c.expectRow, c.expectCol, 'x', 0x1A);
    screen.SetCursor(c.row, c.col);
    ScreenPosition at = LocalBackspace(screen);
    EXPECT_EQ(at.row, c.expectRow);
    EXPECT_EQ(at.column, c.expectCol);
    EXPECT_EQ(screen.At(c.expectRow, c.expectCol), (Cell{' ', 0x1A}));  // colour kept
    EXPECT_EQ(screen.CursorRow(), c.expectRow);
    EXPECT_EQ(screen.CursorCol(), c.expectCol);
  }
}

TEST(LocalBackspace, NeverScrollsTheWindow) {
  Screen screen;  // text window rows 1-23
  screen.Put(1, 1, 'T', 0x07);
  // Stepping back from here lands on the window's last cell, where teletype output could scroll.
  // The T in row 1 would then be gone.
  screen.SetCursor(24, 1);  // below the window, on the status line
  ScreenPosition at = LocalBackspace(screen);
  EXPECT_EQ(at.row, 23);
  EXPECT_EQ(at.column, 80);
  EXPECT_EQ(screen.At(1, 1).ch, 'T');
}

TEST(Attributes, MakeAndSplit) {
  struct {
    // 23 on 1 is 128 + 16 + 7 = 151. The backgrounds stay within 0-7, the range SplitAttr can give
    // back.
    int foreground, background, attribute;
  } cases[] = {{31, 4, 207}, {15, 0, 15}, {0, 7, 112}, {16, 7, 240}, {14, 4, 78}, {23, 1, 151}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(MakeAttr(c.foreground, c.background), c.attribute);
    ColourPair pair = SplitAttr(c.attribute);
    EXPECT_EQ(pair.foreground, c.foreground);
    EXPECT_EQ(pair.background, c.background);
  }
}

TEST(ScrSave, CopiesTheScreenWhateverThePage) {
  Screen screen;
  screen.Put(12, 40, 0xB2, 0xCF);
  platform::ScreenImage image{};
  // Page 3 and fast 0 both differ from the defaults and must change nothing.
  ScrSave(screen, image, 3, 0);
  // Row 12, column 40 is cell 11 x 80 + 39 = 919, with attribute CF in the high byte and character
  // B2 in the low one.
  EXPECT_EQ(image[11 * 80 + 39], 0xCFB2);
  EXPECT_EQ(image[0], 0x0720);
}

TEST(DosVersion, PassesTheStartUpCheck) {
  SystemVersion v = DosVersion();
  EXPECT_GE(v.major, 3);
  EXPECT_GE(v.minor, 0);
}

}  // namespace
}  // namespace kavrin
