/*
 * Runs the file layer against real files in a scratch directory, with a new fixture object for
 * each test. Opening is tried both ways: through the calls that throw and through the Try forms,
 * which return the same failure as a value. The replacement tests prepare what stands at the
 * target and at the work file's name, call ReplaceFile, then look at contents, links and leftovers
 * on disk. The append and in-place tests use File directly.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "testing/non_regular_files.h"
#include "testing/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // Must stay above dir_: members are initialised in the order they are declared, and dir_ takes
  // its value from scratch_.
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
  // The same failure as a value, for a caller that expects it.
  FileResult<> opened = File::TryOpen(Path("none.sys"), OpenMode::kRead, 30);
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(opened.error().notRegular);
  EXPECT_EQ(opened.error().failure.number(), 53);
  EXPECT_EQ(opened.error().failure.location(), 30);
  EXPECT_FALSE(CanRead(Path("none.sys")));
  EXPECT_FALSE(fs::exists(dir_ / "none.sys"));
}

TEST_F(FileTest, NonRegularFilesFailAtOnceLikeMissingOnes) {
  for (const testing_fakes::NonRegularFile& f :
       testing_fakes::MakeNonRegularFiles(dir_, "DOOR.SYS")) {
    SCOPED_TRACE(f.what);
    testing_fakes::OneSecondAtMost deadline;
    // The modes can reach the same error by different ways: a directory opens for reading and is
    // then turned down by CheckRegular, while opening it for writing fails with EISDIR and TryOpen
    // asks stat what it is.
    for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite}) {
      try {
        File::Open(f.path, mode, 30);
        ADD_FAILURE() << "opened " << f.path;
      } catch (const NotARegularFile& e) {
        EXPECT_EQ(e.number(), kFileNotFound);
        EXPECT_EQ(e.location(), 30);
        EXPECT_NE(std::string(e.what()).find(f.path + ": " + f.what), std::string::npos)
            << e.what();
      }
    }
    EXPECT_THROW(ReadWholeFile(f.path), NotARegularFile);
    FileResult<std::string> read = TryReadWholeFile(f.path, 30);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().notRegular);
    EXPECT_EQ(read.error().failure.location(), 30);
    EXPECT_FALSE(CanRead(f.path));
  }
}

TEST_F(FileTest, ParsedFilesStopAtOneMebibyte) {
  std::ofstream(Path("full.cfg"), std::ios::binary) << std::string(kMaxParsedFileBytes, 'x');
  // The limit itself still passes: 1048576 bytes are read into room for 1048577, and the spare
  // byte lets the next read return 0 and end the loop.
  EXPECT_EQ(ReadWholeFile(Path("full.cfg")).size(), kMaxParsedFileBytes);
  std::ofstream(Path("over.cfg"), std::ios::binary) << std::string(kMaxParsedFileBytes + 1, 'x');
  EXPECT_THROW(ReadWholeFile(Path("over.cfg")), NotARegularFile);
  FileResult<std::string> over = TryReadWholeFile(Path("over.cfg"));
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(over.error().notRegular);
}

TEST_F(FileTest, ReadToEndTakesWhatTheFileGrewByAfterItsSizeWasTaken) {
  for (size_t grown : {size_t{0}, size_t{1}, size_t{5000}, size_t{300000}}) {
    SCOPED_TRACE(grown);
    std::ofstream(Path("grows.log"), std::ios::binary) << "first";
    File file = File::Open(Path("grows.log"), OpenMode::kRead);
    std::ofstream(Path("grows.log"), std::ios::binary | std::ios::app) << std::string(grown, 'g');
    EXPECT_EQ(ReadToEnd(file), "first" + std::string(grown, 'g'));
  }
}

TEST_F(FileTest, ReplaceFileKeepsPermissionsAndNeverWritesThroughTheWorkName) {
  // Mode 0640 differs from the 0600 the work file is created with when it replaces something, so
  // the match below depends on WorkFile's fchmod.
  const fs::perms kMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  struct Case {
    const char* name;
    std::function<void()> plant;  // what lies at the work file's name beforehand
  } cases[] = {
      {"nothing there", [] {}},
      {"a stale work file",
       [&] { std::ofstream(Path("door.sys.new")) << "stale and much longer than the new one"; }},
      {"a link to another file", [&] { fs::create_symlink(Path("victim"), Path("door.sys.new")); }},
      {"a link to nowhere", [&] { fs::create_symlink(Path("absent"), Path("door.sys.new")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(Path("door.sys")) << "old";
    fs::permissions(Path("door.sys"), kMode);
    std::ofstream(Path("victim")) << "victim";
    // create_symlink throws when the name is taken, so each round relies on the one before having
    // renamed door.sys.new away.
    c.plant();
    ReplaceFile(Path("door.sys"), ".new", "new contents");
    EXPECT_EQ(ReadWholeFile(Path("door.sys")), "new contents");
    EXPECT_EQ(fs::symlink_status(Path("door.sys")).type(), fs::file_type::regular);
    EXPECT_EQ(fs::status(Path("door.sys")).permissions(), kMode);
    EXPECT_EQ(ReadWholeFile(Path("victim")), "victim");
    EXPECT_FALSE(fs::exists(Path("absent")));
    // symlink_status looks at the name itself; a plain exists follows links and would report a
    // leftover link to nowhere as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("door.sys.new"))));
  }
}

TEST_F(FileTest, AFileThatIsALinkIsReplacedWhereItLies) {
  fs::create_directory(dir_ / "bbs");
  std::ofstream(dir_ / "bbs" / "DOOR.SYS") << "old";
  fs::create_symlink(dir_ / "bbs" / "DOOR.SYS", Path("door.sys"));
  // RealFile follows the link first, so the work file is made as bbs/DOOR.SYS.new and renamed
  // there; renaming over door.sys itself would replace the link.
  ReplaceFile(Path("door.sys"), ".new", "new contents");
  EXPECT_TRUE(fs::is_symlink(Path("door.sys")));
  EXPECT_EQ(ReadWholeFile((dir_ / "bbs" / "DOOR.SYS").string()), "new contents");
  EXPECT_FALSE(fs::exists(dir_ / "bbs" / "DOOR.SYS.new"));
  EXPECT_FALSE(fs::exists(Path("door.sys.new")));
}

TEST_F(FileTest, FailedReplaceLeavesTheOldFileWhole) {
  // The target is a non-empty directory: the rename fails after the work file is written.
  fs::create_directories(dir_ / "box" / "inside");
  // Commit throws with pending_ still true, so WorkFile's destructor removes box.work.
  EXPECT_THROW(ReplaceFile(Path("box"), ".work", "data"), RunTimeError);
  EXPECT_TRUE(fs::is_directory(dir_ / "box" / "inside"));
  EXPECT_FALSE(fs::exists(Path("box.work")));
  // The work file's name is a directory: it cannot be removed, nothing is written.
  std::ofstream(Path("door.sys")) << "old";
  fs::create_directories(dir_ / "door.sys.work" / "inside");
  // unlink fails with something other than ENOENT, so the WorkFile constructor throws before the
  // target is touched.
  EXPECT_THROW(ReplaceFile(Path("door.sys"), ".work", "data"), RunTimeError);
  EXPECT_EQ(ReadWholeFile(Path("door.sys")), "old");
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
  // The write covered bytes 315 and 316, so three bytes from 314 are one old byte and both new
  // ones.
  EXPECT_EQ(f.ReadAt(buf, 3, 314), 3u);
  EXPECT_EQ(std::string(buf, 3), "aBB");
  // Bytes 628 and 629 are the last of 630; ReadAt then meets the end and returns the short count
  // instead of throwing.
  EXPECT_EQ(f.ReadAt(buf, 4, 628), 2u);  // only what the file holds
  EXPECT_EQ(f.Size(), 630);
}

}  // namespace
}  // namespace platform
