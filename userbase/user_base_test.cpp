/*
 * Checks the parts that all BBS kinds share: the table of kinds, detection of a BBS from its
 * directory, the errors of opening a wrong path, the choice of name for each drop file, and the
 * lock wait. Fixture directories stand for whole BBSes and are only read; what needs an altered or
 * empty directory works in a scratch one. Most tests walk a table of cases, with a trace naming
 * the row that failed. Spitfire's lookups are tested here too, through the shared helpers.
 */
#include "userbase/user_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/scratch_dir.h"
#include "userbase/test_support.h"

namespace userbase {
namespace {

namespace fs = std::filesystem;
using testing_support::Fixture;

TEST(BbsKindTest, EveryRowHasItsWordAndStandsInTheEnumsOrder) {
  // The count is a literal, so a new BBS kind needs a new number here as well as its row.
  ASSERT_EQ(BbsKinds().size(), 8u);
  for (size_t i = 0; i < BbsKinds().size(); ++i) {
    const BbsKindInfo& row = BbsKinds()[i];
    SCOPED_TRACE(row.word);
    EXPECT_EQ(static_cast<size_t>(row.kind), i);
    EXPECT_EQ(BbsKindFromWord(row.word), row.kind);
    // Compares addresses: KindInfo must hand out the row of the table itself, not a copy.
    EXPECT_EQ(&KindInfo(row.kind), &row);
  }
  // Words match exactly as listed, so a capital letter is enough to make one unknown.
  EXPECT_FALSE(BbsKindFromWord("Synchronet").has_value());
  EXPECT_FALSE(BbsKindFromWord("").has_value());
}

TEST(BbsKindTest, DetectedWhenTheLayoutIsUnmistakable) {
  struct Case {
    std::string dir;
    BbsKind kind;
  } cases[] = {
      {Fixture("synchronet"), BbsKind::kSynchronet},
      {Fixture("synchronet-3.19"), BbsKind::kSynchronet},
      {Fixture("spitfire"), BbsKind::kSpitfire},
      {Fixture("enigma-0.5"), BbsKind::kEnigma},
      {Fixture("wwiv"), BbsKind::kWwiv},
      {Fixture("mystic"), BbsKind::kMystic},
      {Fixture("maximus"), BbsKind::kMaximus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    auto kind = DetectBbsKind(c.dir);
    // An ASSERT, because value() below may be read only when a kind was found.
    ASSERT_TRUE(kind.ok()) << kind.error().message;
    EXPECT_EQ(kind.value(), c.kind);
  }
  // The order matters: the directory must still be empty for the first detection, and is then
  // filled with two layouts for the second.
  testing_fakes::ScratchDir scratch("detect_test_");
  auto none = DetectBbsKind(scratch.path().string());
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().message.find("give --bbs synchronet|enigma|"), std::string::npos);
  fs::copy(Fixture("synchronet"), scratch.path(), fs::copy_options::recursive);
  // Copied under a lower-case name, so detection must find the file whatever the case of its name.
  fs::copy(Fixture("spitfire/SFUSERS.DAT"), scratch.path() / "sfusers.dat");
  auto two = DetectBbsKind(scratch.path().string());
  ASSERT_FALSE(two.ok());
  EXPECT_NE(two.error().message.find("Synchronet and Spitfire"), std::string::npos)
      << two.error().message;
}

TEST(UserBaseTest, WhatIsNoUserFileFailsAtOnce) {
  testing_fakes::ScratchDir scratch("user_base_test_");
  EXPECT_EQ(UserBase::Open(BbsKind::kSynchronet, (scratch / "missing").string()).error().failure,
            LookupFailure::kCannotRead);
  EXPECT_NE(UserBase::Open(BbsKind::kSynchronet, Fixture("spitfire/SFUSERS.DAT"))
                .error()
                .message.find("is not Synchronet's user.tab or user.dat"),
            std::string::npos);
  // The directory exists but holds nothing, unlike the missing path above, so the error must speak
  // of the user base and not of the path.
  EXPECT_NE(UserBase::Open(BbsKind::kSynchronet, scratch.path().string())
                .error()
                .message.find("no Synchronet user base here"),
            std::string::npos);
}

TEST(SpitfireKindTest, OneNamePerUser) {
  // Each pair is a typed name and the number expected. The two trailing blanks of "JOHN DOE  " are
  // dropped and case is folded, so it reaches user 2 just as "john doe" does.
  testing_support::ExpectLookups(
      testing_support::OpenOrFail(BbsKind::kSpitfire, Fixture("spitfire")),
      {{"john doe", 2}, {"JOHN DOE  ", 2}, {"Old Timer", 3}, {"j.doe", 0}});
}

TEST(DropNameTest, TheNameTheDoorReadsByBbsAndDropFile) {
  // Alias and real name differ, so the bytes returned show which field was chosen.
  BbsUser user;
  user.number = 2;
  user.alias = user.aliasInDropFile = user.aliasShown = "jdoe";
  user.realName = user.realNameInDropFile = user.realNameShown = "John Doe";
  // For Maximus NG with the alias setting: having no alias, this user must get "John Doe" even so.
  BbsUser noAlias = user;
  noAlias.alias = noAlias.aliasInDropFile = noAlias.aliasShown = "";
  constexpr std::optional<NameField> kNone;
  constexpr std::optional<NameField> kAlias = NameField::kAlias;
  constexpr std::optional<NameField> kReal = NameField::kRealName;
  // The setting counts only where the BBS leaves the choice open. Synchronet's DOOR32.SYS gives
  // "John Doe" even with kAlias, while its DOOR.SYS gives no name without a setting and "jdoe"
  // with kAlias.
  struct Case {
    BbsKind kind;
    DropFile file;
    std::optional<NameField> setting;
    const BbsUser* who;
    const char* bytes;  // nullptr: no name
    std::optional<DropNameGap> gap = std::nullopt;
  } cases[] = {
      {BbsKind::kSynchronet, DropFile::kDoor32Sys, kNone, &user, "John Doe"},
      {BbsKind::kSynchronet, DropFile::kDoor32Sys, kAlias, &user, "John Doe"},  // a fact wins
      {BbsKind::kSynchronet, DropFile::kDoorSys, kNone, &user, nullptr,
       DropNameGap::kNeedsNameSetting},
      {BbsKind::kSynchronet, DropFile::kDoorSys, kAlias, &user, "jdoe"},
      {BbsKind::kSynchronet, DropFile::kDoorSys, kReal, &user, "John Doe"},
      {BbsKind::kSynchronet, DropFile::kChainTxt, kNone, &user, "John Doe"},
      {BbsKind::kSynchronet, DropFile::kDorinfoDef, kNone, &user, nullptr,
       DropNameGap::kNeedsNameSetting},
      {BbsKind::kSynchronet, DropFile::kDorinfoDef, kReal, &user, "John Doe"},
      {BbsKind::kEnigma, DropFile::kDoorSys, kNone, &user, "John Doe"},
      {BbsKind::kEnigma, DropFile::kChainTxt, kReal, &user, nullptr, DropNameGap::kNotUsable},
      {BbsKind::kMystic, DropFile::kChainTxt, kNone, &user, "John Doe"},
      {BbsKind::kWwiv, DropFile::kDoor32Sys, kNone, &user, "John Doe"},
      {BbsKind::kMagicka, DropFile::kDoorSys, kNone, &user, "John Doe"},
      {BbsKind::kMaximus, DropFile::kDoorSys, kNone, &user, "John Doe"},
      {BbsKind::kMaximus, DropFile::kDoor32Sys, kNone, &user, nullptr,
       DropNameGap::kNeedsNameSetting},
      {BbsKind::kMaximusNg, DropFile::kDoor32Sys, kNone, &user, nullptr,
       DropNameGap::kNeedsNameSetting},
      {BbsKind::kMaximusNg, DropFile::kDoor32Sys, kAlias, &user, "jdoe"},
      {BbsKind::kMaximusNg, DropFile::kDoorSys, kAlias, &noAlias, "John Doe"},
      {BbsKind::kMaximusNg, DropFile::kChainTxt, kAlias, &user, nullptr, DropNameGap::kNotUsable},
      {BbsKind::kSpitfire, DropFile::kSfdoorsDat, kNone, &user, "jdoe"},
      {BbsKind::kSpitfire, DropFile::kDoorSys, kNone, &user, "jdoe"},
  };
  for (const Case& c : cases) {
    // The drop file appears as its enum number: "synchronet 1" is the DOOR.SYS row.
    SCOPED_TRACE(std::string(KindInfo(c.kind).word) + " " +
                 std::to_string(static_cast<int>(c.file)));
    auto name = NameInDropFile(c.kind, c.file, *c.who, c.setting);
    if (c.bytes) {
      ASSERT_TRUE(name.ok()) << name.error().reason;
      EXPECT_EQ(name.value().bytes, c.bytes);
      EXPECT_FALSE(name.value().reason.empty());
    } else {
      ASSERT_FALSE(name.ok()) << name.value().bytes;
      // A row with neither bytes nor gap fails here, since a real gap never equals an empty
      // optional.
      EXPECT_EQ(name.error().gap, c.gap);
      if (c.gap == DropNameGap::kNeedsNameSetting) {
        EXPECT_NE(name.error().reason.find("cannot tell: "), std::string::npos);
        EXPECT_NE(name.error().reason.find("decided by --name alias|real"), std::string::npos);
      }
    }
  }
}

// Covers both path separators, either case, and an empty name, which is shorter than the 12
// characters searched for DORINFO. "DORINFO1.DEF" fills those 12 exactly.
TEST(DropNameTest, DropFileKindFromItsName) {
  struct Case {
    const char* name;
    DropFile file;
  } cases[] = {
      {"door32.sys", DropFile::kDoor32Sys},
      {"/sbbs/node1/DOOR.SYS", DropFile::kDoorSys},
      {"C:\\BBS\\chain.txt", DropFile::kChainTxt},
      {"/bbs/DORINFO1.DEF", DropFile::kDorinfoDef},
      {"sfdoors.dat", DropFile::kSfdoorsDat},
      {"PCBOARD.SYS", DropFile::kOther},
      {"", DropFile::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DropFileFromName(c.name), c.file);
  }
}

TEST(LockWaitTest, BoundedWaitGivesUpOnceItsTimeHasPassed) {
  // With a bound of 0 ms the time is already up at attempt 1, so the result doesn't depend on the
  // clock.
  LockRetry none = BoundedLockWait(std::chrono::milliseconds(0));
  EXPECT_FALSE(none(1));
}

}  // namespace
}  // namespace userbase
