// The user name a record holds: the one the BBS writes into the drop-file line the door reads,
// whichever of the user's names the sysop typed. What each BBS writes is the user base's table;
// this module picks the drop file, applies the sysop's --name and says why.
#pragma once

#include <optional>
#include <string>

#include "platform/result.h"
#include "userbase/user_base.h"
#include "zunousf/command_line.h"

namespace zunousf {

// The name to store for `user` of a `kind` BBS whose door reads `dropFile` (nothing when
// neither --drop-file nor the configuration tells: then every drop file that BBS writes must
// carry the same name). --name decides where the BBS's own setting does and must agree with
// the table where the table is sure. A usage error names the option that decides.
platform::Result<userbase::DropName, UsageError> ChooseStoredName(
    userbase::BbsKind kind, std::optional<userbase::DropFile> dropFile,
    const userbase::BbsUser& user, std::optional<NameKind> option);

}  // namespace zunousf
