/*
 * Checks the box file from both ends: the exact bytes of a record line of either form, and what
 * searches, appends, listings and removals do to a real file on disk. Tests on lines alone run as
 * plain tests, while those that need a disk share a fixture with a scratch directory and a box
 * path in it. Most tests walk a table of cases: write the box file afresh, call one operation,
 * then compare the result and the bytes left behind. Some fork children, to cap memory for one
 * process alone or to run appends and removals at the same time.
 */
#include "boxfile/box_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "testing/non_regular_files.h"
#include "testing/scratch_dir.h"

namespace boxfile {
namespace {

namespace fs = std::filesystem;

// Being a char array, it appends to a std::string with +, but two of them cannot be added to each
// other. Expressions that begin with a line end therefore wrap the first one in std::string.
constexpr char kCrLf[] = "\r\n";

// The worked example: REPORT.ZIP in C:\FILES for JOHN DOE, MONTHLY FIGURES, to be deleted.
const BoxRecord kExample{"D", "JOHN DOE", "C:\\FILES", "REPORT.ZIP", "MONTHLY FIGURES"};
// The layout by count: 1 flag, 8 name characters and 11 blanks, 8 directory characters and 12
// blanks, 10 file name characters and 3 blanks, so the description starts in column 54. Each
// doubled backslash in the source is one byte of the line.
const std::string kExampleLine =
    "DJOHN DOE           C:\\FILES            REPORT.ZIP   MONTHLY FIGURES";

// The whole-name record of the examples: a Linux name and path that fit no fixed column.
const std::string kLongUser = "Johnathan Q. Doe-Smithers";  // 25 characters
// The directory part has 30 characters against a column of 20, and the file name 22 against 13.
const std::string kLongPath = "/srv/bbs/files/private/johndoe/annual-report-2026.pdf";
// The flag and 19 blanks fill columns 1-20, which puts the first TAB in column 21. The description
// holds a TAB of its own and ends in a blank, so a reader that split at every TAB or trimmed the
// line would not give it back. The user and path constants must stay above this one, since
// constants of one source file are initialized in the order they are written.
const std::string kLongLine = "D" + std::string(19, ' ') + "\t" + kLongUser + "\t" + kLongPath +
                              "\tFigures\tof 2026 ";

// Directory and file name are fixed, so two such lines differ only by flag, name and text. The
// name passes through ToLine and is cut to 19 characters, which some cases below depend on.
std::string Record(const std::string& flag, const std::string& name, const std::string& text) {
  return BoxRecord{flag, name, "C:\\FILES", "A.ZIP", text}.ToLine();
}

// Gives each test its own scratch directory. The box file does not exist until the test writes or
// appends to it, so a test that does neither sees a missing box file.
class BoxFileTest : public ::testing::Test {
 protected:
  void SetUp() override { box_ = (dir_ / "zuno.dat").string(); }

