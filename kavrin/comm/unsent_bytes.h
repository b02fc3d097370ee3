// The bytes a line has taken to send and the other side has not taken yet. A line hands them
// on as far as its descriptor takes them without waiting; waiting for room, and giving a
// caller up who takes nothing, is the Comm's business.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/system_calls.h"

namespace kavrin::comm {

// While this much waits to be sent, a line reads nothing more from the other side: what it
// must answer (telnet's refusals) can then grow no further than one read's answers past it, and
// a caller who sends requests and never reads finds its own sends stopped.
inline constexpr size_t kUnsentLimit = size_t{64} * 1024;

class UnsentBytes {
 public:
  // Adds bytes after those still unsent.
  void Take(std::string_view bytes) { bytes_.append(bytes); }

  // Hands the bytes in order to `write` (a write(2)-like call on a non-blocking descriptor:
  // the count taken, or -1 with errno) until it takes no more. Returns how many it took; a
  // failure other than "no room now" makes Failed() true.
  template <typename Write>
  size_t WriteWith(Write write) {
    size_t taken = 0;
    while (start_ < bytes_.size()) {
      const char* from = bytes_.data() + start_;
      const size_t count = bytes_.size() - start_;
      ssize_t put = platform::RetryEintr([&] { return write(from, count); });
      if (put > 0) {
        start_ += static_cast<size_t>(put);
        taken += static_cast<size_t>(put);
        continue;
      }
      if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) failed_ = true;
      break;
    }
    if (start_ == bytes_.size()) Clear();
    return taken;
  }

  size_t Size() const { return bytes_.size() - start_; }
  bool Full() const { return Size() >= kUnsentLimit; }
  bool Failed() const { return failed_; }
  void Clear() {
    bytes_.clear();
    start_ = 0;
  }

 private:
  std::string bytes_;
  size_t start_ = 0;  // the bytes before it are sent
  bool failed_ = false;
};

}  // namespace kavrin::comm
