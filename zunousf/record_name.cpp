#include "zunousf/record_name.h"

namespace zunousf {

namespace {

std::string_view Word(NameKind kind) { return kind == NameKind::kAlias ? "alias" : "real"; }

const std::string& NameOf(const UserNames& user, NameKind kind) {
  return kind == NameKind::kAlias ? user.alias : user.real;
}

std::string Described(NameKind kind) {
  return kind == NameKind::kAlias ? "the alias" : "the real name";
}

}  // namespace

platform::Result<StoredName, UsageError> ChooseStoredName(const NameRule& rule,
                                                          std::optional<NameKind> option,
                                                          const UserNames& user) {
  NameKind kind;
  std::string why = rule.reason;
  if (rule.name == WrittenName::kSetting) {
    if (!option) {
      return UsageError{rule.reason + ": give --name alias or --name real as that BBS is set up"};
    }
    kind = *option;
    why += "; --name " + std::string(Word(kind));
  } else {
    kind = rule.name == WrittenName::kAlias ? NameKind::kAlias : NameKind::kReal;
    if (option && *option != kind) {
      return UsageError{"--name " + std::string(Word(*option)) + " cannot be: " + rule.reason};
    }
  }
  NameKind stored = kind;
  if (NameOf(user, kind).empty()) {
    stored = kind == NameKind::kAlias ? NameKind::kReal : NameKind::kAlias;
    why += "; the user has no " + std::string(kind == NameKind::kAlias ? "alias" : "real name") +
           ", so the BBS writes " + Described(stored);
  }
  const std::string& name = NameOf(user, stored);
  return StoredName{name, "stored " + Described(stored) + " \"" + name + "\": " + why};
}

}  // namespace zunousf
