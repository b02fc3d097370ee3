// WWIV, Mystic and Maximus: fixed-record user files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/scratch_dir.h"
#include "userbase/test_support.h"

namespace userbase {
namespace {

namespace fs = std::filesystem;
using testing_support::ExpectLookups;
using testing_support::Fixture;
using testing_support::OpenOrFail;

void Patch(const fs::path& file, off_t offset, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offset);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class BinaryBasesTest : public ::testing::Test {
 protected:
  testing_fakes::ScratchDir scratch_{"binary_bases_test_"};
  fs::path dir_ = scratch_.path();
};

TEST_F(BinaryBasesTest, Wwiv) {
  UserBase base = OpenOrFail(BbsKind::kWwiv, Fixture("wwiv"));
  ExpectLookups(base,
                {
                    {"sysop", 1},
                    {"j.doe", 2},
                    {"jdoe", 0},  // WWIV compares the whole name
                    {"john doe", 2, NameField::kRealName},
                    {"oldtimer", 0, NameField::kAlias, LookupFailure::kDeleted, "is deleted"},
                    {"Sid Sleeper", 0, NameField::kAlias, LookupFailure::kInactive, "is inactive"},
                    {"J\xC3\xBCrgen", 5},
                    {"sam sysop", 0, NameField::kAlias, LookupFailure::kAmbiguous,
                     "#1 \"SYSOP\" (real name \"Sam Sysop\"), #8"},
                    {"noreal", 9},
                });
  LookupResult noReal = base.Find("noreal");
  ASSERT_TRUE(noReal.ok());
  EXPECT_EQ(noReal.value().realNameInDropFile, "NOREAL");  // an empty real name is the handle
  // Without names.lst every name is looked for in user.lst alone.
  fs::copy(Fixture("wwiv"), dir_, fs::copy_options::recursive);
  fs::remove(dir_ / "data/names.lst");
  ExpectLookups(OpenOrFail(BbsKind::kWwiv, dir_.string()), {{"sysop", 1}, {"pat.lee", 6}});
}

TEST_F(BinaryBasesTest, WwivVersionAndDamage) {
  fs::copy(Fixture("wwiv"), dir_, fs::copy_options::recursive);
  std::ofstream(dir_ / "config.json")
      << "{\"config\": {\"datadir\": \"data\", \"userreclen\": 512}}";
  auto other = UserBase::Open(BbsKind::kWwiv, dir_.string());
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().failure, LookupFailure::kDamaged);
  EXPECT_NE(other.error().message.find("gives user records of 512 bytes"), std::string::npos);

  fs::remove(dir_ / "config.json");
  std::ofstream(dir_ / "config.dat") << "old";
  auto four = UserBase::Open(BbsKind::kWwiv, dir_.string());
  ASSERT_FALSE(four.ok());
  EXPECT_NE(four.error().message.find("WWIV 4"), std::string::npos);

  Patch(dir_ / "data/user.lst", off_t{3} * 1024, std::string(31, 'X'));
  LookupResult damaged =
      OpenOrFail(BbsKind::kWwiv, (dir_ / "data/user.lst").string()).Find("nobody");
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().failure, LookupFailure::kDamaged);
  EXPECT_NE(damaged.error().message.find("user record 3 has a name without its ending NUL"),
            std::string::npos)
      << damaged.error().message;
}

TEST_F(BinaryBasesTest, WwivLockedByTheBbsIsWaitedForThenGivesItsMessage) {
  fs::copy(Fixture("wwiv"), dir_, fs::copy_options::recursive);
  const std::string lst = (dir_ / "data/user.lst").string();
  {
    testing_support::HeldLock bbs(lst, testing_support::FlockExclusive());
    ASSERT_TRUE(bbs.held());
    int tries = 0;
    LookupOptions options{.retry = [&](int attempt) {
      tries = attempt;
      if (attempt == 2) bbs.Release();
      return true;
    }};
    LookupResult user = OpenOrFail(BbsKind::kWwiv, dir_.string(), options).Find("sysop");
    ASSERT_TRUE(user.ok()) << user.error().message;
    EXPECT_EQ(tries, 2);
  }
  testing_support::HeldLock bbs(lst, testing_support::FlockExclusive());
  ASSERT_TRUE(bbs.held());
  LookupOptions giveUp{.retry = [](int attempt) { return attempt < 4; }};
  LookupResult busy = OpenOrFail(BbsKind::kWwiv, dir_.string(), giveUp).Find("sysop");
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().failure, LookupFailure::kBusy);
  EXPECT_NE(busy.error().message.find(lst + ": the file stays locked by the BBS"),
            std::string::npos)
      << busy.error().message;
}

