/*
 * Finds a BBS's user base, looks up a typed name in it and tells which of the user's names a door
 * will read from a drop file. The table kKinds ties each kind to its character set and to its
 * locate and scan functions; Open runs the first, and Find runs the second with the name converted
 * to that character set. The reader returns candidates of any status, and Decide alone turns them
 * into one user or a failure. NameInDropFile is a separate step on the user found, driven by its
 * own table, kDropFacts.
 */
#include "userbase/user_base.h"

#include <array>
#include <memory>
#include <thread>

#include "platform/text.h"
#include "userbase/names.h"
#include "userbase/readers.h"

namespace userbase {

namespace {

using detail::Candidate;
using detail::Status;

// The encoding of the names in a kind's files. It decides how Find converts the typed name and how
// Shown converts a held one.
enum class Charset { kCp437, kUtf8 };
// How a name goes from the user base into a drop file.
enum class DropBytes { kAsHeld, kEnigma };

// One row per kind: what BbsKinds() shows, plus how its names are held and its reader.
struct KindRow {
  // The public part of the row, copied out by BbsKinds in table order.
  BbsKindInfo info;
  Charset held;
  DropBytes drop;
  // Called by Open, and by DetectBbsKind as a probe on directories that may belong to another BBS,
  // so a failure here is an ordinary answer.
  detail::LocateResult (*locate)(const std::string& where);
  // `typed` arrives trimmed and, where it could be converted, in the row's `held` encoding. No
  // match is an empty list, not an error.
  detail::ScanResult (*scan)(const detail::Located& at, std::string_view typed,
                             const LookupOptions& options);
};

// clang-format off
constexpr KindRow kKinds[] = {
    {{BbsKind::kSynchronet, "synchronet", "Synchronet",
      "ctrl/main.ini's data directory, else data/user/user.tab or user.dat"},
     Charset::kCp437, DropBytes::kAsHeld, detail::LocateSynchronet, detail::ScanSynchronet},
    {{BbsKind::kEnigma, "enigma", "ENiGMA\xC2\xBD", "db/user.sqlite3 (config/config.hjson's paths.db)"},
     Charset::kUtf8, DropBytes::kEnigma, detail::LocateEnigma, detail::ScanEnigma},
    {{BbsKind::kMystic, "mystic", "Mystic", "users.dat in mystic.dat's data path"},
     Charset::kCp437, DropBytes::kAsHeld, detail::LocateMystic, detail::ScanMystic},
    {{BbsKind::kWwiv, "wwiv", "WWIV", "user.lst in config.json's data directory"},
     Charset::kCp437, DropBytes::kAsHeld, detail::LocateWwiv, detail::ScanWwiv},
    {{BbsKind::kMaximus, "maximus", "Maximus", "user.bbs"},
     Charset::kCp437, DropBytes::kAsHeld, detail::LocateMaximus, detail::ScanMaximus},
    {{BbsKind::kMaximusNg, "maximus-ng", "Maximus NG", "data/users/user.db (config/maximus.toml)"},
     Charset::kUtf8, DropBytes::kAsHeld, detail::LocateMaximusNg, detail::ScanMaximusNg},
    {{BbsKind::kMagicka, "magicka", "Magicka", "users.sq3"},
     Charset::kUtf8, DropBytes::kAsHeld, detail::LocateMagicka, detail::ScanMagicka},
    {{BbsKind::kSpitfire, "spitfire", "Spitfire", "SFUSERS.DAT"},
     Charset::kCp437, DropBytes::kAsHeld, detail::LocateSpitfire, detail::ScanSpitfire},
};
// clang-format on

const KindRow& Row(BbsKind kind) {
  // A kind without a row would silently get the first one, Synchronet's, so a new BbsKind needs
  // its row in kKinds.
  for (const KindRow& row : kKinds) {
    if (row.info.kind == kind) return row;
  }
  return kKinds[0];
}

// Gives a name in UTF-8 for messages and display. A kind that holds UTF-8 may still have a name
// that is not valid UTF-8; its bytes are then read as code page 437, as for the other kinds.
std::string Shown(const KindRow& row, const std::string& held) {
  if (row.held == Charset::kUtf8 && IsUtf8(held)) return held;
  return Cp437ToUtf8(held);
}

// The bytes a door will find in the drop file. For ENiGMA the name is first reduced by
// SanitizeFilename; if nothing is left, user 42 becomes "user42". A cleaned name that cannot be
// put into code page 437 stays as it is.
std::string InDropFile(const KindRow& row, const std::string& held, long number) {
  if (row.drop == DropBytes::kAsHeld) return held;
  std::string clean = SanitizeFilename(held);
  if (clean.empty()) return "user" + std::to_string(number);
  return Utf8ToCp437(clean).value_or(clean);
}

// Fills in each name in three forms: as held, as in the drop file and as shown. An empty real name
// is replaced by the alias in the last two, while realName itself stays empty, so a caller can
// still tell that none was set.
BbsUser MakeUser(const KindRow& row, const Candidate& c) {
  BbsUser user;
  user.number = c.number;
  user.alias = c.alias;
  user.realName = c.realName;
  user.aliasInDropFile = InDropFile(row, c.alias, c.number);
  // The test is on the held name, so a real name that is set but cleaned away to nothing gives
  // "user" and the number, not the alias.
  user.realNameInDropFile = c.realName.empty() ? user.aliasInDropFile
                                               : InDropFile(row, c.realName, c.number);
  user.aliasShown = Shown(row, c.alias);
  user.realNameShown = c.realName.empty() ? user.aliasShown : Shown(row, c.realName);
  user.matched = c.matched;
  return user;
}

// "#3 "jdoe" (real name "John Doe")" for a message.
std::string Described(const KindRow& row, const Candidate& c) {
  std::string text = "#" + std::to_string(c.number) + " \"" + Shown(row, c.alias) + "\"";
  // The comparison is on the held bytes, so a real name that differs from the alias only in case
  // is still listed.
  if (!c.realName.empty() && c.realName != c.alias) {
    text += " (real name \"" + Shown(row, c.realName) + "\")";
  }
  return text;
}

// Completes the sentence "User ... of ..." in Decide, so each text starts with a verb.
const char* StatusText(BbsKind kind, Status status) {
  switch (status) {
    case Status::kDeleted:
      return "is deleted";
    case Status::kInactive:
      return kind == BbsKind::kEnigma ? "is inactive (awaiting activation)" : "is inactive";
    case Status::kDisabled:
      return "is disabled";
    case Status::kLocked:
      return "is locked out";
    case Status::kUnknown:
      return "has an account status not known here, so it is not taken as active";
    case Status::kActive:
      break;
  }
  return "is active";
}

// The answer from the reader's candidates: login names first, then real names.
LookupResult Decide(const KindRow& row, const std::string& path, std::string_view typed,
                    const std::vector<Candidate>& found) {
  const std::string base = std::string(row.info.displayName) + "'s user base " + path;
  // Only active users compete, and an alias beats a real name: if one active user has the typed
  // name as alias and another as real name, the first is the answer. Several active aliases end
  // the lookup as ambiguous without a look at the real names. A deleted user's alias does not
  // stand in the way of an active user's real name.
  for (NameField field : {NameField::kAlias, NameField::kRealName}) {
    std::vector<const Candidate*> active;
    for (const Candidate& c : found) {
      // The pointers go into `found`, which does not change while they are in use.
      if (c.matched == field && c.status == Status::kActive) active.push_back(&c);
    }
    if (active.size() == 1) return MakeUser(row, *active[0]);
    if (active.size() > 1) {
      std::string list;
      for (const Candidate* c : active) list += (list.empty() ? "" : ", ") + Described(row, *c);
      return LookupError{LookupFailure::kAmbiguous, "\"" + std::string(typed) + "\" matches " +
                                                        std::to_string(active.size()) +
                                                        " users of " + base + ": " + list};
    }
  }
  // Reached only when no active user matched. The body returns on its first pass, so the first
  // candidate in the reader's order is the one named. Disabled, locked and unknown statuses share
  // the kInactive failure and differ only in the text.
  for (const Candidate& c : found) {
    return LookupError{
        c.status == Status::kDeleted ? LookupFailure::kDeleted : LookupFailure::kInactive,
        "User " + Described(row, c) + " of " + base + " " + StatusText(row.info.kind, c.status)};
  }
  return LookupError{LookupFailure::kNotFound, "No user \"" + std::string(typed) + "\" in " + base};
}

}  // namespace

// Makes a retry callback that allows waiting for a lock until `bound` has passed. Attempts count
// from 1.
LockRetry BoundedLockWait(std::chrono::milliseconds bound) {
  // Held by pointer so that copies of the callback share one start time, and so that the lambda
  // can set it without being mutable.
  auto start = std::make_shared<std::chrono::steady_clock::time_point>();
  return [bound, start](int attempt) {
    auto now = std::chrono::steady_clock::now();
    // The first attempt restarts the clock, which gives each new wait the whole bound even when
    // one callback serves many lookups.
    if (attempt <= 1) *start = now;
    // A bound of zero gives up at the first attempt, since no time has passed and 0 >= 0 holds.
    if (now - *start >= bound) return false;
    // Sleeps of 2, 4, 8, 16 and 32 ms, then 50 ms from the sixth attempt on. The inner min keeps
    // the shift small however high the count goes. As the bound is checked before the sleep, a
    // wait can overrun it by about one sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, 1 << std::min(attempt, 6))));
    return true;
  };
}

std::span<const BbsKindInfo> BbsKinds() {
  // Built on the first call and kept for the life of the program, so the span returned, and the
  // references KindInfo takes from it, stay valid.
  static const std::array<BbsKindInfo, std::size(kKinds)> infos = [] {
    std::array<BbsKindInfo, std::size(kKinds)> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = kKinds[i].info;
    return out;
  }();
  return infos;
}

// Like Row, falls back to the first entry for a kind that is not in the table.
const BbsKindInfo& KindInfo(BbsKind kind) {
  for (const BbsKindInfo& info : BbsKinds()) {
    if (info.kind == kind) return info;
  }
  return BbsKinds()[0];
}

// The match is exact and case-sensitive: "wwiv" is known, "WWIV" is not.
std::optional<BbsKind> BbsKindFromWord(std::string_view word) {
  for (const KindRow& row : kKinds) {
    if (word == row.info.word) return row.info.kind;
  }
  return std::nullopt;
}

// Tries every kind's locate on the directory and succeeds only when exactly one finds its files.
// With none or several the error lists the words for --bbs, since the choice is then the user's.
platform::Result<BbsKind, LookupError> DetectBbsKind(const std::string& dir) {
  if (!detail::IsDirectory(dir)) return detail::CannotRead(dir, "is no directory");
  std::vector<const KindRow*> found;
  for (const KindRow& row : kKinds) {
    // The reason a locate failed is dropped here; opening that kind directly is what brings it
    // out.
    if (row.locate(dir).ok()) found.push_back(&row);
  }
  if (found.size() == 1) return found[0]->info.kind;
  std::string words;
  for (const KindRow& row : kKinds) words += std::string(words.empty() ? "" : "|") + row.info.word;
  if (found.empty()) {
    return detail::CannotRead(dir, "holds no user base of a BBS known here; give --bbs " + words);
  }
  std::string names;
  for (const KindRow* row : found) {
    names += std::string(names.empty() ? "" : " and ") + row->info.displayName;
  }
  return detail::CannotRead(dir, "holds user bases of " + names + "; give --bbs " + words);
}

// Settles where the files are and keeps that for every later Find. A wrong path therefore fails
// here, before any name is looked up.
platform::Result<UserBase, LookupError> UserBase::Open(BbsKind kind, const std::string& rootOrFile,
                                                       LookupOptions options) {
  auto located = Row(kind).locate(rootOrFile);
  if (!located.ok()) return located.error();
  return UserBase(kind, std::move(located.value()), std::move(options));
}

// `typed` keeps the trimmed input for messages, while `key` is what the reader compares. They
// differ when the base's encoding is not the one the name was typed in.
LookupResult UserBase::Find(std::string_view typedName) const {
  const KindRow& row = Row(kind_);
  std::string typed(platform::TrimBlanks(typedName));
  if (typed.empty()) return LookupError{LookupFailure::kNotFound, "No user name given"};
  std::string key = typed;
  if (row.held == Charset::kCp437) {
    // If the name has no form in code page 437, or is not UTF-8 to begin with, the typed bytes are
    // used unchanged.
    if (std::optional<std::string> cp437 = Utf8ToCp437(typed)) key = *cp437;
  } else if (!IsUtf8(typed)) {
    // Input that is not valid UTF-8 is taken as code page 437, so a typed byte 0x81 looks for ü.
    key = Cp437ToUtf8(typed);
  }
  auto found = row.scan(located_, key, options_);
  if (!found.ok()) return found.error();
  // Messages are in UTF-8 whatever the base holds, so the typed name is converted for them if need
  // be.
  return Decide(row, path_, IsUtf8(typed) ? typed : Cp437ToUtf8(typed), found.value());
}

// ---- Which name the door reads ----

namespace {

// Where the name on the drop file's line comes from. Some values settle it alone; the two that
// depend on how the BBS is set up need the --name setting.
enum class Source {
  kAlias,
  kRealName,
  kSetting,             // the BBS's own setting: --name decides
  kAliasOnAliasSystem,  // the alias when the BBS runs as an alias system and the user has one
  kNotUsable,
};

// One known behaviour of a kind for one drop file. `fact` is handed to the caller as the reason or
// within the failure message, so its wording is seen by users.
struct DropFact {
  BbsKind kind;
  DropFile file;  // kOther: every drop file this kind has no row of its own for
  Source source;
  const char* fact;
};

// clang-format off
constexpr DropFact kDropFacts[] = {
    {BbsKind::kSynchronet, DropFile::kDoor32Sys, Source::kRealName, "Synchronet writes the real name on DOOR32.SYS line 6"},
    {BbsKind::kSynchronet, DropFile::kDoorSys, Source::kSetting, "Synchronet writes the alias on DOOR.SYS line 10, the real name when the door is set to use real names"},
    {BbsKind::kSynchronet, DropFile::kChainTxt, Source::kRealName, "Synchronet writes the real name on CHAIN.TXT line 3"},
    {BbsKind::kEnigma, DropFile::kDoor32Sys, Source::kRealName, "ENiGMA\xC2\xBD writes the real name on DOOR32.SYS line 6"},
    {BbsKind::kEnigma, DropFile::kDoorSys, Source::kRealName, "ENiGMA\xC2\xBD writes the real name (the login name when none is set) on DOOR.SYS line 10"},
    {BbsKind::kEnigma, DropFile::kChainTxt, Source::kNotUsable, "ENiGMA\xC2\xBD writes no CHAIN.TXT"},
    {BbsKind::kMystic, DropFile::kDoor32Sys, Source::kRealName, "Mystic writes the real name on DOOR32.SYS line 6"},
    {BbsKind::kMystic, DropFile::kDoorSys, Source::kRealName, "Mystic writes the real name on DOOR.SYS line 10"},
    {BbsKind::kMystic, DropFile::kChainTxt, Source::kRealName, "Mystic writes the real name on CHAIN.TXT line 3"},
    {BbsKind::kWwiv, DropFile::kDoor32Sys, Source::kRealName, "WWIV writes the real name (the handle when none is set) on DOOR32.SYS line 6"},
    {BbsKind::kWwiv, DropFile::kDoorSys, Source::kRealName, "WWIV writes the real name (the handle when none is set) on DOOR.SYS line 10"},
    {BbsKind::kWwiv, DropFile::kChainTxt, Source::kRealName, "WWIV writes the real name on CHAIN.TXT line 3"},
    {BbsKind::kMagicka, DropFile::kDoor32Sys, Source::kRealName, "Magicka writes the first and last name on DOOR32.SYS line 6"},
    {BbsKind::kMagicka, DropFile::kDoorSys, Source::kRealName, "Magicka writes the first and last name on DOOR.SYS line 10"},
    {BbsKind::kMaximus, DropFile::kDoorSys, Source::kRealName, "Maximus's DOOR.SYS script writes the user's full name on line 10"},
    {BbsKind::kMaximusNg, DropFile::kDoor32Sys, Source::kAliasOnAliasSystem, "Maximus NG writes the alias on DOOR32.SYS line 6 on an alias system, else the name"},
    {BbsKind::kMaximusNg, DropFile::kDoorSys, Source::kAliasOnAliasSystem, "Maximus NG writes the alias on DOOR.SYS line 10 on an alias system, else the name"},
    {BbsKind::kMaximusNg, DropFile::kChainTxt, Source::kNotUsable, "Maximus NG splits its name over CHAIN.TXT lines 2 and 3, and the door reads line 3 alone; use DOOR32.SYS or DOOR.SYS"},
    {BbsKind::kSpitfire, DropFile::kSfdoorsDat, Source::kAlias, "Spitfire writes its user's one name on SFDOORS.DAT line 2"},
    {BbsKind::kSpitfire, DropFile::kOther, Source::kAlias, "Spitfire keeps one name per user"},
};
// clang-format on

const char* LineText(DropFile file) {
  // Names the line for the message given when kDropFacts has no row for the kind and file.
  switch (file) {
    case DropFile::kDoor32Sys:
      return "DOOR32.SYS line 6";
    case DropFile::kDoorSys:
      return "DOOR.SYS line 10";
    case DropFile::kChainTxt:
      return "CHAIN.TXT line 3";
    case DropFile::kDorinfoDef:
      return "DORINFOx.DEF lines 7 and 8";
    case DropFile::kSfdoorsDat:
      return "SFDOORS.DAT line 2";
    case DropFile::kOther:
      break;
  }
  return "this drop file";
}

// The same words that --name takes, as the text is put after "--name " in the reason.
const char* FieldText(NameField field) { return field == NameField::kAlias ? "alias" : "real"; }

}  // namespace

DropFile DropFileFromName(std::string_view nameOrPath) {
  std::string upper;
  // Only ASCII letters are raised, by their distance of 32, so the result does not depend on the
  // locale.
  for (char c : nameOrPath) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  std::string_view name = upper;
  // Matching the end accepts a bare name and a full path alike: "/bbs/node1/door.sys" gives
  // kDoorSys.
  if (name.ends_with("DOOR32.SYS")) return DropFile::kDoor32Sys;
  if (name.ends_with("DOOR.SYS")) return DropFile::kDoorSys;
  if (name.ends_with("CHAIN.TXT")) return DropFile::kChainTxt;
  if (name.ends_with("SFDOORS.DAT")) return DropFile::kSfdoorsDat;
  // DORINFO1.DEF is 12 characters long, so only the last 12 are searched and a directory called
  // DORINFO further up does not count. The size check keeps a shorter name from wrapping the
  // unsigned subtraction.
  if (name.substr(name.size() > 12 ? name.size() - 12 : 0).find("DORINFO") !=
      std::string_view::npos) {
    return DropFile::kDorinfoDef;
  }
  return DropFile::kOther;
}

// Tells which of the user's names the door will read, with the reason, or why that cannot be told.
// The table comes first: where it names a fixed source, nameSetting is not consulted at all.
platform::Result<DropName, NoDropName> NameInDropFile(BbsKind kind, DropFile dropFile,
                                                      const BbsUser& user,
                                                      std::optional<NameField> nameSetting) {
  const DropFact* fact = nullptr;
  for (const DropFact& f : kDropFacts) {
    // The loop does not stop at a hit, so of two rows for the same kind and file the later would
    // win; the table holds one row per pair.
    if (f.kind == kind && f.file == dropFile) fact = &f;
  }
  for (const DropFact& f : kDropFacts) {
    // Spitfire with DOOR.SYS, for example, has no row of its own and takes its kOther row, which
    // gives the alias.
    if (!fact && f.kind == kind && f.file == DropFile::kOther) fact = &f;
  }
  std::string known = fact ? fact->fact
                           : std::string("what ") + KindInfo(kind).displayName + " writes on " +
                                 LineText(dropFile) + " is not known here";
  // An unknown case is treated like a BBS setting: --name decides, and without it the answer is a
  // failure, not a guess.
  Source source = fact ? fact->source : Source::kSetting;
  auto pick = [&](NameField field, std::string reason) {
    return DropName{
        field, field == NameField::kAlias ? user.aliasInDropFile : user.realNameInDropFile,
        field == NameField::kAlias ? user.aliasShown : user.realNameShown, std::move(reason)};
  };
  switch (source) {
    case Source::kAlias:
      return pick(NameField::kAlias, known);
    case Source::kRealName:
      return pick(NameField::kRealName, known);
    case Source::kNotUsable:
      // Final even when --name is given, as no choice of name makes such a file usable.
      return NoDropName{DropNameGap::kNotUsable, known};
    case Source::kSetting:
    case Source::kAliasOnAliasSystem:
      break;
  }
  if (!nameSetting) {
    return NoDropName{DropNameGap::kNeedsNameSetting,
                      "cannot tell: " + known + "; decided by --name alias|real"};
  }
  std::string chosen = known + "; --name " + FieldText(*nameSetting);
  // On an alias system the real name is written for a user who has no alias, so --name alias gives
  // the real name here and the reason says why. For kSetting the choice is taken as given.
  if (source == Source::kAliasOnAliasSystem && *nameSetting == NameField::kAlias &&
      user.alias.empty()) {
    return pick(NameField::kRealName, chosen + ", and this user has no alias");
  }
  return pick(*nameSetting, chosen);
}

}  // namespace userbase
