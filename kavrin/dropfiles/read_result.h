// What a drop-file reader gives back: the value, or why the file could not be read. A missing
// or bad drop file is an expected outcome that start-up and dropinfo each answer in their own
// way, so it comes back as a value; only the run-time failures of the system beneath (a read
// that fails half-way, a full disk) still travel as RunTimeError to the error trap.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "platform/dos_error.h"
#include "platform/result.h"

namespace kavrin::dropfiles {

enum class ReadFailure {
  // The drop file (or the DOOR.SYS read for USERINFO.DAT) cannot be opened: error 53 at the
  // reader's location, after the "Error reading System File!!" screen.
  kMissing,
  // A file the reader needs is not as the format says (a PCBoard user record of 0 or past the
  // end of the user file, a GTUSER.BBS line with too few fields, a PCBOARD.DAT of fewer than 119
  // lines, ...): the run-time error it names goes to the error trap.
  kBadFile,
  // PCBOARD.SYS gives no connect speed: the door ends at once, silently, exit code 0.
  kNoConnectSpeed,
  // A USERS.SYS session whose PCBOARD.SYS is shorter than one record or missing: start-up shows
  // kErrorReadingPcboardSys and ends the door (exit code 0) without the error trap.
  kPcboardSysUnreadable,
};

struct ReadError {
  ReadFailure failure;
  int number;  // the run-time error number (53 for kMissing); 0 for the two quiet ends
  int location;
  std::string message;  // for the sysop: names the file and what is wrong with it

  // The run-time error that the error trap shows and logs for this failure.
  platform::RunTimeError AsRunTimeError() const { return {number, location, message}; }
};

inline ReadError MissingFile(int location, std::string message) {
  return {ReadFailure::kMissing, platform::kFileNotFound, location, std::move(message)};
}
inline ReadError BadFile(int number, int location, std::string message) {
  return {ReadFailure::kBadFile, number, location, std::move(message)};
}
// A run-time failure of opening or reading a file, as the bad-file outcome it is for a reader.
inline ReadError BadFile(const platform::RunTimeError& e) {
  return BadFile(e.number(), e.location(), e.what());
}

// The value `T`, or the ReadError that kept the reader from it. ReadResult<> carries no value:
// the reader filled the session.
template <typename T = std::monostate>
using ReadResult = platform::Result<T, ReadError>;

}  // namespace kavrin::dropfiles
