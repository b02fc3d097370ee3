// The caller's terminal answers a cursor-position request with ESC [ row ; column R. Such an
// answer is never the caller's keys, whenever it comes: the filter takes it out of what the
// caller sends and keeps the last one for the start-up's questions, which read it from here.
// Asking the questions and waiting for the answers is the kit core's.
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"

namespace kavrin::comm {

struct CursorPosition {
  int row = 0;
  int column = 0;
};

// Bytes that may still be the start of an answer are held; once they cannot be one (another
// byte came) or nothing more came for kHeldMs, they are the caller's keys after all (a lone Esc,
// an arrow key's ESC [ A).
class CursorReportFilter {
 public:
  static constexpr long kHeldMs = 300;

  // Takes one byte the caller sent at `now`; appends to `keys` what is keys.
  void Feed(unsigned char byte, const platform::WallTime& now, std::string& keys);
  // Appends the held bytes to `keys` once they have waited kHeldMs.
  void Settle(const platform::WallTime& now, std::string& keys);
  // The last complete answer, once; nothing when none came since the last call.
  std::optional<CursorPosition> TakeReport();
  // True while the held bytes have come as far as ESC [: an answer has begun.
  bool Begun() const { return held_.size() >= 2; }
  // Input thrown away: the last answer goes, and the held bytes will never be keys, while the
  // rest of the answer they began is still taken out when it comes.
  void Discard();
  // Forgets the held bytes and the last answer.
  void Reset();

 private:
  // True when `byte` after the held bytes still begins an answer; an answer's last byte
  // completes it into report_.
  bool Continues(unsigned char byte);
  // The held bytes to `keys`, unless they were thrown away.
  void Release(std::string& keys);

  std::string held_;        // ESC [ digits ; digits, as far as it came
  bool discarded_ = false;  // held_ was thrown away with the input
  platform::WallTime heldSince_{};
  std::optional<CursorPosition> report_;
};

}  // namespace kavrin::comm
