/*
 * Checks lookups in the three SQLite user bases through UserBase. Build turns an SQL fixture into
 * a database where the BBS would keep it, OpenOrFail opens it as one BbsKind, and ExpectLookups
 * runs a table of typed names against the expected user numbers or failures. Other tests write
 * configuration files that point elsewhere, hold a lock from a second connection, or supply
 * damaged and unreadable databases. The databases are built in a scratch directory, apart from one
 * kept ready among the fixtures.
 */
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/scratch_dir.h"
#include "userbase/test_support.h"

namespace userbase {
namespace {

namespace fs = std::filesystem;
using testing_support::ExpectLookups;
using testing_support::Fixture;
using testing_support::LookupCase;
using testing_support::OpenOrFail;

// Runs SQL on a database, made when missing.
void Execute(const fs::path& db, const std::string& sql) {
  sqlite3* raw = nullptr;
  // A failed ASSERT returns from this helper only; the test that called it goes on.
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error);
  // Copied before sqlite3_free releases the text. The connection is closed before rc is asserted,
  // because a failed ASSERT would return and leave it open.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(raw);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// The fixture's SQL made into a database at `db`.
void Build(const std::string& sqlFixture, const fs::path& db) {
  // SQLite creates a missing database file but not the directories above it.
  fs::create_directories(db.parent_path());
  std::ifstream in(Fixture(sqlFixture));
  std::stringstream sql;
  sql << in.rdbuf();
  Execute(db, sql.str());
}

class SqliteBasesTest : public ::testing::Test {
 protected:
  testing_fakes::ScratchDir scratch_{"sqlite_bases_test_"};
  // Initialised from scratch_, so it has to be declared after it.
  fs::path dir_ = scratch_.path();
};

TEST_F(SqliteBasesTest, Enigma) {
  Build("enigma.sql", dir_ / "db/user.sqlite3");
  // The number is 0 where no user may be given. LikeEscaped turns "john%" into "john\%", which
  // matches only a real percent sign. "pat" is an active login name, so ScanEnigma returns before
  // it looks at real names; "pat lee" is no login name and fits the real names of #8 and #9, hence
  // ambiguous. For "odd", strtod stops at the first letter of "two", and the account is reported
  // as damaged rather than given a guessed status.
  ExpectLookups(OpenOrFail(BbsKind::kEnigma, dir_.string()),
                {
                    {"boss", 1},
                    {"JOHND", 2},  // account_status "2.0" is active
                    {"john doe", 2, NameField::kRealName},
                    {"john%", 0},  // no wildcard
                    {"j_hnd", 0},
                    {"sleeper", 0, NameField::kAlias, LookupFailure::kInactive,
                     "is inactive (awaiting activation)"},
                    {"Ban Ned", 0, NameField::kAlias, LookupFailure::kInactive, "is disabled"},
                    {"locked", 0, NameField::kAlias, LookupFailure::kInactive, "is locked out"},
                    {"J\xC3\xBCrgen Gro\xC3\x9F", 6, NameField::kRealName},
                    {"J\x81rgen Gro\xE1", 6, NameField::kRealName},  // typed in code page 437
                    {"pat lee", 0, NameField::kAlias, LookupFailure::kAmbiguous,
                     "#8 \"pat\" (real name \"Pat Lee\"), #9 \"patl\""},
                    {"pat", 8},
                    {"sam", 10},  // a login name before another user's real name
                    {"odd", 0, NameField::kAlias, LookupFailure::kDamaged,
                     "account_status \"two\" is no number"},
                    {"nameless", 13},
                    {"nobody", 0, NameField::kAlias, LookupFailure::kNotFound,
                     "No user \"nobody\" in ENiGMA"},
                });
}

TEST_F(SqliteBasesTest, EnigmaWritesCodePage437AfterCleaningTheName) {
  Build("enigma.sql", dir_ / "db/user.sqlite3");
  UserBase base = OpenOrFail(BbsKind::kEnigma, dir_.string());
  struct Case {
    const char* typed;
    const char* alias;
    // Expected bytes in code page 437, where \x81 is ü and \xE1 is ß.
    const char* real;
  } cases[] = {
      {"jurgen", "jurgen", "J\x81rgen Gro\xE1"},
      {"acdc", "acdc", "ACDC Fan"},
      {"nameless", "nameless", "nameless"},  // no real name: the login name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    LookupResult user = base.Find(c.typed);
    // Ends the test on a failed lookup, which has no value for the checks below to read.
    ASSERT_TRUE(user.ok()) << user.error().message;
    EXPECT_EQ(user.value().aliasInDropFile, c.alias);
    EXPECT_EQ(user.value().realNameInDropFile, c.real);
  }
  // The name for display stays in UTF-8, with ü as the two bytes C3 BC, while the drop file gets
  // the single byte 81.
  EXPECT_EQ(base.Find("jurgen").value().realNameShown, "J\xC3\xBCrgen Gro\xC3\x9F");
}

TEST_F(SqliteBasesTest, EnigmaDatabaseWrittenByTheBbs) {
  ExpectLookups(OpenOrFail(BbsKind::kEnigma, Fixture("enigma-0.5")),
                {{"boss", 1},
                 {"loop sysop", 1, NameField::kRealName},
                 {"johnd", 2},
                 {"John Doe", 2, NameField::kRealName}});
  // Names the database file itself instead of the BBS directory; LocateSqlite takes a regular file
  // as it stands.
  LookupResult john =
      OpenOrFail(BbsKind::kEnigma, Fixture("enigma-0.5/db/user.sqlite3")).Find("johnd");
  ASSERT_TRUE(john.ok());
  EXPECT_EQ(john.value().realNameInDropFile, "John Doe");
}

TEST_F(SqliteBasesTest, EnigmaConfigurationNamesTheDatabaseDirectory) {
  // Nothing is built at db/user.sqlite3, so the open can succeed only through the configured
  // directory.
  Build("enigma.sql", dir_ / "elsewhere/user.sqlite3");
  fs::create_directories(dir_ / "config");
  // SimpleSetting takes the first line whose trimmed key is `db`, whatever block it stands in, and
  // strips the quotes. The directory is absolute, and joining it to the BBS directory must leave
  // it so, as the path checked below shows.
  std::ofstream(dir_ / "config/config.hjson")
      << "{\n  paths: {\n    db: \"" << (dir_ / "elsewhere").string() << "\"\n  }\n}\n";
  auto base = UserBase::Open(BbsKind::kEnigma, dir_.string());
  ASSERT_TRUE(base.ok()) << base.error().message;
  EXPECT_EQ(base.value().path(), (dir_ / "elsewhere/user.sqlite3").string());
}

TEST_F(SqliteBasesTest, MaximusNg) {
  Build("maximus-ng.sql", dir_ / "data/users/user.db");
  // One query compares alias and real name together, so the scan gives login names no precedence,
  // unlike ENiGMA's. A row whose alias differs from the typed name is reported as a real-name
  // match, and the lowest bit of delflag marks a user as deleted.
  ExpectLookups(OpenOrFail(BbsKind::kMaximusNg, dir_.string()),
                {
                    {"sysop", 1},
                    {"JDOE", 2},
                    {"john doe", 2, NameField::kRealName},
                    {"oldtimer", 0, NameField::kAlias, LookupFailure::kDeleted, "is deleted"},
                    {"J\xC3\xBCrgen", 4},
                    {"J\xC3\x9Crgen", 0},  // NOCASE folds A-Z only
                    {"pat", 0, NameField::kAlias, LookupFailure::kAmbiguous, "#5"},
                    {"pat leeds", 6, NameField::kRealName},
                    {"nia noalias", 7, NameField::kRealName},
                });
  // Typed in code page 437, the name must still find the UTF-8 one. The drop file then gets the
  // UTF-8 bytes, where ENiGMA's names are converted.
  LookupResult jurgen = OpenOrFail(BbsKind::kMaximusNg, dir_.string()).Find("J\x81rgen");
  ASSERT_TRUE(jurgen.ok()) << jurgen.error().message;
  EXPECT_EQ(jurgen.value().aliasInDropFile, "J\xC3\xBCrgen");  // the bytes as held
}

TEST_F(SqliteBasesTest, MaximusNgConfigurationNamesTheUserFile) {
  Build("maximus-ng.sql", dir_ / "etc/people.db");
  fs::create_directories(dir_ / "config");
  // file_password gives the path without its extension: LocateMaximusNg adds ".db", so
  // "etc/people" leads to etc/people.db.
  std::ofstream(dir_ / "config/maximus.toml")
      << "[system]\nsys_path = \"" << dir_.string() << "\"\nfile_password = \"etc/people\"\n";
  auto base = UserBase::Open(BbsKind::kMaximusNg, dir_.string());
  ASSERT_TRUE(base.ok()) << base.error().message;
  EXPECT_EQ(base.value().path(), (dir_ / "etc/people.db").string());
  // Detection must recognise this layout too, with no data/users/user.db to go by.
  auto kind = DetectBbsKind(dir_.string());
  ASSERT_TRUE(kind.ok()) << kind.error().message;
  EXPECT_EQ(kind.value(), BbsKind::kMaximusNg);
}

TEST_F(SqliteBasesTest, Magicka) {
  Build("magicka.sql", dir_ / "users.sq3");
  // ScanMagicka splits the typed name at each blank, so "john doe" is tried as first name "john"
  // and last name "doe". "pat lee" is no login name and fits two users that way, so both are
  // listed.
  ExpectLookups(OpenOrFail(BbsKind::kMagicka, dir_.string()),
                {
                    {"SYSOP", 1},
                    {"john doe", 2, NameField::kRealName},
                    {"jurgen", 3},
                    {"j\xC3\xBCrgen gro\xC3\x9F", 3, NameField::kRealName},
                    {"pat lee", 0, NameField::kAlias, LookupFailure::kAmbiguous,
                     "#4 \"pat1\" (real name \"Pat Lee\"), #5"},
                    {"nobody", 0},
                    {"Sam Sysop", 6},  // a login name before another user's real name
                });
  // This root has no users.sq3 of its own; `BBS Path` leads back to the database built above.
  fs::create_directories(dir_ / "root/config");
  std::ofstream(dir_ / "root/config/bbs.ini")
      << "[main]\nBBS Name = Test\n[paths]\nBBS Path = " << dir_.string() << "\n";
  auto base = UserBase::Open(BbsKind::kMagicka, (dir_ / "root").string());
  ASSERT_TRUE(base.ok()) << base.error().message;
  EXPECT_EQ(base.value().path(), (dir_ / "users.sq3").string());
}

TEST_F(SqliteBasesTest, DatabaseLockedByTheBbsIsWaitedForThenGivesItsMessage) {
  Build("magicka.sql", dir_ / "users.sq3");
  sqlite3* bbs = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "users.sq3").c_str(), &bbs), SQLITE_OK);
  // The second connection plays the running BBS: its exclusive transaction keeps the lookup from
  // reading until it ends.
  ASSERT_EQ(sqlite3_exec(bbs, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  int tries = 0;
  // OnBusy adds one to SQLite's count, so attempts start at 1: the first two ask for another try
  // and the third gives up, which leaves tries at 3.
  LookupOptions giveUp{.retry = [&](int attempt) {
    tries = attempt;
    return attempt < 3;
  }};
  LookupResult busy = OpenOrFail(BbsKind::kMagicka, dir_.string(), giveUp).Find("sysop");
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().failure, LookupFailure::kBusy);
  EXPECT_NE(busy.error().message.find("stays locked by the BBS"), std::string::npos);
  EXPECT_EQ(tries, 3);
  // Releases the lock from inside the busy handler, so the next try succeeds without a second
  // thread or a wait. The COMMIT runs on the other connection, not on the one that is waiting.
  LookupOptions release{.retry = [&](int) {
    sqlite3_exec(bbs, "COMMIT", nullptr, nullptr, nullptr);
    return true;
  }};
  LookupResult user = OpenOrFail(BbsKind::kMagicka, dir_.string(), release).Find("sysop");
  // Closed before the assertion, which would return with the connection still open.
  sqlite3_close(bbs);
  ASSERT_TRUE(user.ok()) << user.error().message;
}

