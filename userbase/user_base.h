// The user bases of the BBSes whose sysops leave files with zunousf, read and never written:
// one table row per BBS kind (its command-line word, where its user file lies, its reader),
// the lookup of one typed name as that BBS compares names, and which of the user's names the
// BBS writes into the drop-file line the door reads. What to do with the answer (ask, store a
// record, exit) is the utility's business.
//
// How each BBS compares a typed name with its users (the reader does the same):
//   synchronet  alias: case-blind, every character but a-z, A-Z and 0-9 ignored on both sides,
//               nothing from '@' on compared (as its matchuser does); real name: case-blind,
//               whole (its real-name login). The alias index name.dat is tried first.
//   enigma      login name or the real_name property, SQL LIKE without wildcards: case-blind
//               for A-Z only (a typed % or _ is a plain character here).
//   mystic      Handle or RealName, both sides upper-cased (A-Z only).
//   wwiv        handle or real name, both sides upper-cased (A-Z only); names.lst first.
//   maximus     name or alias, case-blind (A-Z only); user.idx's hashes first.
//   maximus-ng  name or alias, SQLite NOCASE (A-Z only).
//   magicka     login name, or first and last name joined by one blank, SQLite NOCASE.
//   spitfire    its one name, a-z upper-cased, trailing blanks dropped.
// A typed name is first compared with the login names (aliases, handles); only when no active
// user has it as a login name is it compared with the real names. One active user is the
// answer; two or more are an error that lists them; a deleted or inactive user is refused with
// a message that says so. A typed name in UTF-8 is turned into code page 437 for the bases that
// hold code page 437 (synchronet, mystic, wwiv, maximus, spitfire), and code page 437 bytes
// that are no UTF-8 into UTF-8 for those that hold UTF-8 (enigma, maximus-ng, magicka).
//
// Locks are taken as each BBS takes its own, shared and briefly: a Synchronet record under a
// read lock on its byte range (after an unlocked scan, as the BBS counts its users), WWIV's
// user.lst under flock(LOCK_SH), SQLite through one read transaction with a busy handler. A
// lock the BBS keeps beyond LookupOptions' bound gives kBusy, never a hang.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace userbase {

enum class BbsKind {
  kSynchronet,
  kEnigma,
  kMystic,
  kWwiv,
  kMaximus,
  kMaximusNg,
  kMagicka,
  kSpitfire
};

enum class NameField { kAlias, kRealName };

// One user of a BBS, as the lookup found it.
struct BbsUser {
  long number = 0;       // the BBS's user number (record number, or the database id)
  std::string alias;     // login name, alias or handle: the bytes the user base holds
  std::string realName;  // the real name as held (Magicka: first and last name and a blank)
  // The bytes the BBS writes for each name into a drop file: code page 437 where it writes
  // that (ENiGMA½ converts from UTF-8, after its file-name cleaning), the alias where the real
  // name is empty.
  std::string aliasInDropFile;
  std::string realNameInDropFile;
  // The same names in UTF-8, for the sysop's terminal and messages.
  std::string aliasShown;
  std::string realNameShown;
  NameField matched = NameField::kAlias;  // which name the typed one is
};

enum class LookupFailure {
  kNotFound,    // no user has that name
  kDeleted,     // the only user of that name is deleted
  kInactive,    // ... inactive, disabled or locked out (the message says which)
  kAmbiguous,   // two or more users have it; the message lists them
  kDamaged,     // the user base is damaged or of an unknown version (the message says how)
  kCannotRead,  // missing, not a regular file, no permission, no user base in that directory
  kBusy,        // the BBS held its lock beyond the bound
};

// An expected failure: what and a one-line message naming the file, for the sysop.
struct LookupError {
  LookupFailure failure;
  std::string message;
};

using LookupResult = platform::Result<BbsUser, LookupError>;

// The default bound on waiting for a lock the BBS holds.
inline constexpr std::chrono::milliseconds kLockWaitBound{3000};

// Called between two tries at a lock another holds, `attempt` counting from 1 in each wait:
// true to try again, false to give up (kBusy).
using LockRetry = std::function<bool(int attempt)>;

