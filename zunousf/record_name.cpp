/*
 * Picks the one name a record will hold from those the BBS could write. The table behind
 * NameInDropFile is asked without a setting first; --name fills in where that answer is open and
 * must agree where it is sure. With a drop file given, its answer is final; with none, the loop
 * over kDropFiles demands the same bytes from each file the BBS writes.
 */
#include "zunousf/record_name.h"

namespace zunousf {

namespace {

using userbase::DropFile;
using userbase::DropName;
using userbase::DropNameGap;
using userbase::NameField;

// The drop files whose name line the door reads.
constexpr DropFile kDropFiles[] = {DropFile::kDoor32Sys, DropFile::kDoorSys, DropFile::kChainTxt,
                                   DropFile::kDorinfoDef, DropFile::kSfdoorsDat};

const char* Word(NameField field) { return field == NameField::kAlias ? "alias" : "real"; }

std::optional<NameField> FieldOf(std::optional<NameKind> option) {
  if (!option) return std::nullopt;
  return *option == NameKind::kAlias ? NameField::kAlias : NameField::kRealName;
}

// The name for one drop file: the table's answer, --name where the BBS's setting decides.
platform::Result<DropName, UsageError> ForDropFile(userbase::BbsKind kind, DropFile dropFile,
                                                   const userbase::BbsUser& user,
                                                   std::optional<NameField> setting) {
  // Asked with no setting, so an ok answer rests on the table alone. Mystic's DOOR.SYS carries the
  // real name, so --name alias ends in an error here and --name real passes.
  auto sure = userbase::NameInDropFile(kind, dropFile, user, std::nullopt);
  if (sure.ok()) {
    if (setting && *setting != sure.value().field) {
      return UsageError{std::string("--name ") + Word(*setting) +
                        " cannot be: " + sure.value().reason};
    }
    return sure.value();
  }
  if (sure.error().gap == DropNameGap::kNotUsable) {
    return UsageError{sure.error().reason + ": give --drop-file the file the door reads"};
  }
  if (!setting) {
    return UsageError{sure.error().reason + ": give --name alias or --name real"};
  }
  auto chosen = userbase::NameInDropFile(kind, dropFile, user, setting);
  if (!chosen.ok()) return UsageError{chosen.error().reason};
  return chosen.value();
}

}  // namespace

platform::Result<DropName, UsageError> ChooseStoredName(userbase::BbsKind kind,
                                                        std::optional<DropFile> dropFile,
                                                        const userbase::BbsUser& user,
                                                        std::optional<NameKind> option) {
  const std::optional<NameField> setting = FieldOf(option);
  if (dropFile) return ForDropFile(kind, *dropFile, user, setting);
  // No drop file named: what every drop file the BBS writes carries, when they all agree.
  std::optional<DropName> agreed;
  bool differ = false;
  for (DropFile file : kDropFiles) {
    auto sure = userbase::NameInDropFile(kind, file, user, std::nullopt);
    // Skipped before ForDropFile, which would turn this gap into a usage error that counts as
    // disagreement below.
    if (!sure.ok() && sure.error().gap == DropNameGap::kNotUsable) continue;  // not written
    auto one = ForDropFile(kind, file, user, setting);
    // One open or contradicted answer is enough to differ. For Synchronet without --name,
    // DOOR32.SYS gives the real name but DOOR.SYS needs the setting, so the loop stops there.
    differ = differ || !one.ok() || (agreed && agreed->bytes != one.value().bytes);
    if (differ) break;
    if (!agreed) agreed = one.value();
  }
  // Dropping a partial agreement lets one test cover both cases: files that differ, and no usable
  // file at all.
  if (differ) agreed.reset();
  if (!agreed) {
    return UsageError{
        std::string("which of the user's names the door reads depends on the "
                    "drop file: give --drop-file KIND, or --config FILE (no "
                    "ZUNO.CFG here names it)")};
  }
  agreed->reason += " (every drop file it writes carries that name)";
  return *agreed;
}

}  // namespace zunousf