TEST_F(SqliteBasesTest, DamagedOrForeignDatabaseIsNamed) {
  // Two different failures: these bytes lack the SQLite header, which gives SQLITE_NOTADB, while
  // other.db is a sound database without the user table, so preparing the query gives
  // SQLITE_ERROR.
  std::ofstream(dir_ / "garbage.db") << std::string(4096, 'x');
  Execute(dir_ / "other.db", "CREATE TABLE t(x);");
  struct Case {
    BbsKind kind;
    fs::path file;
    const char* message;
  } cases[] = {
      {BbsKind::kEnigma, dir_ / "garbage.db",
       "is not an ENiGMA\xC2\xBD user database (not an SQLite database)"},
      {BbsKind::kMagicka, dir_ / "other.db",
       "is not a Magicka user database: no such table: users"},
      {BbsKind::kMaximusNg, dir_ / "other.db", "no such table: users"},
      {BbsKind::kEnigma, dir_ / "other.db", "no such table: user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Both files open without complaint, because SQLite reads the content only when a query needs
    // it; the failure shows in Find.
    LookupResult result = OpenOrFail(c.kind, c.file.string()).Find("sysop");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().failure, LookupFailure::kDamaged);
    EXPECT_TRUE(result.error().message.starts_with(c.file.string() + ": is not "))
        << result.error().message;
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
  }
}

