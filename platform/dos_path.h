// The one resolver for every name or path that the programs open. It turns DOS paths
// ("C:\FILES\REPORT.ZIP", "zuno.dat", "\SFUSERS.DAT") into native paths: "\" and "/" both
// separate components, a drive "X:" maps to KAVRIN_DRIVE_X of the environment handed in
// (default "/"), and each component matches what exists case-blind. Opening and creating files
// is left to platform/file.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/text.h"

namespace platform {

// The native path for a DOS or native path. Each component is taken as written when that
// exists, else in small letters when that exists, else as the first case-blind match in byte
// order; only that last step lists a directory, and no directory is listed twice in one
// resolution. A component that matches nothing is kept as given (so a new file is created
// with the name the program gives it).
// Only a drive looks at env: a native path or one without a drive resolves alike in any.
std::string ResolveDosPath(std::string_view dosPath, const Environment& env);

// The entries of dir ("" = the current directory) that equal name case-blind, in byte order;
// none when it cannot be listed.
std::vector<std::string> CaseBlindEntries(const std::string& dir, std::string_view name);

}  // namespace platform