  // The temporary stream truncates the old file and is closed at the end of the statement, so the
  // bytes are in the file before the next call opens it. Binary mode keeps CR LF and lone LF as
  // given.
  void Write(const std::string& bytes) { std::ofstream(box_, std::ios::binary) << bytes; }
  // The whole box file, however big (a box file has no size limit).
  std::string Read() const {
    std::ifstream in(box_, std::ios::binary);
    // Stream buffer iterators take every byte, blanks and line ends included, which formatted
    // reading with >> would skip.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The check follows links, so a link to nowhere counts as no file. The test that plants links
  // looks at the link itself instead.
  bool WorkFileLeft() const { return fs::exists(dir_ / "temp.dat"); }

  // Must be declared before dir_, whose initializer reads its path: members are initialized in the
  // order of declaration.
  testing_fakes::ScratchDir scratch_{"box_file_test_"};
  fs::path dir_ = scratch_.path();
  std::string box_;
};

TEST(BoxRecordTest, WorkedExampleIsTheExactLine) {
  EXPECT_EQ(kExample.ToLine(), kExampleLine);
  // 1 + 19 + 20 + 13 = 53 columns before the description, and 15 characters of it.
  EXPECT_EQ(kExampleLine.size(), 68u);
  BoxRecord back = BoxRecord::FromLine(kExampleLine);
  EXPECT_EQ(back.deleteFlag, "D");
  // Reading a fixed line keeps the padding: 8 characters and 11 blanks make 19. Trimming happens
  // later, in the match and in ReadBoxLine, so FromLine followed by ToLine can give the same line
  // back.
  EXPECT_EQ(back.userName, "JOHN DOE           ");
  EXPECT_EQ(back.directory, "C:\\FILES            ");
  EXPECT_EQ(back.fileName, "REPORT.ZIP   ");
  EXPECT_EQ(back.description, "MONTHLY FIGURES");
  EXPECT_TRUE(DeletesFileAfterPickup(back));
}

TEST(BoxRecordTest, FieldsAreCutAndShortLinesGiveShortFields) {
  // Each value is longer than its column: 25 for 19, 22 for 20, 15 for 13. The cut keeps the start
  // of the value, and only the description, which has no width, goes in whole.
  BoxRecord longer{"K", std::string(25, 'N'), std::string(22, 'd'), std::string(15, 'f'),
                   std::string(45, 'x')};
  std::string line = longer.ToLine();
  EXPECT_EQ(line, "K" + std::string(19, 'N') + std::string(20, 'd') + std::string(13, 'f') +
                      std::string(45, 'x'));
  // Five characters reach only column 5. The directory would start at column 21, past the end,
  // where a plain substr would throw; the fields there must come back empty instead.
  BoxRecord shortLine = BoxRecord::FromLine("DJOHN");
  EXPECT_EQ(shortLine.userName, "JOHN");
  EXPECT_EQ(shortLine.directory, "");
  EXPECT_EQ(shortLine.description, "");
  EXPECT_EQ(BoxRecord::FromLine("").deleteFlag, "");
}

TEST(BoxRecordTest, OnlyAnUpperCaseDDeletesTheFile) {
  // The small "d" is in the list because names are matched with a-z folded and the flag is not. An
  // empty flag, as a blank line gives, keeps the file too.
  for (const char* flag : {"K", "d", "", " ", "X"}) {
    SCOPED_TRACE(flag);
    EXPECT_FALSE(DeletesFileAfterPickup(BoxRecord{flag, "A", "B", "C", ""}));
  }
}

// Checks the comparison on the 19-column name field alone. A 20-letter name is stored as its first
// 19 letters, A to S, so the caller's full 20 letters differ from it and the record waits for
// nobody of that name. The last row shows that an empty caller does equal a blank field here;
// refusing such callers is left to the search.
TEST(BoxRecordTest, MatchingRules) {
  // clang-format off
  struct Case {
    const char* name;
    std::string line;
    std::string caller;
    bool matches;
  } cases[] = {
      {"letters a-z folded on both sides", Record("D", "JOHN DOE", ""), "John Doe", true},
      {"stored name in small letters", Record("D", "john doe", ""), "JOHN DOE", true},
      {"accented letters are not folded", Record("D", "\x8E" "RGER", ""), "\x84rger", false},
      {"19-character name stored whole", Record("D", "ABCDEFGHIJKLMNOPQRS", ""),
       "abcdefghijklmnopqrs", true},
      {"a 20-character caller never matches", Record("D", "ABCDEFGHIJKLMNOPQRST", ""),
       "ABCDEFGHIJKLMNOPQRST", false},
      {"trailing blanks on the caller's side are padding", Record("D", "JOHN DOE", ""),
       "JOHN DOE   ", true},
      {"a name of blanks is an empty name", Record("D", "", ""), "   ", true},
      {"leading blanks count", Record("D", " JOHN DOE", ""), "JOHN DOE", false},
      {"leading blank on the caller's side", Record("D", "JOHN DOE", ""), " JOHN DOE", false},
      {"any flag matches", Record("?", "JOHN DOE", ""), "JOHN DOE", true},
      {"short line with the name", "DJOHN", "JOHN", true},
      {"blank line against a name", "", "JOHN", false},
      {"blank line against an empty name", "", "", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Names the failing row in the report, since the checks inside the loop share one source line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatchesCaller(c.line, c.caller), c.matches);
  }
}

TEST_F(BoxFileTest, FindRules) {
  const std::string john = Record("D", "JOHN DOE", "FIRST");
  const std::string john2 = Record("K", "JOHN DOE", "SECOND");
  const std::string jane = Record("K", "JANE", "HERS");
  struct Case {
    const char* name;
    std::string contents;
    std::string caller;
    int lineNumber;  // 0: nothing waiting
    std::string line;
  } cases[] = {
      {"empty box file", "", "JOHN DOE", 0, ""},
      {"first of two records wins", jane + kCrLf + john + kCrLf + john2 + kCrLf, "john doe", 2,
       john},
      {"blank lines count in the numbering", std::string(kCrLf) + kCrLf + john + kCrLf, "JOHN DOE",
       3, john},
      {"empty name finds nothing, not even a blank name field",
       Record("D", "", "") + kCrLf + std::string(kCrLf), "", 0, ""},
      {"a whole line equal to the name is just another line",
       jane + kCrLf + "john doe  " + kCrLf + john + kCrLf, "JOHN DOE", 3, john},
      {"the caller's trailing blanks are padding", jane + kCrLf + john + kCrLf,
       "JOHN DOE            ", 2, john},
      {"a caller name of blanks finds nothing", Record("D", "", "") + kCrLf, "    ", 0, ""},
      {"last line without CR LF", jane + kCrLf + john, "JOHN DOE", 2, john},
      {"lines ended by LF alone", jane + "\n" + john + "\n", "JOHN DOE", 2, john},
      {"short lines do not match", "DJOH\r\nD\r\n", "JOHN", 0, ""},
      {"no record for the caller", jane + kCrLf + john + kCrLf, "JOE", 0, ""},
      {"a line longer than the read buffer", std::string(70000, 'x') + kCrLf + john + kCrLf,
       "JOHN DOE", 2, john},
      {"a whole-name record found on the whole name",
       jane + kCrLf + Record("K", kLongUser, "CUT") + kCrLf + kLongLine + kCrLf,
       platform::UpperCase(kLongUser) + " ", 3, kLongLine},
      {"a whole-name record before a fixed one for the caller",
       WholeNamesLine({"John Doe", "/f", "", false}).value() + kCrLf + john + kCrLf, "JOHN DOE", 1,
       WholeNamesLine({"John Doe", "/f", "", false}).value()},
      {"a fixed record before a whole-name one for the caller",
       john + kCrLf + WholeNamesLine({"John Doe", "/f", "", false}).value() + kCrLf, "JOHN DOE", 1,
       john},
      {"a whole-name name in small letters with trailing blanks",
       WholeNamesLine({"jim", "/j", "", false}).value() + kCrLf +
           WholeNamesLine({"john doe  ", "/f", "", false}).value() + kCrLf,
       "John Doe", 2, WholeNamesLine({"john doe  ", "/f", "", false}).value()},
      {"a whole-name line with a bad name is no record",
       "K" + std::string(19, ' ') + "\tJOHN DOE\x1b\t/f\t" + kCrLf + john, "JOHN DOE\x1b", 0, ""},
      {"CR LF split by the read buffer (64 KB)",
       std::string(65533 - john.size(), 'z') + kCrLf + john + kCrLf, "JOHN DOE", 2, john},
  };
  // The last row is built to the byte. The first line has 65533 - 58 = 65475 bytes and its CR LF
  // 2, then John's 58 bytes end at offset 65534. His CR is then the last byte of the first 65536
  // and his LF the first byte of the next block, so a reader that treats each block on its own
  // would leave the CR in the line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.contents);
    auto found = FindBoxRecord(box_, c.caller);
    if (c.lineNumber == 0) {
      EXPECT_FALSE(found.has_value());
    } else {
      // Stops the test here when nothing was found, because the next lines look into the optional.
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->lineNumber, c.lineNumber);
      EXPECT_EQ(found->line, c.line);
    }
  }
}

TEST_F(BoxFileTest, SearchGoesPastLine32767) {
  // A 16-bit line count would stop or overflow here; the search reads on to the end.
  constexpr long long kPast16Bits = 40000;
  std::string filler;
  for (long long i = 1; i < kPast16Bits; ++i) filler += Record("K", "SOMEONE", "") + kCrLf;
  const std::string john = Record("D", "JOHN DOE", "");
  Write(filler + john + kCrLf);
  auto found = FindBoxRecord(box_, "JOHN DOE");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->lineNumber, kPast16Bits);

