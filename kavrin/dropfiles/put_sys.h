// PutSys: the one entry the session end calls to write the drop file back for the kind that
// was read. The "Error writing System File!!" screen for kind 0 belongs to the session end.
#pragma once

#include "kavrin/base/session.h"
#include "platform/clock.h"

namespace kavrin::dropfiles {

enum class WriteResult {
  kWritten,         // kinds 1, 2, 3, 4, 6, 7, 8, 10
  kNothingToWrite,  // CHAIN.TXT (5) and GTUSER.BBS (9) are left as the BBS wrote them
  kNoDropFileRead,  // kind 0 or unknown: the caller shows kErrorWritingSystemFile
};

// Writes the drop file of `s.DropFileType` from the end-of-session values; a failed write
// throws RunTimeError and leaves the old text file whole.
WriteResult WriteDropFile(const Session& s, platform::Clock& clock);

}  // namespace kavrin::dropfiles
