// The door's own job on top of the kit: the title screen, the search of the box file for the
// caller, the download menu and the protocol choice, the transfer through the DSZ command, the
// delete flag, the record's removal, the two log lines and the download count.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavrin/base/kit.h"
#include "kavrin/core/door_start.h"
#include "kavrin/door.h"
#include "nestora/version.h"
#include "platform/result.h"

namespace zuno {

inline constexpr std::string_view kDoorName = "Nestora";
inline constexpr std::string_view kDoorVersion = nestora::kVersion;

// The door's own two items of the configuration file.
struct DoorSettings {
  std::string LogFilePath;    // item 5: the BBS log the pickup lines go to
  std::string CountDownload;  // item 6: "YES" in any case counts the pickup as a download
};

// The configuration file could not be read for the door's own items, or has fewer than six;
// the door ends before its title, without the error trap and without DoorEnd, exit code 1.
struct ConfigurationItemsMissing {
  std::string reason;  // for the sysop, on standard error
};

// Items 5 and 6 of a configuration file's text: lines 1 to 4 are whole lines (the kit's), and
// from line 5 on an item ends at a comma or at a line's end, leading blanks skipped.
// ConfigurationItemsMissing for fewer than six items.
platform::Result<DoorSettings, ConfigurationItemsMissing> ParseDoorSettings(
    std::string_view contents);

// The transfer command as the transfer program gets it: "dSZ", the port, the DSZ command, then
// the file's path (a record's BoxEntry::path) as one argument, however many blanks it holds,
// so a name such as "R.Z ZUNO.DAT" is one file and never two.
std::vector<std::string> TransferArguments(int port, std::string_view dszCommand,
                                           std::string_view path);

// Text as the BBS log shows it: each control byte (0-31) and DEL in caret form ("^[" for ESC,
// "^?" for DEL), so a sysop reading the log in a terminal sees them instead of running them;
// every other byte, code page 437 letters from 128 up included, as it is.
std::string VisibleInLog(std::string_view text);

// The two pickup lines appended to the BBS log, each with CR LF; the names and the date as
// VisibleInLog shows them.
std::string PickupLogLines(std::string_view userName, std::string_view fileName,
                           std::string_view date);

// The whole door on the kit's door interface: the session's start from the command line, the
// door's flow, its end. Returns the problem when the configuration lacks the door's items (the
// session then left as it is, without DoorEnd); every other end is the session's
// (door.reason(), door.exitCode()), the drop file written back.
[[nodiscard]] std::optional<ConfigurationItemsMissing> RunNestora(
    kavrin::Door& door, const kavrin::DoorCommandLine& commandLine);

}  // namespace zuno
