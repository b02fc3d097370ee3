// Spitfire's user file SFUSERS.DAT, read only: 315-byte records whose first 31 bytes hold the
// user's name in length-prefixed form. This module finds the file and looks a name up in it;
// what the utility does with the answer is left to it.
#pragma once

#include <string>
#include <string_view>

#include "platform/file.h"

namespace userbase {

inline constexpr size_t kSpitfireRecordLength = 315;
inline constexpr size_t kSpitfireNameLength = 30;
// The record count is 16-bit signed.
inline constexpr long kMaxSpitfireRecords = 32767;

// The DOS path of SFUSERS.DAT for the utility's command tail: leading blanks skipped, a-z
// upper-cased, the rest kept as typed, then "\SFUSERS.DAT".
std::string SpitfireUserFileDosPath(std::string_view commandTail);

// True when the name in a record's first bytes (length byte, then up to 30 characters; the
// first L of them count), a-z upper-cased and trailing blanks removed, equals `key`, which is
// upper-cased already and has no trailing blanks. Short input is read as far as it goes.
bool SpitfireNameEquals(std::string_view recordStart, std::string_view key);

// SFUSERS.DAT opened for reading, its record count fixed at the open.
class SpitfireUserFile {
 public:
  // Opens the file at a native path, or says why not: the open's error (53 when missing,
  // notRegular for what is no file), or overflow (6) for a file of more than 32,767 records.
  static platform::FileResult<SpitfireUserFile> TryOpen(const std::string& path);
  // TryOpen that throws its error (NotARegularFile, RunTimeError).
  static SpitfireUserFile Open(const std::string& path);

  // Whole records in the file; a partial record at the end does not count.
  long RecordCount() const { return recordCount_; }

  // FindSpitfireUser: true when a record's name equals the typed name (upper-cased and cut to
  // 19 characters by the utility) with its trailing blanks removed. The first match ends it;
  // a blank name is never found.
  bool FindSpitfireUser(std::string_view typedName);

 private:
  SpitfireUserFile(platform::File file, long recordCount)
      : file_(std::move(file)), recordCount_(recordCount) {}
  platform::File file_;
  long recordCount_;
};

}  // namespace userbase
