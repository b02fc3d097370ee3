/*
 * Sends a program-name-prefixed line to standard error in one string, after comparing device and
 * inode numbers with the caller's descriptors.
 */
#include "platform/sysop_notice.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/system_calls.h"

namespace platform {

bool SameOpenFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  // A descriptor that is negative or cannot be examined matches nothing.
  if (a < 0 || b < 0 || ::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool TellSysop(std::string_view text, std::span<const int> callerLine) {
  for (int fd : callerLine) {
    if (SameOpenFile(STDERR_FILENO, fd)) return false;
  }
  std::string line = std::string(program_invocation_short_name) + ": ";
  line.append(text);
  line += '\n';
  return WriteAll(STDERR_FILENO, line);
}

}  // namespace platform
