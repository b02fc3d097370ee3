/*
 * Picks the writer by the session's DropFileType, which the reader sets, so a read comes before
 * the write; an error thrown by the writer passes through to the caller.
 */
#include "kavrin/dropfiles/put_sys.h"

#include <ostream>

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

std::ostream& operator<<(std::ostream& out, WriteResult result) {
  switch (result) {
    case WriteResult::kWritten:
      return out << "kWritten";
    case WriteResult::kNothingToWrite:
      return out << "kNothingToWrite";
    case WriteResult::kNoDropFileRead:
      return out << "kNoDropFileRead";
  }
  // Reached only by a number cast to the type that is no enumerator: 7 prints as WriteResult(7).
  return out << "WriteResult(" << static_cast<int>(result) << ")";
}

}  // namespace kavrin::dropfiles
