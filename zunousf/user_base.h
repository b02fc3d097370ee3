// The BBS's user base as the command form asks it: the kind from --bbs (its word, or found from
// the directory), the user a typed name finds, and what that BBS writes into the drop-file line
// the door reads. The readers themselves are the user-base library's; this module joins them to
// the utility's messages and exit codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/result.h"
#include "zunousf/command_line.h"
#include "zunousf/record_name.h"

namespace zunousf {

// True when `word` is a kind --bbs takes.
bool IsBbsWord(std::string_view word);

// The command-line words of every kind, for messages: "synchronet, enigma, ...".
std::string BbsWords();

struct UserBase {
  std::string kindWord;  // the kind's command-line word
  std::string name;      // as the sysop knows it: "WWIV"
  std::string dir;
};

// The user base --bbs names; a usage error when the kind cannot be found from the directory.
platform::Result<UserBase, UsageError> ChooseUserBase(const BbsOption& option);

// A typed name that finds no user, a deleted or inactive one, two users, or a damaged base:
// the message names the file and what is wrong.
struct LookupFailure {
  std::string message;
};

// The user `typedName` finds, compared as that BBS compares names.
platform::Result<UserNames, LookupFailure> FindUser(const UserBase& base,
                                                    std::string_view typedName,
                                                    const platform::Environment& env);

// What `base` writes into the line the door reads of a drop file of `dropFileKind` (the kit's
// kind code; 0 when not known, which gives kSetting naming --drop-file unless every drop file
// that BBS writes carries the same name).
NameRule NameRuleFor(const UserBase& base, int dropFileKind);

}  // namespace zunousf
