/*
 * Finds the table row of a kind and runs that row's reader on the session; the reader's result,
 * good or bad, goes back to the caller unchanged.
 */
#include "kavrin/dropfiles/get_sys.h"

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/kinds.h"

namespace kavrin::dropfiles {

namespace {

// Configuration lines 5 and 6 for GTUSER.BBS: a value of 0 or less becomes 1.
int16_t AtLeastOne(const std::string& line) {
  int16_t n = Number16(Trim(line));
  return n <= 0 ? int16_t{1} : n;
}

}  // namespace

ReadResult<> ReadDropFile(int kind, Session& s, platform::Clock& clock,
                          const platform::Environment& env, const ReadOptions& options) {
  const DropFileFormat* format = FormatOf(kind);
  if (!format) {
    return BadFile(platform::kIllegalFunctionCall, 0,
                   "no drop-file reader for kind " + std::to_string(kind));
  }
  // For a kind without this trait both lines are ignored, even when the caller passes them, and
  // port and node stay untouched here.
  if (KindHas(kind, kConfigPortNode)) {
    if (options.ConfigLine5) s.ComPort = AtLeastOne(*options.ConfigLine5);
    if (options.ConfigLine6) s.NodeNumber = AtLeastOne(*options.ConfigLine6);
  }
  return format->read(s, clock, env);
}

}  // namespace kavrin::dropfiles