TEST_F(BinaryBasesTest, MysticBothLayoutsOf110) {
  for (const char* root : {"mystic", "mystic-early-1.10"}) {
    SCOPED_TRACE(root);
    UserBase base = OpenOrFail(BbsKind::kMystic, Fixture(root));
    EXPECT_EQ(base.path(), Fixture(std::string(root) + "/data/users.dat"));
    ExpectLookups(base,
                  {
                      {"SYSOP", 1},
                      {"j.doe", 2},
                      {"john doe", 2, NameField::kRealName},
                      {"oldtimer", 0, NameField::kAlias, LookupFailure::kDeleted, "is deleted"},
                      {"sleeper", 0, NameField::kAlias, LookupFailure::kInactive, "is locked out"},
                      {"J\xC3\xBCrgen", 5},
                      {"SysopX", 0},  // the bytes after the length do not count
                      {"sam sysop", 0, NameField::kAlias, LookupFailure::kAmbiguous, "#8"},
                  });
  }
}

TEST_F(BinaryBasesTest, MysticDataPathAndDamage) {
  fs::copy(Fixture("mystic"), dir_ / "bbs", fs::copy_options::recursive);
  fs::rename(dir_ / "bbs/data", dir_ / "elsewhere");
  const std::string path = (dir_ / "elsewhere").string() + "/";
  Patch(dir_ / "bbs/mystic.dat", 98, std::string(1, static_cast<char>(path.size())) + path);
  auto base = UserBase::Open(BbsKind::kMystic, (dir_ / "bbs").string());
  ASSERT_TRUE(base.ok()) << base.error().message;
  EXPECT_EQ(base.value().path(), path + "users.dat");

  Patch(dir_ / "elsewhere/users.dat", 1536 + 8, "\x7F");  // record 2's Handle length
  LookupResult damaged = base.value().Find("nobody");
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().failure, LookupFailure::kDamaged);
  EXPECT_NE(damaged.error().message.find("user record 2 has a name longer than 30 characters"),
            std::string::npos)
      << damaged.error().message;

  std::ofstream(dir_ / "foreign.dat", std::ios::binary) << std::string(size_t{1536} * 2, '\xFF');
  LookupResult foreign = OpenOrFail(BbsKind::kMystic, (dir_ / "foreign.dat").string()).Find("x");
  ASSERT_FALSE(foreign.ok());
  EXPECT_NE(foreign.error().message.find("not a Mystic 1.10 users.dat"), std::string::npos);
}

TEST_F(BinaryBasesTest, Maximus) {
  struct Variant {
    const char* name;
    bool withIndex;
  } variants[] = {{"with user.idx", true}, {"without user.idx", false}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    fs::remove_all(dir_ / "max");
    fs::copy(Fixture("maximus"), dir_ / "max");
    if (!v.withIndex) fs::remove(dir_ / "max/user.idx");
    ExpectLookups(
        OpenOrFail(BbsKind::kMaximus, (dir_ / "max").string()),
        {
            {"sysop", 1},
            {"SAM SYSOP", 0, NameField::kAlias, LookupFailure::kAmbiguous, "#8 \"Helper\""},
            {"john doe", 2, NameField::kRealName},
            {"j.doe", 2},
            {"oldtimer", 0, NameField::kAlias, LookupFailure::kDeleted, "is deleted"},
            {"J\xC3\xBCrgen Gro\xC3\x9F", 5, NameField::kRealName},
            {"nia noalias", 9, NameField::kRealName},
            {"noalias", 0},
        });
  }
}

TEST_F(BinaryBasesTest, MaximusRecordVersions) {
  struct Case {
    const char* name;
    char structLen;
    const char* message;
  } cases[] = {
      {"Opus / Maximus 1.00", 0, "holds 180-byte Opus or Maximus 1.00 records"},
      {"another length", 24, "holds records of 480 bytes; Maximus 3's are 460"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy(Fixture("maximus/user.bbs"), dir_ / "user.bbs", fs::copy_options::overwrite_existing);
    Patch(dir_ / "user.bbs", 161, std::string(1, c.structLen));
    auto base = UserBase::Open(BbsKind::kMaximus, dir_.string());
    ASSERT_FALSE(base.ok());
    EXPECT_EQ(base.error().failure, LookupFailure::kDamaged);
    EXPECT_NE(base.error().message.find(c.message), std::string::npos) << base.error().message;
  }
}

}  // namespace
}  // namespace userbase