// Waits a little longer each time (1 ms up to 50 ms) until `bound` has passed since attempt 1.
LockRetry BoundedLockWait(std::chrono::milliseconds bound = kLockWaitBound);

struct LookupOptions {
  LockRetry retry = BoundedLockWait();
};

// One row per BBS kind; BbsKinds() lists them in the order of the enum.
struct BbsKindInfo {
  BbsKind kind;
  const char* word;         // on the command line: --bbs synchronet
  const char* displayName;  // in messages: "Synchronet"
  const char* whereFound;   // for --help and messages: what the reader looks for under a root
};
std::span<const BbsKindInfo> BbsKinds();
const BbsKindInfo& KindInfo(BbsKind kind);
// The kind for a command-line word, as listed (lower case); nothing for an unknown word.
std::optional<BbsKind> BbsKindFromWord(std::string_view word);

// The kind whose user base lies in `dir` when exactly one kind's layout is found there, else a
// kCannotRead error saying that none or which several were found.
platform::Result<BbsKind, LookupError> DetectBbsKind(const std::string& dir);

// A BBS's user base, found from the BBS's root directory (or the directory its own
// configuration names, or the user file itself). Each Find reads afresh, so a long-lived object
// sees the BBS's later changes.
class UserBase {
 public:
  // Finds the user file and checks that it is one this reader knows (kCannotRead, kDamaged).
  static platform::Result<UserBase, LookupError> Open(BbsKind kind, const std::string& rootOrFile,
                                                      LookupOptions options = {});

  // The one user with that name (see above). The check of a stored record asks the same with
  // the record's name: kNotFound, kDeleted and kInactive mean the user is gone.
  LookupResult Find(std::string_view typedName) const;

  BbsKind kind() const { return kind_; }
  // The user file read (for Synchronet and WWIV the main file, not the index).
  const std::string& path() const { return path_; }

  // Internal: the files a reader needs besides the main one (an index, a record length).
  struct Located {
    std::string path;
    std::string index;  // "" when there is none
    size_t recordLength = 0;
  };

 private:
  UserBase(BbsKind kind, Located located, LookupOptions options)
      : kind_(kind),
        path_(located.path),
        located_(std::move(located)),
        options_(std::move(options)) {}
  BbsKind kind_;
  std::string path_;
  Located located_;
  LookupOptions options_;
};

// The drop files whose name line the door reads: DOOR32.SYS line 6, DOOR.SYS line 10,
// CHAIN.TXT line 3, DORINFOx.DEF lines 7 and 8 joined, SFDOORS.DAT line 2. kOther: any other.
enum class DropFile { kDoor32Sys, kDoorSys, kChainTxt, kDorinfoDef, kSfdoorsDat, kOther };

// The kind of a drop file from its name or path (case-blind, as the door tells them apart:
// DORINFO anywhere in the last 12 characters); kOther for any other name.
DropFile DropFileFromName(std::string_view nameOrPath);

// The name the door will read, the field it comes from, and why, in one line for the sysop.
struct DropName {
  NameField field;
  std::string bytes;  // what the drop file will carry, and so what the record holds
  std::string shown;  // the same in UTF-8
  std::string reason;
};

enum class DropNameGap {
  kNeedsNameSetting,  // the BBS's own setting decides, or the fact is unknown: give --name
  kNotUsable,         // this BBS writes no such file, or no whole name where the door reads it
};
struct NoDropName {
  DropNameGap gap;
  std::string reason;  // "cannot tell: ... decided by --name alias|real", or why not usable
};

// Which of the user's names `kind` writes into the line of `dropFile` that the door reads.
// `nameSetting` is the sysop's --name, used only where the BBS's own setting decides (Synchronet's
// DOOR.SYS: alias unless the door uses real names; Maximus NG: the alias on an alias system when
// the user has one) or where what the BBS writes is not known.
platform::Result<DropName, NoDropName> NameInDropFile(BbsKind kind, DropFile dropFile,
                                                      const BbsUser& user,
                                                      std::optional<NameField> nameSetting);

}  // namespace userbase
