/*
 * Turns the sysop's word for a BBS into a UserBase and looks a typed name up in Spitfire's user
 * file. ChooseUserBase comes first: FindUser and NameRuleFor take the UserBase it builds. Failures
 * come back as results with a message for the sysop, including the run-time errors raised while
 * the user file is read.
 */
#include "zunousf/user_base.h"

#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "userbase/spitfire_users.h"

namespace zunousf {

namespace {

struct Kind {
  std::string_view word;
  std::string_view name;
};

constexpr Kind kKinds[] = {
    {"synchronet", "Synchronet"}, {"enigma", "ENiGMA½"},
    {"mystic", "Mystic"},         {"wwiv", "WWIV"},
    {"maximus", "Maximus"},       {"maximus-ng", "Maximus NG"},
    {"magicka", "Magicka"},       {"spitfire", "Spitfire"},
};

// The pointer leads into the constant table, so it stays valid; null means that no word matched,
// case aside.
const Kind* KindOf(std::string_view word) {
  for (const Kind& k : kKinds) {
    if (platform::EqualsCaseBlind(k.word, word)) return &k;
  }
  return nullptr;
}

}  // namespace

bool IsBbsWord(std::string_view word) { return KindOf(word) != nullptr; }

std::string BbsWords() {
  std::string out;
  for (const Kind& k : kKinds) {
    if (!out.empty()) out += ", ";
    out += k.word;
  }
  return out;
}

platform::Result<UserBase, UsageError> ChooseUserBase(const BbsOption& option) {
  const Kind* kind = KindOf(option.kindWord);
  if (!kind) {
    return UsageError{"the kind of BBS in " + option.dir +
                      " cannot be told: give --bbs KIND DIR, KIND one of " + BbsWords()};
  }
  // Stores the table's spelling, not the typed one: "SPITFIRE" becomes "spitfire", which
  // FindUser's exact comparison relies on.
  return UserBase{std::string(kind->word), std::string(kind->name), option.dir};
}

platform::Result<UserNames, LookupFailure> FindUser(const UserBase& base,
                                                    std::string_view typedName,
                                                    const platform::Environment& env) {
  if (base.kindWord != "spitfire") {
    return LookupFailure{"the user base of " + base.name + " cannot be read yet"};
  }
  const std::string path = platform::ResolveDosPath(base.dir + "/SFUSERS.DAT", env);
  try {
    userbase::SpitfireUserFile users = userbase::SpitfireUserFile::Open(path);
    // The search uses capitals, so "jane doe" is looked up and returned as "JANE DOE"; the error
    // message keeps the name as typed.
    const std::string key = platform::UpperCase(typedName);
    if (!users.FindSpitfireUser(key)) {
      return LookupFailure{"no user \"" + std::string(typedName) + "\" in " + path};
    }
    return UserNames{key, key};
  } catch (const platform::RunTimeError& e) {
    return LookupFailure{"Spitfire's user file " + path + " cannot be read: " + e.what()};
  }
}

NameRule NameRuleFor(const UserBase& base, int /*dropFileKind*/) {
  return {WrittenName::kReal, base.name + " writes the user's name into every drop file"};
}

}  // namespace zunousf
