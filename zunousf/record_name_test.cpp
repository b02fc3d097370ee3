/*
 * Runs ChooseStoredName over a table of cases that vary the BBS, the drop file and --name for one
 * user. The answers come from the user base's own table of what each BBS writes, so a change there
 * can fail a case here. A case expects either the stored bytes or a usage error with a telling
 * piece of text.
 */
#include "zunousf/record_name.h"

#include <gtest/gtest.h>

namespace zunousf {
namespace {

using userbase::BbsKind;
using userbase::DropFile;

// Alias and real name must differ, or the stored bytes could not show which of the two was chosen.
userbase::BbsUser Jane() {
  userbase::BbsUser user;
  user.alias = user.aliasInDropFile = user.aliasShown = "Sly";
  user.realName = user.realNameInDropFile = user.realNameShown = "Jane Doe";
  return user;
}

TEST(RecordNameTest, TheBbsTheDropFileAndTheOptionChooseTheName) {
  struct Case {
    const char* label;
    BbsKind kind;
    std::optional<DropFile> dropFile;
    std::optional<NameKind> option;
    const char* stored;  // nullptr: a usage error
    const char* text;    // a part of the reason, or of the error
  } cases[] = {
      {"DOOR32.SYS carries the real name", BbsKind::kSynchronet, DropFile::kDoor32Sys, std::nullopt,
       "Jane Doe", ""},
      {"--name agrees", BbsKind::kMystic, DropFile::kDoorSys, NameKind::kReal, "Jane Doe", ""},
      {"--name contradicts the table", BbsKind::kMystic, DropFile::kDoorSys, NameKind::kAlias,
       nullptr, "--name alias cannot be"},
      {"the door's setting decides", BbsKind::kSynchronet, DropFile::kDoorSys, std::nullopt,
       nullptr, "give --name alias or --name real"},
      {"... alias", BbsKind::kSynchronet, DropFile::kDoorSys, NameKind::kAlias, "Sly", ""},
      {"... real", BbsKind::kSynchronet, DropFile::kDoorSys, NameKind::kReal, "Jane Doe", ""},
      {"an alias system decides", BbsKind::kMaximusNg, DropFile::kDoor32Sys, std::nullopt, nullptr,
       "--name"},
      {"no drop file named: all carry one name", BbsKind::kSpitfire, std::nullopt, std::nullopt,
       "Sly", ""},
      {"no drop file named: one is not known", BbsKind::kMystic, std::nullopt, std::nullopt,
       nullptr, "give --drop-file KIND"},
      {"no drop file named: --name settles the rest", BbsKind::kMystic, std::nullopt,
       NameKind::kReal, "Jane Doe", "every drop file"},
      {"no drop file named, the setting decides one", BbsKind::kSynchronet, std::nullopt,
       std::nullopt, nullptr, "give --drop-file KIND"},
  };
  // The label goes into the trace, so a failure names its case. An ASSERT ends the whole test,
  // leaving later cases unrun, while an EXPECT lets the loop go on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto chosen = ChooseStoredName(c.kind, c.dropFile, Jane(), c.option);
    if (c.stored == nullptr) {
      // The result must be known to be an error before error() is read below; the same holds for
      // value() after the opposite ASSERT.
      ASSERT_FALSE(chosen.ok()) << chosen.value().bytes;
      EXPECT_NE(chosen.error().message.find(c.text), std::string::npos) << chosen.error().message;
      continue;
    }
    ASSERT_TRUE(chosen.ok()) << chosen.error().message;
    EXPECT_EQ(chosen.value().bytes, c.stored);
    EXPECT_NE(chosen.value().reason.find(c.text), std::string::npos) << chosen.value().reason;
  }
}

}  // namespace
}  // namespace zunousf
