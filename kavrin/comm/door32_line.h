// Where DOOR32.SYS puts the caller: its comm type (line 1) and handle (line 2) read against
// what the descriptors really are. A BBS hands its socket doors the caller's socket by its
// number; some write comm type 0 with a real socket, some handle -1 for a door they relay on
// standard input and output. Opening the line is comm.h's; /FD on the command line, which
// always means standard input and output, is start-up's.
#pragma once

#include <cstdint>
#include <string>

namespace kavrin::comm {

// What a descriptor is open on.
enum class DescriptorKind { kNotOpen, kSocket, kTerminal, kPipe, kOther };

DescriptorKind KindOfDescriptor(int fd);

// The handle read from a line 2 that holds no number (empty, words, missing): no descriptor.
inline constexpr int32_t kNoHandle = INT32_MIN;

struct Door32Line {
  enum class Where {
    kStandard,    // standard input and output, as /FD
    kDescriptor,  // the descriptor named: a socket, a terminal or plain bytes
    kLocal,       // no caller on a line: a local session
    kUnusable,    // the handle names nothing usable: the session ends as a lost carrier
  };
  Where where;
  int fd = -1;  // kDescriptor, kUnusable: the handle as named
  // Why the file itself cannot give the caller's line (a comm type it has no line for, a handle
  // that is no number), for the sysop; empty when the descriptor decides.
  std::string problem{};
};

// The caller's line for comm type and handle: type 1 or 2 with a handle of 0 or more is that
// descriptor (0 is standard input), with -1 standard input and output when standard input is
// a usable line; type 0 is local unless the handle names an open socket. A handle that is no
// number, and any other type unless its handle names a socket, are unusable with their problem:
// a file that cannot say where the caller is holds no node for a caller who is not there.
Door32Line ChooseDoor32Line(int commType, int32_t handle,
                            DescriptorKind (*kindOf)(int) = KindOfDescriptor);

}  // namespace kavrin::comm
