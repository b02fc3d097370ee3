// GetSys: the one entry start-up calls to fill the session from the drop file of a kind that
// SelectDropFile chose. The formats are in formats.h, the shared rules in drop_file.h; the
// screens around a failure belong to start-up.
#pragma once

#include <optional>
#include <string>

#include "kavrin/base/session.h"
#include "platform/clock.h"

namespace kavrin::dropfiles {

struct ReadOptions {
  // GTUSER.BBS only: configuration lines 5 (port) and 6 (node) when the file has them.
  std::optional<std::string> ConfigLine5;
  std::optional<std::string> ConfigLine6;
};

// Runs the reader of `kind` (1 to 10) on `s.DropFilePath`; sets `DropFileType` first.
// Throws MissingDropFile (error 53 with the reader's location), EmptyConnectSpeed,
// PcboardSysUnreadable, or RunTimeError for a bad file; kind 0 or unknown: RunTimeError 5.
void ReadDropFile(int kind, Session& s, platform::Clock& clock, const ReadOptions& options = {});

}  // namespace kavrin::dropfiles
