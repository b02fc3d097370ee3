/*
 * Looks up the format by the session's DropFileType and runs its writer, if it has one; what the
 * writer throws passes through to the caller.
 */
#include "kavrin/dropfiles/put_sys.h"

#include "kavrin/dropfiles/kinds.h"

namespace kavrin::dropfiles {

WriteResult WriteDropFile(const Session& s, platform::Clock& clock,
                          const platform::Environment& env) {
  const DropFileFormat* format = FormatOf(s.DropFileType);
  if (!format) return WriteResult::kNoDropFileRead;
  if (!format->write) return WriteResult::kNothingToWrite;
  format->write(s, clock, env);
  return WriteResult::kWritten;
}

}  // namespace kavrin::dropfiles
