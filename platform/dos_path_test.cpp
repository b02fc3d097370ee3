#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/file.h"
#include "testing/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The members are initialised in the order they are declared: root_ needs scratch_, and env_ needs
// root_, so they must not be reordered.
class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "report.zip" can be found by the small-letter step, but "Sub" and "Door.Sys" have mixed
    // case, so other spellings of them need a directory listing.
    fs::create_directories(root_ / "files" / "Sub");
    std::ofstream(root_ / "files" / "report.zip") << "x";
    std::ofstream(root_ / "files" / "Sub" / "Door.Sys") << "x";
  }
  std::string Resolve(std::string_view dosPath) const { return ResolveDosPath(dosPath, env_); }

  testing_fakes::ScratchDir scratch_{"dos_path_"};
  fs::path root_ = scratch_.path();
  Environment env_ = MapEnvironment({{"KAVRIN_DRIVE_C", root_.string()}, {"KAVRIN_DRIVE_E", ""}});
};

TEST_F(DosPathTest, ResolvesDrivesSeparatorsAndCase) {
  struct Case {
    const char* dos;
    fs::path expected;
  };
  // "NEW.DAT" and everything from "NOPE" on match nothing and keep their spelling. The doubled
  // separator yields no empty component, and "C:FILES" without a separator still starts at the
  // drive's directory.
  const Case cases[] = {
      {"C:\\FILES\\REPORT.ZIP", root_ / "files" / "report.zip"},
      {"c:/files/report.zip", root_ / "files" / "report.zip"},
      {"C:\\FILES\\SUB\\DOOR.SYS", root_ / "files" / "Sub" / "Door.Sys"},
      {"C:FILES\\Report.Zip", root_ / "files" / "report.zip"},
      {"C:\\FILES\\NEW.DAT", root_ / "files" / "NEW.DAT"},
      {"C:\\NOPE\\DEEPER\\X.DAT", root_ / "NOPE" / "DEEPER" / "X.DAT"},
      {"C:\\FILES\\\\REPORT.ZIP", root_ / "files" / "report.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(Resolve(c.dos), c.expected.string());
  }
}

TEST_F(DosPathTest, NativePathsWorkEvenUpperCased) {
  // The whole path is upper-cased, so the directories above the scratch files have to be found
  // case-blind too.
  std::string upper = UpperCase((root_ / "files" / "report.zip").string());
  // The temporary root itself has lower-case letters; only the components below are folded.
  EXPECT_EQ(Resolve(upper), (root_ / "files" / "report.zip").string());
}

TEST_F(DosPathTest, RelativeNamesResolveInTheCurrentDirectory) {
  fs::path old = fs::current_path();
  // The current directory belongs to the whole process, so it is put back at the end. EXPECT_EQ
  // carries on after a mismatch and still reaches that line.
  fs::current_path(root_ / "files");
  EXPECT_EQ(Resolve("REPORT.ZIP"), "report.zip");
  EXPECT_EQ(Resolve("temp.dat"), "temp.dat");
  EXPECT_EQ(Resolve("sub\\door.sys"), "Sub/Door.Sys");
  fs::current_path(old);
}

TEST_F(DosPathTest, ExactThenSmallLettersThenFirstInByteOrder) {
  // "Files" sorts before "files": only the small-letter step picks the second.
  fs::create_directories(root_ / "Files");
  // No file is called "MIXED.DAT" or "mixed.dat" here, so that name has to go on to the listing,
  // while "zUNO.DAT" stops at the small-letter step.
  std::ofstream(root_ / "files" / "ZUNO.DAT") << "a";
  std::ofstream(root_ / "files" / "zuno.dat") << "b";
  std::ofstream(root_ / "files" / "Zuno.dat") << "c";
  std::ofstream(root_ / "files" / "Mixed.Dat") << "d";
  std::ofstream(root_ / "files" / "MIXED.dat") << "e";
  struct Case {
    const char* dos;
    fs::path expected;
  };
  // clang-format off
  const Case cases[] = {
      {"C:\\files\\zuno.dat", root_ / "files" / "zuno.dat"},  // exact
      {"C:\\files\\ZUNO.DAT", root_ / "files" / "ZUNO.DAT"},  // exact
      {"C:\\FILES\\zUNO.DAT", root_ / "files" / "zuno.dat"},  // small letters, twice
      {"C:\\Files\\MIXED.DAT", root_ / "Files" / "MIXED.DAT"},  // nothing below "Files"
      {"C:\\FILES\\MIXED.DAT", root_ / "files" / "MIXED.dat"},  // byte order: 'I' < 'i'
      // The listing of "files" made for the first SUB serves the second.
      {"C:\\FILES\\SUB\\..\\SUB\\DOOR.SYS", root_ / "files" / "Sub" / ".." / "Sub" / "Door.Sys"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(Resolve(c.dos), c.expected.string());
  }
}

// The system sees a name only up to a NUL byte; such a name must not stand for the file that
// its first part names, neither found by the resolver nor opened or removed through its path.
TEST_F(DosPathTest, ANameHoldingANulIsNeverFound) {
  using namespace std::string_literals;
  for (const std::string& dos :
       {"C:\\FILES\\REPORT.ZIP\0.TXT"s, "C:\\files\\report.zip\0"s, "C:\\FILES\0\\REPORT.ZIP"s}) {
    SCOPED_TRACE(dos);
    const std::string path = Resolve(dos);
    EXPECT_NE(path.find('\0'), std::string::npos) << "the name is kept as given";
    EXPECT_FALSE(CanRead(path));
    EXPECT_FALSE(RemoveFile(path));
    EXPECT_TRUE(fs::exists(root_ / "files" / "report.zip"));
  }
}

TEST_F(DosPathTest, UnmappedOrEmptyDriveIsTheRoot) {
  // D has no variable and E has an empty one; both fall back to "/". "TMP" then becomes "tmp" by
  // the small-letter step, which relies on /tmp existing.
  EXPECT_EQ(Resolve("D:\\TMP"), "/tmp");
  EXPECT_EQ(Resolve("E:\\TMP"), "/tmp");
}

TEST(CaseFoldTest, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("John Doe \x84"), "JOHN DOE \x84");
  EXPECT_TRUE(EqualsCaseBlind("john doe", "JOHN DOE"));
  EXPECT_FALSE(EqualsCaseBlind("\x84", "\x8E"));  // a-umlaut and A-umlaut stay apart
  // Texts of different length are unequal at once; trailing spaces are not ignored.
  EXPECT_FALSE(EqualsCaseBlind("JOHN", "JOHN "));
}

}  // namespace
}  // namespace platform
