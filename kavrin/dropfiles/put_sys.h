// PutSys: the one entry the session end calls to write the drop file back for the kind that
// was read. The "Error writing System File!!" screen for kind 0 belongs to the session end.
#pragma once

#include <iosfwd>

#include "kavrin/base/session.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace kavrin::dropfiles {

enum class WriteResult {
  kWritten,
  kNothingToWrite,  // a kind with no writer (CHAIN.TXT, GTUSER.BBS): left as the BBS wrote it
  kNoDropFileRead,  // kind 0 or unknown: the caller shows kErrorWritingSystemFile
};

// The result by its name ("kWritten"), so that a failing test says what it got.
std::ostream& operator<<(std::ostream& out, WriteResult result);

// Writes the drop file of `s.DropFileType` from the end-of-session values; a failed write
// throws RunTimeError and leaves the old text file whole.
WriteResult WriteDropFile(const Session& s, platform::Clock& clock,
                          const platform::Environment& env);

}  // namespace kavrin::dropfiles
