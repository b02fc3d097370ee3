#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  testing_fakes::ScratchDir scratch_{"file_test_"};
  fs::path dir_ = scratch_.path();
};

TEST_F(FileTest, MissingFileIsErrorFiftyThreeWithLocation) {
  try {
    File::Open(Path("none.sys"), OpenMode::kRead, 30);
    FAIL() << "opened a missing file";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), 53);
    EXPECT_EQ(e.location(), 30);
  }
  EXPECT_FALSE(CanRead(Path("none.sys")));
  EXPECT_FALSE(fs::exists(dir_ / "none.sys"));
}

TEST_F(FileTest, ReplaceFileKeepsPermissionsAndRemovesWorkFile) {
  std::ofstream(Path("door.sys")) << "old";
  fs::permissions(Path("door.sys"), fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read);
  ReplaceFile(Path("door.sys"), Path("door.tmp"), "new contents");
  EXPECT_EQ(ReadWholeFile(Path("door.sys")), "new contents");
  EXPECT_EQ(fs::status(Path("door.sys")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(Path("door.tmp")));
}

TEST_F(FileTest, FailedReplaceLeavesTheOldFileWhole) {
  // The target is a non-empty directory: the rename fails after the work file is written.
  fs::create_directories(dir_ / "box" / "inside");
  EXPECT_THROW(ReplaceFile(Path("box"), Path("work.dat"), "data"), RunTimeError);
  EXPECT_TRUE(fs::is_directory(dir_ / "box" / "inside"));
  EXPECT_FALSE(fs::exists(Path("work.dat")));
}

TEST_F(FileTest, AppendCreatesAndAddsAtTheEnd) {
  {
    File f = File::Open(Path("log.txt"), OpenMode::kAppend);
    f.WriteAll("one\r\n");
  }
  {
    File f = File::Open(Path("log.txt"), OpenMode::kAppend);
    f.WriteAll("two\r\n");
    f.Close();
  }
  EXPECT_EQ(ReadWholeFile(Path("log.txt")), "one\r\ntwo\r\n");
}

TEST_F(FileTest, RecordsReadAndWrittenInPlace) {
  std::ofstream(Path("users")) << std::string(630, 'a');
  File f = File::Open(Path("users"), OpenMode::kReadWrite);
  f.WriteAllAt("BB", 315);
  char buf[4] = {};
  EXPECT_EQ(f.ReadAt(buf, 3, 314), 3u);
  EXPECT_EQ(std::string(buf, 3), "aBB");
  EXPECT_EQ(f.ReadAt(buf, 4, 628), 2u);  // only what the file holds
  EXPECT_EQ(f.Size(), 630);
}

}  // namespace
}  // namespace platform