  // The removal finds the same line by its number.
  EXPECT_TRUE(RemoveBoxRecord(box_, *found));
  // Comparing with the filler as a whole shows that all 39999 other lines survived in order and
  // byte for byte, not just that the record is gone.
  EXPECT_EQ(Read(), filler);
}

TEST_F(BoxFileTest, MissingBoxFileIsFileNotFound) {
  // Caught by hand rather than with EXPECT_THROW, because the error number matters: the caller
  // must be able to tell a missing box file from other failures.
  try {
    FindBoxRecord(box_, "JOHN DOE");
    FAIL() << "found a record in a missing box file";
  } catch (const platform::RunTimeError& e) {
    EXPECT_EQ(e.number(), platform::kFileNotFound);
  }
  // A search must not leave an empty box file behind; only an append creates one.
  EXPECT_FALSE(fs::exists(box_));
}

TEST_F(BoxFileTest, AppendCreatesAndAddsLinesInOrder) {
  AppendBoxRecord(box_, kExample);
  EXPECT_EQ(Read(), kExampleLine + kCrLf);
  BoxRecord second{"K", "JANE", "C:\\X", "B.ZIP", "HERS"};
  AppendBoxRecord(box_, second);
  EXPECT_EQ(Read(), kExampleLine + kCrLf + second.ToLine() + kCrLf);
}

TEST_F(BoxFileTest, AppendNeverJoinsALastLineWithoutLineEnd) {
  // The old last line has no line end. Written straight after it, the new record would become the
  // tail of that line and no search would see its name in columns 2-20.
  Write("KOLD LINE");
  AppendBoxRecord(box_, kExample);
  EXPECT_EQ(Read(), std::string("KOLD LINE") + kCrLf + kExampleLine + kCrLf);
}

TEST_F(BoxFileTest, RemovalKeepsEveryOtherLineByteForByte) {
  const std::string a = Record("K", "ANNE", "ONE");
  const std::string john = Record("D", "JOHN DOE", "TWO");
  // clang-format off
  struct Case {
    const char* name;
    std::string before;
    int offeredLine;  // the line number of John's record at the search
    bool removed;
    std::string after;
  } cases[] = {
      {"line N holds the record, blank lines kept",
       a + kCrLf + kCrLf + john + kCrLf + "  \r\n" + kCrLf, 3, true,
       a + kCrLf + kCrLf + "  \r\n" + kCrLf},
      {"a last line without CR LF gets one", john + kCrLf + a, 1, true, a + kCrLf},
      {"removing the last line without CR LF", a + kCrLf + john, 2, true, a + kCrLf},
      {"other line ends kept as they are", a + "\n" + john + kCrLf + a + "\n", 2, true,
       a + "\n" + a + "\n"},
      {"a line added above moved the record down", a + kCrLf + a + kCrLf + john + kCrLf,
       2, true, a + kCrLf + a + kCrLf},
      {"of two equal lines, line N is the one removed",
       john + kCrLf + a + kCrLf + john + kCrLf, 3, true,
       john + kCrLf + a + kCrLf},
      {"the record is gone: nothing removed", a + kCrLf + a, 2, false, a + kCrLf + a},
      {"the only line", john + kCrLf, 1, true, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.before);
    // The braces build the found record from the line and the number alone. The removal needs
    // nothing else, as it compares the text of whole lines.
    EXPECT_EQ(RemoveBoxRecord(box_, {john, c.offeredLine}), c.removed);
    EXPECT_EQ(Read(), c.after);
    EXPECT_FALSE(WorkFileLeft());
  }
}

TEST_F(BoxFileTest, FailedRemovalLeavesTheOldBoxFileWhole) {
  std::string before;
  for (int i = 0; i < 200; ++i) before += Record("K", "USER" + std::to_string(i), "") + kCrLf;
  before += kExampleLine + kCrLf;
  const FoundBoxRecord offered{kExampleLine, 201};

  {  // the work file cannot be created
    SCOPED_TRACE("work file is a directory");
    Write(before);
    // A directory under the work file's name can be neither opened for writing nor cleared away as
    // a stale file would be, so the removal has to fail before it touches the box file.
    fs::create_directory(dir_ / "temp.dat");
    EXPECT_THROW(RemoveBoxRecord(box_, offered), platform::RunTimeError);
    EXPECT_EQ(Read(), before);
    // Cleared so that the next block gets as far as writing its work file.
    fs::remove(dir_ / "temp.dat");
  }
  {  // the disk fills up half way through the work file
    SCOPED_TRACE("write fails part way");
    // Has to come before the limit is lowered, since the box file itself is larger than 4096
    // bytes.
    Write(before);
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error, which the removal must turn into an exception.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary process can
    // raise the soft one again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept in a flag and checked once the limit and the signal handler are back, so
    // the test program's own output is not written under the limit.
    bool threw = false;
    try {
      RemoveBoxRecord(box_, offered);
    } catch (const platform::RunTimeError&) {
      threw = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);
    EXPECT_EQ(Read(), before);
    EXPECT_FALSE(WorkFileLeft());
  }
}

