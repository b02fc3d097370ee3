// The error trap's texts: the message of each error number and the line appended to
// KAVRIN.ERR. Showing "ERROR!" and ending the program is the error trap's own business.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace kavrin {

// The message for an error number; "Undefined error" for any number not in the table.
std::string_view ErrorMessage(int number);

// A number as the system prints it: a blank (or "-") before the digits, a blank after.
std::string PrintedNumber(long value);

// "Kavrin: ERROR # " N " in Line" L " ON " date " AT " time, with CR LF.
std::string ErrorLogLine(int number, int line, const platform::WallTime& when);

// Appends one line to the error log (created when missing), shared with other writers. Throws
// RunTimeError when it cannot be written; a log it created is then not left behind empty.
void AppendErrorLog(const std::string& path, std::string_view line);

// The line for the sysop on standard error about a run-time failure the error trap caught:
// its message, number and location, what failed (`what` names the file with its full path) and
// the current directory. A file not found by a name relative to the current directory (`path`)
// says plainly that the door runs in its own directory: the door was started elsewhere.
std::string SysopErrorLine(int number, int line, std::string_view what, std::string_view path,
                           std::string_view currentDirectory);

inline constexpr std::string_view kErrorLogName = "KAVRIN.ERR";

}  // namespace kavrin
