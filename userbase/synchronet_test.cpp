/*
 * Runs name lookups against the Synchronet fixtures, in the text layout and in the older binary
 * one, and checks both the user found and the wording of each failure. Tests that need a damaged,
 * locked, index-less or large file work on a scratch copy made by SynchronetCopyTest, so the
 * fixtures stay as they are. Most go through UserBase::Open and Find, and so cover locating,
 * scanning and the final choice together. Locks come from a child process, and the retry callback
 * in LookupOptions lets a test act at the moment the reader has to wait.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testing/scratch_dir.h"
#include "userbase/test_support.h"

namespace userbase {
namespace {

namespace fs = std::filesystem;
using testing_support::ExpectLookups;
using testing_support::Fixture;
using testing_support::LookupCase;
using testing_support::OpenOrFail;

// The message column is a substring, so a row can pin just the part that matters. "pat lee"
// matches two aliases, #6 and #7, because the blank and the dot do not count, while "John  Doe"
// with two blanks fails because a real name must match blank for blank. "!!!" leaves no letter or
// digit to compare, and the row of blanks is refused by Find before any file is read.
const std::vector<LookupCase> kSynchronetCases = {
    {"sysop", 1},
    {"SYSOP@home", 1},  // nothing from '@' on counts
    {"jdoe", 2},        // only letters and digits count in an alias
    {"j. doe", 2},
    {"john doe", 2, NameField::kRealName},
    {"John  Doe", 0, NameField::kAlias, LookupFailure::kNotFound, "No user \"John  Doe\""},
    {"oldtimer", 0, NameField::kAlias, LookupFailure::kDeleted,
     "#3 \"OldTimer\" (real name \"Old Timer\")"},
    {"Old Timer", 0, NameField::kAlias, LookupFailure::kDeleted, "is deleted"},
    {"sleeper", 0, NameField::kAlias, LookupFailure::kInactive, "is inactive"},
    {"J\xC3\xBCrgen", 5},  // typed in UTF-8, held in code page 437
    {"j\xC3\xBCrgen gro\xC3\x9F", 5, NameField::kRealName},
    {"pat lee", 0, NameField::kAlias, LookupFailure::kAmbiguous,
     "#6 \"Pat.Lee\" (real name \"Patricia Lee\"), #7 \"PatLee\""},
    {"Patricia Lee", 6, NameField::kRealName},
    {"sam sysop", 0, NameField::kAlias, LookupFailure::kAmbiguous, "matches 2 users"},
    {"!!!", 0, NameField::kAlias, LookupFailure::kNotFound, "No user"},
    {"   ", 0, NameField::kAlias, LookupFailure::kNotFound, "No user name given"},
};

// One table serves both roots, so the two record layouts must give the same user numbers, statuses
// and messages.
TEST(SynchronetTest, BothVersionsCompareNamesAsTheBbsDoes) {
  for (const char* root : {"synchronet", "synchronet-3.19"}) {
    SCOPED_TRACE(root);
    ExpectLookups(OpenOrFail(BbsKind::kSynchronet, Fixture(root)), kSynchronetCases);
  }
}

// Byte 0x81 is ü and 0xE1 is ß in code page 437. Synchronet's names go into a drop file as held,
// so the alias and its drop-file form are the same bytes, and only the shown form is turned into
// UTF-8.
TEST(SynchronetTest, UserAndNamesAsTheDropFileCarriesThem) {
  LookupResult user = OpenOrFail(BbsKind::kSynchronet, Fixture("synchronet")).Find("J\xC3\xBCrgen");
  ASSERT_TRUE(user.ok()) << user.error().message;
  EXPECT_EQ(user.value().alias, "J\x81rgen");
  EXPECT_EQ(user.value().aliasInDropFile, "J\x81rgen");
  EXPECT_EQ(user.value().realNameInDropFile, "J\x81rgen Gro\xE1");
  EXPECT_EQ(user.value().realNameShown, "J\xC3\xBCrgen Gro\xC3\x9F");
}

// Paths are compared as text. The "ctrl/.." in the first two shows that main.ini was followed,
// since its data directory is joined to ctrl without being normalised; the 3.19 paths lack it
// because they come from the plain directory search.
TEST(SynchronetTest, FoundFromTheRootTheCtrlDirectoryOrTheFile) {
  struct Case {
    std::string where;
    std::string file;
  } cases[] = {
      {Fixture("synchronet"), "synchronet/ctrl/../data/user/user.tab"},
      {Fixture("synchronet/ctrl"), "synchronet/ctrl/../data/user/user.tab"},
      {Fixture("synchronet/data/user/user.tab"), "synchronet/data/user/user.tab"},
      {Fixture("synchronet-3.19"), "synchronet-3.19/data/user/user.dat"},
      {Fixture("synchronet-3.19/data"), "synchronet-3.19/data/user/user.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    auto base = UserBase::Open(BbsKind::kSynchronet, c.where);
    ASSERT_TRUE(base.ok()) << base.error().message;
    EXPECT_EQ(base.value().path(), Fixture(c.file));
  }
}

// Gives each test its own copy of the fixture's data/user, free to be changed. No ctrl directory
// is copied, so the base is found through data/user and not through main.ini.
class SynchronetCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The parent must exist first, as fs::copy creates only the last directory of its target.
    fs::create_directories(dir_ / "data");
    fs::copy(Fixture("synchronet/data/user"), dir_ / "data" / "user");
  }
  std::string Tab() const { return (dir_ / "data/user/user.tab").string(); }
  void Patch(const std::string& file, off_t offset, const std::string& bytes) {
    // Opening for both reading and writing keeps the existing content; an output-only stream would
    // truncate the file before the patch.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Must stay declared before dir_, which is initialised from it.
  testing_fakes::ScratchDir scratch_{"synchronet_test_"};
  fs::path dir_ = scratch_.path();
};

TEST_F(SynchronetCopyTest, StaleOrMissingIndexFallsBackToTheUserFile) {
  // name.dat gives Helper's slot to another alias, and lacks the last users altogether.
  Patch((dir_ / "data/user/name.dat").string(), off_t{7} * 27, "Nobody\x03");
  // Four slots remain, for users 1 to 4, so Helper (#8) can be found only by the scan of user.tab.
  fs::resize_file(dir_ / "data/user/name.dat", uintmax_t{4} * 27);
  ExpectLookups(
      OpenOrFail(BbsKind::kSynchronet, dir_.string()),
      {{"helper", 8}, {"nobody", 0}, {"patlee", 0, NameField::kAlias, LookupFailure::kAmbiguous}});
  fs::remove(dir_ / "data/user/name.dat");
  // Opened anew because the path of name.dat is settled when the base is located, not at each
  // lookup.
  ExpectLookups(OpenOrFail(BbsKind::kSynchronet, dir_.string()), {{"helper", 8}, {"sysop", 1}});
}

TEST_F(SynchronetCopyTest, DamagedUserFileIsNamedWithWhatIsWrong) {
  struct Case {
    const char* name;
    off_t offset;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"a record without its line feed", 2 * 1000 + 999, "x",
       "user record 3 does not end in a line feed"},
      {"misc not hexadecimal", 3 * 1000 + 80, "\tzz\t", "is no hexadecimal number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an undamaged file, or the first case's missing line feed would be
    // reported again in the second.
    fs::copy_file(Fixture("synchronet/data/user/user.tab"), Tab(),
                  fs::copy_options::overwrite_existing);
    // Misc is field 16: in the fixture's records the fields before it are short and empty.
    if (c.bytes.starts_with('\t')) {
      std::ifstream in(Tab(), std::ios::binary);
      std::string record(1000, '\0');
      in.seekg(c.offset / 1000 * 1000);
      in.read(record.data(), 1000);
      size_t at = 0;
      // After 16 rounds `at` is one past the 16th TAB, which is where field 16 starts when fields
      // count from 0, as TabField counts them.
      for (int i = 0; i < 16; ++i) at = record.find('\t', at) + 1;
      // Only the record number is taken from the case's offset: 3080 / 1000 * 1000 = 3000, the
      // start of record 4.
      Patch(Tab(), c.offset / 1000 * 1000 + static_cast<off_t>(at), "zz");
    } else {
      Patch(Tab(), c.offset, c.bytes);
    }
    // The names of every record are read; the rest of a record where its names match.
    LookupResult result = OpenOrFail(BbsKind::kSynchronet, Tab()).Find("sleeper");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().failure, LookupFailure::kDamaged);
    EXPECT_NE(result.error().message.find(Tab()), std::string::npos) << result.error().message;
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
  }
}

TEST_F(SynchronetCopyTest, RecordLockedByTheBbsIsWaitedForThenRead) {
  // The BBS writes user 2's record: a write lock on its 1000 bytes, from another process.
  testing_support::HeldLock bbs(Tab(), testing_support::FcntlWriteLock(1000, 1000));
  ASSERT_TRUE(bbs.held());
  int tries = 0;
  LookupOptions options{.retry = [&](int attempt) {
    tries = attempt;
    // Release returns only once the child has ended, so the lock is gone before the reader tries
    // again and one wait is enough.
    bbs.Release();  // the write ends while the reader waits
    return true;
  }};
  LookupResult user = OpenOrFail(BbsKind::kSynchronet, dir_.string(), options).Find("jdoe");
  ASSERT_TRUE(user.ok()) << user.error().message;
  EXPECT_EQ(user.value().number, 2);
  EXPECT_EQ(tries, 1);
}

TEST_F(SynchronetCopyTest, LockHeldPastTheBoundGivesAMessage) {
  testing_support::HeldLock bbs(Tab(), testing_support::FcntlWriteLock(1000, 1000));
  ASSERT_TRUE(bbs.held());
  int tries = 0;
  LookupOptions options{.retry = [&](int attempt) {
    tries = attempt;
    // Attempts 1 to 4 ask for another try and the fifth gives up, hence the count of 5 below.
    return attempt < 5;
  }};
  UserBase base = OpenOrFail(BbsKind::kSynchronet, dir_.string(), options);
  LookupResult user = base.Find("jdoe");
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().failure, LookupFailure::kBusy);
  EXPECT_NE(user.error().message.find("user record 2 stays locked by the BBS"), std::string::npos)
      << user.error().message;
  EXPECT_EQ(tries, 5);
  // Other records are not held up by it.
  EXPECT_TRUE(base.Find("sysop").ok());
}

// A user.tab of `count` records named userN / Real N, large enough to be scanned in parts side
// by side; the users in `twins` share the real name Twin.
std::string LargeUserTab(long count, const std::vector<long>& twins) {
  std::string tab;
  for (long n = 1; n <= count; ++n) {
    bool twin = std::find(twins.begin(), twins.end(), n) != twins.end();
    // The name is field 2, and 14 TABs after it lead to field 16, misc, whose 0 makes the user
    // active.
    std::string line = std::to_string(n) + "\tuser" + std::to_string(n) + "\t" +
                       (twin ? std::string("Twin") : "Real " + std::to_string(n)) +
                       std::string(14, '\t') + "0";
    // 999 bytes and the line feed make the 1000-byte record.
    line.resize(999, '\t');
    tab += line + "\n";
  }
  return tab;
}

TEST_F(SynchronetCopyTest, LargeFileScannedInPartsGivesEveryMatchAndTheFirstDamage) {
  // The copied index describes the fixture's users; without it every lookup has to scan the file.
  fs::remove(dir_ / "data/user/name.dat");
  // The twins lie near the start, the middle and the end, so their matches must be put back in
  // file order for the message to begin with #10 and #4700.
  std::string tab = LargeUserTab(9000, {10, 4700, 8990});  // 9 MB
  std::ofstream(Tab(), std::ios::binary) << tab;
  ExpectLookups(OpenOrFail(BbsKind::kSynchronet, dir_.string()),
                {{"user1", 1},
                 {"user4501", 4501},
                 {"user9000", 9000},
                 {"real 8999", 8999, NameField::kRealName},
                 {"twin", 0, NameField::kAlias, LookupFailure::kAmbiguous,
                  "matches 3 users of Synchronet's user base " + Tab() +
                      ": #10 \"user10\" (real name \"Twin\"), #4700 "}});
  // Damage in two parts: the first is named.
  for (long n : {8000L, 5000L}) tab[static_cast<size_t>(n) * 1000 - 1] = 'x';
  // The bytes changed are the line feeds of records 8000 and 5000, the latter at 5000 * 1000 - 1 =
  // 4999999.
  std::ofstream(Tab(), std::ios::binary | std::ios::trunc) << tab;
  LookupResult damaged = OpenOrFail(BbsKind::kSynchronet, dir_.string()).Find("nobody");
  ASSERT_FALSE(damaged.ok());
  EXPECT_NE(damaged.error().message.find("user record 5000 does not end in a line feed"),
            std::string::npos)
      << damaged.error().message;
}

}  // namespace
}  // namespace userbase
