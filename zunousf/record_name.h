// The user name a record holds: the one the BBS writes into the drop-file line the door reads,
// whichever of the user's names the sysop typed. What each BBS writes is the user base's table;
// this module applies it with the sysop's --name and says why it chose what it chose.
#pragma once

#include <optional>
#include <string>

#include "platform/result.h"
#include "zunousf/command_line.h"

namespace zunousf {

// What a BBS writes into the line the door reads: one of the user's names, or its own
// setting decides (then --name must say which).
enum class WrittenName { kAlias, kReal, kSetting };

struct NameRule {
  WrittenName name = WrittenName::kSetting;
  std::string reason;  // "Mystic writes the real name into DOOR32.SYS line 6"
};

// A user's names as the drop file carries them (bytes, the BBS's code page).
struct UserNames {
  std::string alias;
  std::string real;
};

struct StoredName {
  std::string name;
  std::string why;  // for standard error: which name, and the reason
};

// The name to store for `user` under `rule`. --name decides where the BBS's setting does, and
// must agree with the rule where the rule is sure; a name the BBS leaves empty falls back to
// the other one, as the BBSes fill the line. A usage error names the option that decides.
platform::Result<StoredName, UsageError> ChooseStoredName(const NameRule& rule,
                                                          std::optional<NameKind> option,
                                                          const UserNames& user);

}  // namespace zunousf