// The work file's name may already be taken when a removal starts. Whatever stands there must be
// replaced, not opened: writing through a link would overwrite its target, or create the target
// when it is missing.
TEST_F(BoxFileTest, RemovalNeverWritesThroughALink) {
  const std::string rest = Record("K", "ANNE", "ONE") + kCrLf;
  const fs::path victim = dir_ / "victim";
  struct Case {
    const char* name;
    // Run once per round, after the box file is written. It captures the local paths by reference,
    // which works because the table does not outlive them.
    std::function<void()> plant;
  } cases[] = {
      {"temp.dat a link to another file", [&] { fs::create_symlink(victim, dir_ / "temp.dat"); }},
      {"temp.dat a link to nowhere",
       [&] { fs::create_symlink(dir_ / "absent", dir_ / "temp.dat"); }},
      {"a stale temp.dat", [&] { std::ofstream(dir_ / "temp.dat") << std::string(500, 'S'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(kExampleLine + kCrLf + rest);
    // The box file is replaced by a new one through the rename, and a new file would get default
    // permissions, commonly 0644. Setting 0640 first makes it visible whether the old mode was
    // carried over.
    fs::permissions(box_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::ofstream(victim) << "victim";
    c.plant();
    EXPECT_TRUE(RemoveBoxRecord(box_, {kExampleLine, 1}));
    EXPECT_EQ(Read(), rest);
    // Looks at the name itself without following it. Had a planted link been renamed over the box
    // file, a check that follows links could still report a regular file.
    EXPECT_EQ(fs::symlink_status(box_).type(), fs::file_type::regular);
    EXPECT_EQ(fs::status(box_).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(platform::ReadWholeFile(victim.string()), "victim");
    // A link to nowhere opened for creation would bring this file into being.
    EXPECT_FALSE(fs::exists(dir_ / "absent"));
    // A check that follows links would miss a link to nowhere. The name must also be free for the
    // next round, as creating a link fails when the name exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "temp.dat")));
  }
}

// Renaming over the link's own name would swap the link for a plain file and leave the real box
// file with the old record. The removal must therefore work at the link's target, and both
// directories are checked for a leftover work file.
TEST_F(BoxFileTest, ABoxFileThatIsALinkStaysALink) {
  const std::string rest = Record("K", "ANNE", "ONE") + kCrLf;
  fs::create_directory(dir_ / "real");
  std::ofstream(dir_ / "real" / "box.dat", std::ios::binary) << kExampleLine + kCrLf + rest;
  fs::create_symlink(dir_ / "real" / "box.dat", box_);
  EXPECT_TRUE(RemoveBoxRecord(box_, {kExampleLine, 1}));
  EXPECT_TRUE(fs::is_symlink(box_));
  EXPECT_EQ(Read(), rest);
  EXPECT_FALSE(fs::exists(dir_ / "real" / "temp.dat"));
  EXPECT_FALSE(WorkFileLeft());
}

TEST_F(BoxFileTest, ABoxFileThatIsNoRegularFileFailsAtOnce) {
  for (const testing_fakes::NonRegularFile& f :
       testing_fakes::MakeNonRegularFiles(dir_, "zuno.dat")) {
    SCOPED_TRACE(f.what);
    // Opening some kinds of file can wait without end, as reading a FIFO that has no writer does.
    // The deadline is made anew in each round and covers all three calls.
    testing_fakes::OneSecondAtMost deadline;
    EXPECT_THROW(FindBoxRecord(f.path, "JOHN DOE"), platform::NotARegularFile);
    EXPECT_THROW(RemoveBoxRecord(f.path, {kExampleLine, 1}), platform::NotARegularFile);
    EXPECT_THROW(AppendBoxRecord(f.path, kExample), platform::NotARegularFile);
  }
}

// Under a limit on this process's memory far below the box file's size, a removal copies
// the file all the same: it never holds more than a buffer of it.
TEST_F(BoxFileTest, RemovalOfABigFileUnderAMemoryLimit) {
  constexpr long long kLines = 400000;  // about 27 MB
  // 8388608 bytes of room, about a third of the file: 399999 lines of 61 bytes and one of 70 make
  // 24400009. Reading the file whole would not fit.
  constexpr rlim_t kHeadroom = 8 << 20;
  {
    std::ofstream out(box_, std::ios::binary);
    const std::string line = Record("K", "SOMEONE", "A FILE") + kCrLf;
    for (long long i = 1; i < kLines; ++i) out << line;
    out << kExampleLine << kCrLf;
  }
  const auto before = fs::file_size(box_);
  // The limit is set in a child so that the test process keeps its own memory limits. The child
  // leaves by _exit and does not run on into the parent's checks or the fixture's clean-up.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The limit counts from what the process has mapped now (a sanitizer maps a lot).
    std::ifstream status("/proc/self/status");
    std::string line;
    rlim_t data = 0;
    while (std::getline(status, line)) {
      // The line reads like "VmData:   1234 kB". After the 7 characters of the label, the
      // conversion skips the blanks and stops at the unit, and the factor 1024 turns the figure
      // into bytes.
      if (line.rfind("VmData:", 0) == 0) data = std::stoull(line.substr(7)) * 1024;
    }
    rlimit limit{data + kHeadroom, data + kHeadroom};
    // Exit code 3 means that the limit could not be measured or set, so a run without a limit
    // cannot pass as a success.
    if (data == 0 || ::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(3);
    // Stays 1 when the removal throws, for example because memory runs out; 0 means removed and 2
    // that the line was not found.
    int result = 1;
    try {
      result = RemoveBoxRecord(box_, {kExampleLine, kLines}) ? 0 : 2;
    } catch (...) {
    }
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Checked before the exit code, which has a meaning only for a child that ended by itself.
  ASSERT_TRUE(WIFEXITED(status)) << "the removal was killed: signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The 68 characters of the record and its CR LF, 70 bytes in all. Every other line already ends
  // in CR LF, so nothing is added.
  EXPECT_EQ(fs::file_size(box_), before - kExampleLine.size() - 2);
  EXPECT_FALSE(WorkFileLeft());
}

TEST_F(BoxFileTest, DeletePickedUpFileGoesThroughTheResolver) {
  fs::create_directory(dir_ / "files");
  // Maps drive Q: to the scratch directory, so that the fixed record's Q:\FILES\REPORT.ZIP reaches
  // files/report.zip whatever the case of its letters.
  const platform::Environment env = platform::MapEnvironment({{"KAVRIN_DRIVE_Q", dir_.string()}});
  const std::string native = (dir_ / "files" / "annual-report-2026.pdf").string();
  struct Case {
    const char* name;
    std::string line;
    fs::path file;
  } cases[] = {
      {"a fixed record, its padding dropped",
       BoxRecord{"D", "JOHN DOE", "Q:\\FILES", "REPORT.ZIP", ""}.ToLine(),
       dir_ / "files" / "report.zip"},
      {"a whole-name record's native path", WholeNamesLine({"JOHN DOE", native, "", true}).value(),
       native},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(c.file) << "data";
    BoxEntry entry = ReadBoxLine(c.line, 1);
    EXPECT_TRUE(DeletePickedUpFile(entry, env));
    EXPECT_FALSE(fs::exists(c.file));
    // The file is gone after the first call, so a second one must report false rather than throw.
    EXPECT_FALSE(DeletePickedUpFile(entry, env));
  }
}

TEST(WholeNamesTest, LayoutOfTheLine) {
  platform::Result<std::string, BoxError> line =
      WholeNamesLine({kLongUser, kLongPath, "Figures\tof 2026 ", true});
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(line.value(), kLongLine);
  // A record that keeps its file gets the flag "K", and an empty description still leaves the TAB
  // before it. Without that TAB the line would have two fields only and would read back as no
  // record.
  EXPECT_EQ(WholeNamesLine({"A", "B", "", false}).value(), "K" + std::string(19, ' ') + "\tA\tB\t");

  BoxEntry entry = ReadBoxLine(kLongLine, 7);
  EXPECT_EQ(entry.form, RecordForm::kWholeNames);
  EXPECT_EQ(entry.lineNumber, 7);
  EXPECT_EQ(entry.line, kLongLine);
  EXPECT_TRUE(entry.deleteAfterPickup);
  EXPECT_EQ(entry.userName, kLongUser);
  EXPECT_EQ(entry.path, kLongPath);
  EXPECT_EQ(entry.directory, "/srv/bbs/files/private/johndoe");
  EXPECT_EQ(entry.fileName, "annual-report-2026.pdf");
  // Only the first two TABs after the one in column 21 separate fields. The later TAB and the
  // trailing blank belong to the description.
  EXPECT_EQ(entry.description, "Figures\tof 2026 ");
}

TEST(WholeNamesTest, EveryByteButNulCrLfComesBackAsWritten) {
  std::string everyByte;  // for the description: all but NUL, CR and LF
  // Starts at 1 to leave out NUL. Without CR and LF, 253 byte values remain, TAB among them.
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n') everyByte += static_cast<char>(b);
  }
  std::string highBytes;  // for names and paths: all but the control bytes
  // The separators "/" and "\" are left out because the path is split at the last of them, and
  // these bytes are to come back as one file name. The string starts with a blank, so blanks are
  // covered as well.
  for (int b = 0x20; b < 256; ++b) {
    if (b != 0x7F && b != '/' && b != '\\') highBytes += static_cast<char>(b);
  }
  struct Case {
    const char* name;
    NewRecord record;
    std::string directory, fileName;
  } cases[] = {
      {"every byte in the description, code page 437 in the name",
       {"\x8E"
        "RGER " +
            highBytes,
        "C:\\LONG DIRECTORY NAME\\F.ZIP", everyByte, false},
       "C:\\LONG DIRECTORY NAME",
       "F.ZIP"},
      {"blanks kept at both ends of every field",
       {" Ann  ", " /a b/ c.pdf ", "  ", true},
       " /a b",
       " c.pdf "},
      {"every byte in the file name", {"Ann", "/srv/" + highBytes, "", false}, "/srv", highBytes},
      {"a file at the root", {"Ann", "/report.pdf", "x", false}, "/", "report.pdf"},
      {"a name without a directory", {"Ann", "report.pdf", "x", false}, "", "report.pdf"},
      {"mixed separators", {"Ann", "Q:\\files/sub\\a.txt", "x", false}, "Q:\\files/sub", "a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Result<std::string, BoxError> line = WholeNamesLine(c.record);
    ASSERT_TRUE(line.ok()) << line.error().message;
    BoxEntry entry = ReadBoxLine(line.value(), 1);
    ASSERT_EQ(entry.form, RecordForm::kWholeNames) << entry.problem;
    EXPECT_EQ(entry.userName, c.record.userName);
    EXPECT_EQ(entry.path, c.record.path);
    EXPECT_EQ(entry.description, c.record.description);
    EXPECT_EQ(entry.deleteAfterPickup, c.record.deleteAfterPickup);
    // The split is at the last separator of either kind: "Q:\files/sub\a.txt" gives "Q:\files/sub"
    // and "a.txt". For "/report.pdf" the directory is "/" and not empty, which keeps it apart from
    // a name with no directory at all.
    EXPECT_EQ(entry.directory, c.directory);
    EXPECT_EQ(entry.fileName, c.fileName);
  }
}

// An older door reads the box file by the fixed columns alone: a whole-name line is offered to
// no caller at all, not to its own user, nor to one whose name is its first 19 characters.
TEST(WholeNamesTest, TheFixedColumnMatchOffersItToNobody) {
  // One record that needs the whole-name form, one that would have fitted the fixed columns, and
  // one as short as a record can be: what hides the line from the column match is its blank name
  // field, not its length.
  const std::string lines[] = {
      kLongLine,
      WholeNamesLine({"JOHN DOE", "C:\\FILES\\REPORT.ZIP", "", false}).value(),
      WholeNamesLine({"J", "/j", "J", false}).value(),
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    BoxEntry entry = ReadBoxLine(line, 1);
    ASSERT_EQ(entry.form, RecordForm::kWholeNames);
    // The callers are picked to hit likely slips: the name as stored, its first 19 characters, its
    // upper-case form, a lone TAB that would match if column 21 were counted into the name, and
    // the line itself.
    for (const std::string& caller :
         {entry.userName, entry.userName.substr(0, kUserNameWidth),
          platform::UpperCase(entry.userName), std::string("\t"), line}) {
      SCOPED_TRACE(caller);
      EXPECT_FALSE(MatchesCaller(line, caller));
    }
    // Only an empty name equals the blank columns, and an empty name finds nothing.
    EXPECT_TRUE(MatchesCaller(line, "   "));
    // The match by columns accepts a blank caller for this line, so the refusal has to come from
    // IsWaitingFor.
    EXPECT_FALSE(IsWaitingFor(entry, ""));
    EXPECT_FALSE(IsWaitingFor(entry, "   "));
  }
}

TEST(WholeNamesTest, MatchedOnTheWholeNameAsTheFixedFormIs) {
  // The stored name has 27 characters, and apart from case all callers below but the one with a
  // leading blank share its first 19. A comparison cut to the fixed width would therefore accept
  // the ones that must be refused.
  const BoxEntry entry = ReadBoxLine(
      WholeNamesLine({"Johnathan Q. Doe-Smithers \x84", "/f", "", false}).value(), 1);
  struct Case {
    std::string caller;
    bool waits;
  } cases[] = {
      {"Johnathan Q. Doe-Smithers \x84", true},
      {"JOHNATHAN Q. DOE-SMITHERS \x84", true},     // a-z folded
      {"johnathan q. doe-smithers \x84   ", true},  // the drop file's padding
      {"Johnathan Q. Doe-Smithers \x8E", false},    // only a-z are folded
      {"Johnathan Q. Doe-Smithers", false},
      {"Johnathan Q. Doe-Smither", false},
      {" Johnathan Q. Doe-Smithers \x84", false},  // leading blanks count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller);
    EXPECT_EQ(IsWaitingFor(entry, c.caller), c.waits);
  }
  // Trailing blanks of the stored name are dropped as the fixed form's padding is.
  EXPECT_TRUE(
      IsWaitingFor(ReadBoxLine(WholeNamesLine({"Ann  ", "/f", "", false}).value(), 1), "ANN"));
}

TEST(WholeNamesTest, FieldsThatCannotBeStored) {
  struct Case {
    const char* name;
    NewRecord record;
    // A part of the message that must appear in it. Positions count from 1: in "John" followed by
    // an escape byte, the escape is at 5. The NUL row gives its length of 3 because a string built
    // from the bare literal would end at the NUL.
    const char* says;
  } cases[] = {
      {"escape in the name", {"John\x1b]0;x\x07", "/f", "", false}, "control byte 0x1B at 5"},
      {"TAB in the name", {"John\tDoe", "/f", "", false}, "control byte 0x09"},
      {"DEL in the path", {"John", "/f\x7f", "", false}, "the path holds the control byte 0x7F"},
      {"line feed in the path", {"John", "/a\nb", "", false}, "0x0A"},
      {"blank name", {"   ", "/f", "", false}, "the user name is blank"},
      {"empty name", {"", "/f", "", false}, "the user name is blank"},
      {"empty path", {"John", "", "", false}, "the path is blank"},
      {"a directory", {"John", "/srv/files/", "", false}, "names a directory"},
      {"CR in the description", {"John", "/f", "a\rb", false}, "NUL, CR or LF"},
      {"NUL in the description", {"John", "/f", std::string("a\0b", 3), false}, "NUL, CR or LF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Result<std::string, BoxError> line = WholeNamesLine(c.record);
    // Stops before the error is read, since a result that holds a line has none.
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error().problem, BoxProblem::kBadField);
    EXPECT_NE(line.error().message.find(c.says), std::string::npos) << line.error().message;
  }
}

// The same pair joined under both rules. "C:\SF\" and "A.ZIP" give two backslashes under the first
// rule and one under the second. An empty directory gives "\A.ZIP", a file at the root, under the
// first, and the bare name under the second.
TEST(BoxEntryTest, RecordPathJoinsAsEachWriterDoes) {
  struct Case {
    std::string directory, fileName;
    PathJoin join;
    std::string path;
  } cases[] = {
      {"C:\\SF", "A.ZIP", PathJoin::kOneBackslash, "C:\\SF\\A.ZIP"},
      {"C:\\SF\\", "A.ZIP", PathJoin::kOneBackslash, "C:\\SF\\\\A.ZIP"},
      {"", "A.ZIP", PathJoin::kOneBackslash, "\\A.ZIP"},
      {"C:\\SF", "A.ZIP", PathJoin::kUnlessSeparator, "C:\\SF\\A.ZIP"},
      {"C:\\SF\\", "A.ZIP", PathJoin::kUnlessSeparator, "C:\\SF\\A.ZIP"},
      {"/srv/files/", "a.zip", PathJoin::kUnlessSeparator, "/srv/files/a.zip"},
      {"", "A.ZIP", PathJoin::kUnlessSeparator, "A.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory + " | " + c.fileName);
    EXPECT_EQ(RecordFilePath(c.directory, c.fileName, c.join), c.path);
  }
}

TEST(BoxEntryTest, EachLineReadAsItsForm) {
  const std::string tab = "\t";
  // Together with the one-character flag these fill 20 columns, so the TAB added next stands in
  // column 21, as the whole-name form requires.
  const std::string blanks(19, ' ');
  // The rows mark the border between the forms. A TAB in column 21 is not enough: "KANN" and 16
  // blanks also put it there, but the name field is not blank, so the line is a fixed record whose
  // directory begins with a TAB. The short line "DJOHN" has neither directory nor file name, and
  // joining two empty fields leaves the path "\".
  struct Case {
    const char* name;
    std::string line;
    RecordForm form;
    std::string userName, path, fileName, description;
  } cases[] = {
      {"the worked example", kExampleLine, RecordForm::kFixedColumns, "JOHN DOE",
       "C:\\FILES\\REPORT.ZIP", "REPORT.ZIP   ", "MONTHLY FIGURES"},
      {"a fixed directory typed with a trailing backslash gives two",
       BoxRecord{"K", "ANN", "C:\\SF\\", "A.ZIP", "X"}.ToLine(), RecordForm::kFixedColumns, "ANN",
       "C:\\SF\\\\A.ZIP", "A.ZIP        ", "X"},
      {"a short fixed line the door still matches", "DJOHN", RecordForm::kFixedColumns, "JOHN",
       "\\", "", ""},
      {"a fixed record whose directory starts with a TAB",
       "KANN" + std::string(16, ' ') + tab + "X", RecordForm::kFixedColumns, "ANN",
       "\t"
       "X\\",
       "", ""},
      {"a blank line", "", RecordForm::kNoRecord, "", "", "", ""},
      {"a blank name field", Record("K", "", "GONE"), RecordForm::kNoRecord, "", "", "", ""},
      {"the marker with two fields only", "K" + blanks + tab + "ANN" + tab + "/f",
       RecordForm::kNoRecord, "", "", "", ""},
      {"the marker and a control byte in the name",
       "K" + blanks + tab +
           "A\x1b"
           "N" +
           tab + "/f" + tab,
       RecordForm::kNoRecord, "", "", "", ""},
      {"the marker and a path naming a directory", "K" + blanks + tab + "ANN" + tab + "/f/" + tab,
       RecordForm::kNoRecord, "", "", "", ""},
      {"the marker and a blank name", "K" + blanks + tab + "  " + tab + "/f" + tab,
       RecordForm::kNoRecord, "", "", "", ""},
      {"the marker and a NUL in the description (no writer makes it)",
       "K" + blanks + tab + "ANN" + tab + "/f" + tab + std::string("a\0b", 3),
       RecordForm::kNoRecord, "", "", "", ""},
      {"a whole-name line with an empty description", "K" + blanks + tab + "ANN" + tab + "/f" + tab,
       RecordForm::kWholeNames, "ANN", "/f", "f", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxEntry entry = ReadBoxLine(c.line, 3);
    EXPECT_EQ(entry.form, c.form);
    // The text and the number are kept even when the line is no record, so that the sysop can
    // still be shown such a line and remove it by them.
    EXPECT_EQ(entry.line, c.line);
    EXPECT_EQ(entry.lineNumber, 3);
    EXPECT_EQ(entry.userName, c.userName);
    EXPECT_EQ(entry.path, c.path);
    EXPECT_EQ(entry.fileName, c.fileName);
    EXPECT_EQ(entry.description, c.description);
    // A reason is given exactly when the line is no record.
    EXPECT_EQ(entry.problem.empty(), c.form != RecordForm::kNoRecord) << entry.problem;
  }
}

// Checks the choice between the two forms and that either one leads back to the same file.
// Upper-casing is harmless for only/Mixed.Pdf, the single file of that name, so it gets the fixed
// form. With f/Report.pdf beside f/report.pdf the upper-cased name could open the wrong one, so
// the path is stored as typed. A bare "report.zip" cannot be fixed either: with an empty directory
// it would be joined to "\REPORT.ZIP", at the root.
TEST_F(BoxFileTest, AppendChoosesTheFormTheDoorOpensRightly) {
  fs::create_directories(dir_ / "files" / "private" / "johndoe");
  fs::create_directories(dir_ / "f");
  fs::create_directories(dir_ / "only");
  // Needs a case-sensitive disk, since two of the names differ only in the case of one letter.
  for (const char* name : {"files/report.zip", "f/Report.pdf", "f/report.pdf", "only/Mixed.Pdf",
                           "files/private/johndoe/annual-report-2026.pdf"}) {
    std::ofstream(dir_ / name) << name;
  }
  const platform::Environment env = platform::MapEnvironment({{"KAVRIN_DRIVE_Q", dir_.string()}});
  const std::string native = (dir_ / "files" / "private" / "johndoe").string();
  const std::string name19(19, 'N');
  struct Case {
    const char* name;
    NewRecord record;
    std::string fixedLine;  // empty: the whole-name form
  } cases[] = {
      {"everything fits: the fixed form, directory and name upper-cased",
       {"John Doe", "Q:\\files\\report.zip", "Monthly", true},
       BoxRecord{"D", "John Doe", "Q:\\FILES", "REPORT.ZIP", "Monthly"}.ToLine()},
      {"a 19-character name fits",
       {name19, "Q:\\FILES\\REPORT.ZIP", "", false},
       BoxRecord{"K", name19, "Q:\\FILES", "REPORT.ZIP", ""}.ToLine()},
      {"answers for a file that is not there yet, as typed",
       {"JOHN DOE", "Q:\\SF\\NEW.ZIP", "X", false},
       BoxRecord{"K", "JOHN DOE", "Q:\\SF", "NEW.ZIP", "X"}.ToLine()},
      {"the only file of that name in other case",
       {"Ann", "Q:\\only\\Mixed.Pdf", "", false},
       BoxRecord{"K", "Ann", "Q:\\ONLY", "MIXED.PDF", ""}.ToLine()},
      {"Report.pdf beside report.pdf", {"Ann", "Q:\\f\\Report.pdf", "", false}, ""},
      {"a 20-character name", {name19 + "X", "Q:\\FILES\\REPORT.ZIP", "", false}, ""},
      {"a long directory", {"Ann", native + "/annual-report-2026.pdf", "", false}, ""},
      {"a 14-character file name", {"Ann", "Q:\\X\\ANNUAL-REPORT.Z", "", false}, ""},
      {"a name in the current directory", {"Ann", "report.zip", "", false}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the box file, so that afterwards it holds the new record alone.
    Write("");
    platform::Result<AppendedRecord, BoxError> appended = AppendRecord(box_, c.record, env);
    ASSERT_TRUE(appended.ok()) << appended.error().message;
    std::string expected = c.fixedLine.empty() ? WholeNamesLine(c.record).value() : c.fixedLine;
    EXPECT_EQ(appended.value().form,
              c.fixedLine.empty() ? RecordForm::kWholeNames : RecordForm::kFixedColumns);
    EXPECT_EQ(appended.value().line, expected);
    EXPECT_EQ(Read(), expected + kCrLf);
    // Whichever the form, the door finds the record for the user and opens the sysop's file.
    auto found = FindBoxRecord(box_, c.record.userName);
    ASSERT_TRUE(found.has_value());
    // The resolved paths are compared and not the stored texts, which differ in case when the
    // fixed form was chosen.
    EXPECT_EQ(platform::ResolveDosPath(found->path, env),
              platform::ResolveDosPath(c.record.path, env));
  }
}

TEST_F(BoxFileTest, AppendOfABadRecordOrToNoFileLeavesTheBoxFile) {
  const platform::Environment env;
  Write(kExampleLine + kCrLf);
  // The name is refused before anything is written, which the unchanged contents confirm.
  platform::Result<AppendedRecord, BoxError> bad = AppendRecord(box_, {"A\x1b", "/f", "", false},
                                                                env);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().problem, BoxProblem::kBadField);
  EXPECT_EQ(Read(), kExampleLine + kCrLf);

  // A Linux file whose name holds a "\\": the door would take it for a directory.
  const std::string backslash = (dir_ / "q1\\report.pdf").string();
  std::ofstream(backslash) << "data";
  platform::Result<AppendedRecord, BoxError> unreachable = AppendRecord(
      box_, {"Ann", backslash, "", false}, env);
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().problem, BoxProblem::kBadField);
  EXPECT_NE(unreachable.error().message.find("cannot open"), std::string::npos);
  EXPECT_EQ(Read(), kExampleLine + kCrLf);

  // An append creates a missing box file but not a missing directory, so this one fails, and the
  // message must name the file.
  const std::string nowhere = (dir_ / "missing" / "zuno.dat").string();
  platform::Result<AppendedRecord, BoxError> noDir = AppendRecord(nowhere, {"A", "/f", "", false},
                                                                  env);
  ASSERT_FALSE(noDir.ok());
  EXPECT_NE(noDir.error().message.find("zuno.dat"), std::string::npos) << noDir.error().message;
  fs::create_directory(dir_ / "dir.dat");
  platform::Result<AppendedRecord, BoxError> notAFile = AppendRecord((dir_ / "dir.dat").string(),
                                                                     {"A", "/f", "", false}, env);
  ASSERT_FALSE(notAFile.ok());
  // AppendBoxRecord throws for a box file that is no regular file; AppendRecord has to hand the
  // same failure back as an error value.
  EXPECT_EQ(notAFile.error().problem, BoxProblem::kFileError);
}

TEST_F(BoxFileTest, ListNumbersEveryLineOfBothForms) {
  // Five lines with mixed ends: the third ends in LF alone and the last in nothing. The blank line
  // and the one without a name still take numbers 2 and 4, because RemoveBoxLine is called with
  // the numbers shown here.
  Write(kExampleLine + kCrLf + kCrLf + kLongLine + "\n" + Record("K", "", "NOBODY") + kCrLf +
        "DJOHN");
  platform::Result<std::vector<BoxEntry>, BoxError> listed = ListBoxFile(box_);
  ASSERT_TRUE(listed.ok()) << listed.error().message;
  const std::vector<BoxEntry>& entries = listed.value();
  ASSERT_EQ(entries.size(), 5u);
  const RecordForm forms[] = {RecordForm::kFixedColumns, RecordForm::kNoRecord,
                              RecordForm::kWholeNames, RecordForm::kNoRecord,
                              RecordForm::kFixedColumns};
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].lineNumber, static_cast<long long>(i + 1));
    EXPECT_EQ(entries[i].form, forms[i]);
  }
  EXPECT_EQ(entries[2].line, kLongLine);
  EXPECT_EQ(entries[2].userName, kLongUser);
  EXPECT_EQ(entries[4].line, "DJOHN");

  platform::Result<std::vector<BoxEntry>, BoxError> missing =
      ListBoxFile((dir_ / "absent.dat").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().problem, BoxProblem::kMissing);
}

TEST_F(BoxFileTest, RemoveLineOnlyWhileItHoldsTheTextListed) {
  const std::string a = Record("K", "ANNE", "ONE");
  const std::string b = Record("K", "BOB", "TWO");
  const std::string before = a + kCrLf + kLongLine + kCrLf + kCrLf + b;
  struct Case {
    const char* name;
    long long lineNumber;
    std::string expected;
    bool removed;
    std::string after;
  } cases[] = {
      {"the whole-name record, the order of the rest kept", 2, kLongLine, true,
       a + kCrLf + kCrLf + b + kCrLf},
      {"the last line, without its line end", 4, b, true, a + kCrLf + kLongLine + kCrLf + kCrLf},
      {"a blank line", 3, "", true, a + kCrLf + kLongLine + kCrLf + b + kCrLf},
      {"the line now holds other text", 1, b, false, before},
      {"the same text on another line only", 4, a, false, before},
      {"no such line", 5, "", false, before},
      {"line 0", 0, a, false, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(before);
    platform::Result<std::monostate, BoxError> result = RemoveBoxLine(box_, c.lineNumber,
                                                                      c.expected);
    EXPECT_EQ(result.ok(), c.removed);
    if (!result.ok()) {
      EXPECT_EQ(result.error().problem, BoxProblem::kLineChanged);
    }
    // For a refused removal this is the original text, still without the final line end, so the
    // file was not rewritten.
    EXPECT_EQ(Read(), c.after);
    EXPECT_FALSE(WorkFileLeft());
  }
  platform::Result<std::monostate, BoxError> missing = RemoveBoxLine((dir_ / "absent.dat").string(),
                                                                     1, a);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().problem, BoxProblem::kMissing);
}

TEST_F(BoxFileTest, AppendsFromSeveralProcessesSurviveConcurrentRemovals) {
  // At the end 30 kept records and 4 * 40 = 160 new ones must be there, 190 lines. The removals
  // replace the file by a rename, so an append that went into the old file after it was copied
  // would be lost, and the count would show it.
  constexpr int kWriters = 4, kRecordsEach = 40, kToRemove = 30;
  std::string start;
  std::vector<std::string> kept, removedLines;
  for (int i = 0; i < kToRemove; ++i) {
    removedLines.push_back(Record("D", "TAKE" + std::to_string(i), "GONE"));
    kept.push_back(Record("K", "KEEP" + std::to_string(i), "STAYS"));
    // Lines to remove and lines to keep alternate, so each removal has to cut its line out from
    // among others that must stay.
    start += removedLines.back() + kCrLf + kept.back() + kCrLf;
  }
  Write(start);

  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A child reports through its exit code, because a failed check inside it would not reach
      // the parent's results.
      int status = 0;
      try {
        for (int i = 0; i < kRecordsEach; ++i) {
          AppendBoxRecord(box_, {"K", "W" + std::to_string(w) + "N" + std::to_string(i), "C:\\NEW",
                                 "NEW.ZIP", "NEW"});
        }
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  pid_t remover = ::fork();
  ASSERT_GE(remover, 0);
  if (remover == 0) {
    int status = 0;
    try {
      for (int i = 0; i < kToRemove; ++i) {
        // Other processes may append between this search and the removal. They add at the end and
        // this process is the only one that removes, so the line number found still holds. TAKE1
        // does not match TAKE10, since whole names are compared.
        auto found = FindBoxRecord(box_, "TAKE" + std::to_string(i));
        if (!found || !RemoveBoxRecord(box_, *found)) status = 2;
      }
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
  children.push_back(remover);
  // All children must have ended before the file is read; otherwise the counts below could miss
  // appends still to come.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
  }

  // The order in which the writers get the lock is not fixed, so the lines are compared by count
  // and not by position. A multiset also shows a record written twice, which a plain set would
  // hide.
  std::multiset<std::string> lines;
  std::string contents = Read();
  ASSERT_TRUE(contents.empty() || contents.back() == '\n');
  for (size_t pos = 0; pos < contents.size();) {
    // Each line must end in CR LF. Two records run together would come out as one unknown line,
    // and both would then be missing from the counts.
    size_t end = contents.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    lines.insert(contents.substr(pos, end - pos));
    pos = end + 2;
  }
  EXPECT_EQ(lines.size(), kept.size() + static_cast<size_t>(kWriters * kRecordsEach));
  for (const std::string& line : kept) EXPECT_EQ(lines.count(line), 1u) << line;
  for (const std::string& line : removedLines) EXPECT_EQ(lines.count(line), 0u) << line;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kRecordsEach; ++i) {
      BoxRecord r{"K", "W" + std::to_string(w) + "N" + std::to_string(i), "C:\\NEW", "NEW.ZIP",
                  "NEW"};
      EXPECT_EQ(lines.count(r.ToLine()), 1u);
    }
  }
  EXPECT_FALSE(WorkFileLeft());
}

}  // namespace
}  // namespace boxfile