TEST_F(SqliteBasesTest, WalDatabaseInADirectoryThisUserMayNotWrite) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  Build("maximus-ng.sql", dir_ / "data/users/user.db");
  // With a -shm file already there, the reader would not have to create one, and the failure
  // tested here might not occur.
  ASSERT_FALSE(fs::exists(dir_ / "data/users/user.db-shm"));
  // Read and search rights without write: the database can be found and read, but nothing can be
  // created beside it.
  fs::permissions(dir_ / "data/users", fs::perms::owner_read | fs::perms::owner_exec);
  LookupResult result = OpenOrFail(BbsKind::kMaximusNg, dir_.string()).Find("sysop");
  // Restored before anything is asserted, since a failed ASSERT would return and leave a directory
  // whose files cannot be deleted.
  fs::permissions(dir_ / "data/users", fs::perms::owner_all);
  // A database this user may not read at all says so instead.
  fs::permissions(dir_ / "data/users/user.db", fs::perms::none);
  // Failure checks access() before it gives the WAL advice, so a file without read permission
  // yields the system's own error.
  LookupResult unreadable = OpenOrFail(BbsKind::kMaximusNg, dir_.string()).Find("sysop");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_NE(unreadable.error().message.find("Permission denied"), std::string::npos)
      << unreadable.error().message;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().failure, LookupFailure::kCannotRead);
  EXPECT_NE(result.error().message.find("WAL mode needs its -shm file"), std::string::npos)
      << result.error().message;
}

}  // namespace
}  // namespace userbase
