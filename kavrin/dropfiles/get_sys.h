// GetSys: the one entry start-up calls to fill the session from the drop file of a kind that
// SelectDropFile chose. The formats are in formats.h, the shared rules in drop_file.h; the
// screens around a failure belong to start-up.
#pragma once

#include <optional>
#include <string>

#include "kavrin/base/session.h"
#include "kavrin/dropfiles/read_result.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace kavrin::dropfiles {

struct ReadOptions {
  // GTUSER.BBS only: configuration lines 5 (port) and 6 (node) when the file has them.
  std::optional<std::string> ConfigLine5;
  std::optional<std::string> ConfigLine6;
};

// Runs the reader of `kind` (a row of the table of kinds) on `s.DropFilePath`; sets
// `DropFileType` first. Says why the file could not be read (read_result.h); kind 0 or one no
// row has is a bad file with error 5.
ReadResult<> ReadDropFile(int kind, Session& s, platform::Clock& clock,
                          const platform::Environment& env, const ReadOptions& options = {});

}  // namespace kavrin::dropfiles
