// Bytes the caller's programs send on their own are never the caller's keys, whenever they
// come: the terminal's cursor-position answers (ESC [ row ; column R) and what a ZMODEM receiver
// sends after a transfer (its headers, ZPAD ZPAD ZDLE B and hex digits to the line end, and its
// cancel, a run of Ctrl-X and backspaces). The filter takes them out of what the caller sends and
// keeps the last cursor position for the start-up's questions, which read it from here. Asking
// the questions and waiting for the answers is the kit core's.
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"

namespace kavrin::comm {

struct CursorPosition {
  int row = 0;
  int column = 0;
};

// Bytes that may still be the start of an answer or a header are held; once they cannot be one
// (another byte came) or nothing more came for kHeldMs, they are the caller's keys after all (a
// lone Esc, an arrow key's ESC [ A, a '*').
class NotKeysFilter {
 public:
  static constexpr long kHeldMs = 300;

  // Takes one byte the caller sent at `now`; appends to `keys` what is keys.
  void Feed(unsigned char byte, const platform::WallTime& now, std::string& keys);
  // Appends the held bytes to `keys` once they have waited kHeldMs.
  void Settle(const platform::WallTime& now, std::string& keys);
  // The last complete answer, once; nothing when none came since the last call.
  std::optional<CursorPosition> TakeReport();
  bool HasReport() const { return report_.has_value(); }
  // True while bytes are held (Settle has something to time).
  bool Holding() const { return !held_.empty(); }
  // True while the held bytes have come as far as ESC [: a cursor-position answer has begun.
  bool Begun() const { return held_.size() >= 2 && held_[0] == '\x1b'; }
  // Input thrown away: the last answer goes, and the held bytes will never be keys, while the
  // rest of the answer they began is still taken out when it comes.
  void Discard();
  // Forgets the held bytes and the last answer.
  void Reset();

 private:
  // What is being dropped: nothing, a header up to its line end, the end of a header's line,
  // or a cancel's run.
  enum class Drop { kNone, kHeader, kHeaderEnd, kCancel };

  // True when `byte` after the held bytes still begins an answer or a receiver's bytes; an
  // answer's last byte completes it into report_, a header's type or a second Ctrl-X starts the
  // dropping.
  bool Continues(unsigned char byte);
  // True when `byte` belongs to the receiver's bytes being dropped.
  bool Dropping(unsigned char byte);
  // The held bytes to `keys`, unless they were thrown away.
  void Release(std::string& keys);

  std::string held_;        // ESC [ digits ; digits, as far as it came
  bool discarded_ = false;  // held_ was thrown away with the input
  Drop drop_ = Drop::kNone;
  size_t dropped_ = 0;  // bytes of the header dropped so far
  platform::WallTime heldSince_{};
  std::optional<CursorPosition> report_;
};

}  // namespace kavrin::comm
