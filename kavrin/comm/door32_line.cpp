/*
 * Settles where the caller is by checking a comm type and handle against the descriptors
 * themselves. ChooseDoor32Line asks its kindOf parameter what a number is open on, and neither
 * function reads from, writes to or closes a descriptor. Types 1 and 2 are settled first; after
 * them, only a socket counts as a caller's line.
 */
#include "kavrin/comm/door32_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrin::comm {

DescriptorKind KindOfDescriptor(int fd) {
  struct stat info {};
  if (fd < 0 || ::fcntl(fd, F_GETFL) < 0 || ::fstat(fd, &info) != 0) {
    return DescriptorKind::kNotOpen;
  }
  if (S_ISSOCK(info.st_mode)) return DescriptorKind::kSocket;
  if (S_ISFIFO(info.st_mode)) return DescriptorKind::kPipe;
  if (::isatty(fd)) return DescriptorKind::kTerminal;
  return DescriptorKind::kOther;
}

Door32Line ChooseDoor32Line(int commType, int32_t handle, DescriptorKind (*kindOf)(int)) {
  using Where = Door32Line::Where;
  // A handle of 4000000 becomes -1, so types 1 and 2 reject it without calling kindOf.
  const int fd = handle > 0x7FFF || handle < -1 ? -1 : static_cast<int>(handle);  // none is so high
  const bool known = commType >= 0 && commType <= 2;
  // Type 0 is let through: its fd is -1, so it ends as kLocal.
  if (handle == kNoHandle && commType != 0) {
    return {Where::kUnusable, -1, "line 2 (the caller's handle) holds no descriptor number"};
  }
  if (commType == 1 || commType == 2) {
    if (handle >= 0) {
      if (fd < 0 || kindOf(fd) == DescriptorKind::kNotOpen) return {Where::kUnusable, fd};
      return {Where::kDescriptor, fd};
    }
    // Reached by every negative handle except kNoHandle, not just by -1.
    DescriptorKind input = kindOf(0);
    bool usable = input == DescriptorKind::kSocket || input == DescriptorKind::kTerminal ||
                  input == DescriptorKind::kPipe;
    return usable ? Door32Line{Where::kStandard} : Door32Line{Where::kUnusable, fd};
  }
  // A terminal on handle 0 does not overrule type 0, which stays local.
  if (fd >= 0 && kindOf(fd) == DescriptorKind::kSocket) return {Where::kDescriptor, fd};
  if (!known) {
    return {Where::kUnusable, -1,
            "line 1 gives comm type " + std::to_string(commType) +
                ", none of 0 (local), 1 (serial) or 2 (telnet), and its handle names no socket"};
  }
  return {Where::kLocal};
}

}  // namespace kavrin::comm
