// What the readers of the user bases share, inside userbase/ only: the candidates a reader
// gives back, each kind's locate and scan functions, and the file access they all use (records
// read in large blocks, a record read under the BBS's own kind of lock, bounded waits).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/system_calls.h"
#include "userbase/user_base.h"

namespace userbase::detail {

enum class Status { kActive, kDeleted, kInactive, kDisabled, kLocked, kUnknown };

// A user whose name matched, as the reader found it.
struct Candidate {
  long number = 0;
  std::string alias;
  std::string realName;
  Status status = Status::kActive;
  NameField matched = NameField::kAlias;
};

using Located = UserBase::Located;
using LocateResult = platform::Result<Located, LookupError>;
using ScanResult = platform::Result<std::vector<Candidate>, LookupError>;

// Each kind's reader. `locate` takes the root directory, a directory the BBS's configuration
// names or the user file itself; `scan` gives every user whose login name or real name matches
// `typed` (already in the base's character set, blanks trimmed, not empty) by that BBS's rule.
// A reader may stop after the login names when one of them is an active user's.
#define USERBASE_READER(name)                          \
  LocateResult Locate##name(const std::string& where); \
  ScanResult Scan##name(const Located& at, std::string_view typed, const LookupOptions& options);
USERBASE_READER(Synchronet)
USERBASE_READER(Enigma)
USERBASE_READER(Mystic)
USERBASE_READER(Wwiv)
USERBASE_READER(Maximus)
USERBASE_READER(MaximusNg)
USERBASE_READER(Magicka)
USERBASE_READER(Spitfire)
#undef USERBASE_READER

// Messages: "<path>: <what>".
LookupError Damaged(const std::string& path, const std::string& what);
LookupError CannotRead(const std::string& path, const std::string& what);
// The message for a failed system call on `path` (errno `err`).
LookupError OsError(const std::string& path, const char* operation, int err);

bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
// `dir`/`name`, the name matched case-blind when no file has it exactly; "" when none.
std::string FindInDirectory(const std::string& dir, std::string_view name);
std::string JoinPath(const std::string& dir, const std::string& name);
// The last path component.
std::string_view BaseName(std::string_view path);

// A user file open for reading: a regular file, never waited on at the open.
struct OpenedFile {
  platform::UniqueFd fd;
  off_t size = 0;
};
platform::Result<OpenedFile, LookupError> OpenForReading(const std::string& path);

// Reads up to `size` bytes at `offset` (fewer at the end of the file).
platform::Result<std::string, LookupError> ReadAt(int fd, const std::string& path, off_t offset,
                                                  size_t size);

// Calls `visit(index, record)` for each whole record of `length` bytes from `first` on, read
// in large blocks; `visit` returns false to stop. A partial record at the end is left out.
platform::Result<std::monostate, LookupError> ScanRecords(
    int fd, const std::string& path, off_t first, size_t length,
    const std::function<bool(long index, std::string_view record)>& visit, long maxRecords = -1);

// What a scan makes of one record.
enum class Verdict { kNo, kMatch, kBroken };

// The records a scan matched, in file order, and the first that was broken.
struct Matched {
  std::vector<long> indexes;
  std::optional<long> broken;
};

// Judges every whole record of `length` bytes from `first` on, several parts of a large file
// side by side in threads of their own (`judge` must only read what it is given). The scan of a
// part stops at its first broken record; `broken` is the first of all.
platform::Result<Matched, LookupError> MatchRecords(
    int fd, const std::string& path, off_t first, size_t length,
    const std::function<Verdict(std::string_view record)>& judge);

// A shared fcntl lock on bytes [offset, offset + length), an open-file-description lock where
// the kernel has them (the kind that conflicts with the BBS's own, classic or OFD), waited for
// through `retry`; kBusy naming `what` when it gives up. Unlock releases it.
platform::Result<std::monostate, LookupError> LockRangeShared(int fd, const std::string& path,
                                                              off_t offset, off_t length,
                                                              const LockRetry& retry,
                                                              const std::string& what);
void UnlockRange(int fd, off_t offset, off_t length);

// flock(LOCK_SH) on the whole file, waited for through `retry`.
platform::Result<std::monostate, LookupError> FlockShared(int fd, const std::string& path,
                                                          const LockRetry& retry);

// The value of `key` in `[section]` of an ini file (names case-blind, blanks around them
// dropped; the last one counts); nothing when the file or the key is missing.
std::optional<std::string> IniValue(const std::string& path, std::string_view section,
                                    std::string_view key);
// The value of the first member `key` anywhere in a JSON text: a string's contents (its
// escapes undone) or a number's digits; nothing when there is no such member.
std::optional<std::string> JsonMember(std::string_view json, std::string_view key);
// Without leading and trailing blanks and tabs.
std::string_view Trim(std::string_view text);

// user.idx's hash of a Maximus name: case-blind, four bits a character, the top nibble folded
// back in.
uint32_t MaximusIndexHash(std::string_view name);

// Little-endian integers in a record.
uint32_t Le32(std::string_view bytes, size_t offset);
uint16_t Le16(std::string_view bytes, size_t offset);

}  // namespace userbase::detail
