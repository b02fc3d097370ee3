// The caller's line as the kit sees it: bytes in, bytes out, carrier. Real lines are a serial
// device (direct mode) or the connection the BBS hands over on standard input and output
// (FOSSIL mode); tests use a fake. Interpreting the bytes is the kit's business, not the line's.
#pragma once

#include <cstddef>
#include <string_view>

namespace kavrin::comm {

class Line {
 public:
  virtual ~Line() = default;

  // Moves whatever the other side has sent into the line's buffer without waiting; notices
  // a hang-up. Returns the number of bytes waiting in the buffer.
  virtual size_t Poll() = 0;
  // Next buffered byte (0-255), or -1 when none waits. Never waits.
  virtual int ReadByte() = 0;
  // Discards every byte received and not yet read.
  virtual void FlushInput() = 0;
  // Sends every byte in order, waiting while the flow is held off; stops when the carrier
  // drops. Returns false when not every byte could be sent for that reason.
  virtual bool Send(std::string_view bytes) = 0;
  // True when the carrier is gone: DCD low, or the other side hung up.
  virtual bool CarrierLost() = 0;
  // The descriptor to wait on with poll() for received bytes; -1 when there is none.
  virtual int WaitDescriptor() const = 0;
};

}  // namespace kavrin::comm
