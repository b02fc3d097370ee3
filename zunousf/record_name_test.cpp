#include "zunousf/record_name.h"

#include <gtest/gtest.h>

namespace zunousf {
namespace {

constexpr const char* kSure = "the BBS writes it into DOOR32.SYS line 6";

TEST(RecordNameTest, TheRuleAndTheOptionChooseTheName) {
  const UserNames both{"Sly", "John Doe"};
  struct Case {
    const char* label;
    WrittenName rule;
    std::optional<NameKind> option;
    UserNames user;
    const char* stored;  // nullptr: a usage error
    const char* why;     // a part of the explanation, or of the error
  } cases[] = {
      {"real by the rule", WrittenName::kReal, std::nullopt, both, "John Doe",
       "stored the real name \"John Doe\": the BBS writes"},
      {"alias by the rule", WrittenName::kAlias, std::nullopt, both, "Sly", "stored the alias"},
      {"option agrees", WrittenName::kReal, NameKind::kReal, both, "John Doe", kSure},
      {"option contradicts", WrittenName::kReal, NameKind::kAlias, both, nullptr,
       "--name alias cannot be: the BBS writes"},
      {"setting, no option", WrittenName::kSetting, std::nullopt, both, nullptr,
       "give --name alias or --name real"},
      {"setting, alias", WrittenName::kSetting, NameKind::kAlias, both, "Sly", "--name alias"},
      {"setting, real", WrittenName::kSetting, NameKind::kReal, both, "John Doe", "--name real"},
      {"no real name",
       WrittenName::kReal,
       std::nullopt,
       {"SLY", ""},
       "SLY",
       "no real name, so the BBS writes the alias"},
      {"no alias",
       WrittenName::kSetting,
       NameKind::kAlias,
       {"", "Ann"},
       "Ann",
       "no alias, so the BBS writes the real name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto chosen = ChooseStoredName({c.rule, kSure}, c.option, c.user);
    if (c.stored == nullptr) {
      ASSERT_FALSE(chosen.ok());
      EXPECT_NE(chosen.error().message.find(c.why), std::string::npos) << chosen.error().message;
      continue;
    }
    ASSERT_TRUE(chosen.ok()) << chosen.error().message;
    EXPECT_EQ(chosen.value().name, c.stored);
    EXPECT_NE(chosen.value().why.find(c.why), std::string::npos) << chosen.value().why;
  }
}

}  // namespace
}  // namespace zunousf
