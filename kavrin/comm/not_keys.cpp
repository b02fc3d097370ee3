/*
 * Sorts the caller's bytes, one at a time, into keys, cursor-position answers and a ZMODEM
 * receiver's bytes. Feed asks Dropping first, then lets Continues match the byte against held_; a
 * byte that fits neither releases what was held and is judged afresh. Dropping begins by clearing
 * held_, and holding begins only while nothing is dropped, so the two never overlap.
 */
#include "kavrin/comm/not_keys.h"

#include "platform/control_bytes.h"

namespace kavrin::comm {

namespace {

constexpr unsigned char kZdle = 0x18;  // Ctrl-X: ZMODEM's escape, and its cancel
constexpr unsigned char kZpad = '*';
constexpr unsigned char kXon = 0x11;
// A hex header is 14 digits and its line end; a header broken off ends the dropping here.
constexpr size_t kMostHeaderBytes = 24;

bool IsLineEnd(unsigned char byte) {
  return byte == '\r' || byte == '\n' || byte == 0x8D || byte == 0x8A;
}
// A position has at most this many digits each way: no terminal is 10,000 rows high.
constexpr size_t kMostDigits = 4;

bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

int Number(const std::string& digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

bool NotKeysFilter::Dropping(unsigned char byte) {
  switch (drop_) {
    case Drop::kNone:
      return false;
    case Drop::kHeader:
      if (IsLineEnd(byte)) {
        drop_ = Drop::kHeaderEnd;
      } else if (++dropped_ >= kMostHeaderBytes) {
        drop_ = Drop::kNone;
      }
      return true;
    case Drop::kHeaderEnd:
      if (IsLineEnd(byte) || byte == kXon) return true;
      break;
    case Drop::kCancel:
      if (byte == kZdle || byte == platform::kBs) return true;
      break;
  }
  drop_ = Drop::kNone;
  return false;
}

bool NotKeysFilter::Continues(unsigned char byte) {
  if (held_[0] == kZpad || held_[0] == kZdle) {
    if (held_.back() != kZdle) return byte == kZdle || (byte == kZpad && held_.size() == 1);
    // ZPAD ZPAD ZDLE, ZPAD ZDLE or ZDLE alone, and what follows says which.
    if (byte == 'A' || byte == 'B' || byte == 'C') {
      drop_ = Drop::kHeader;
      dropped_ = 0;
    } else if (byte == kZdle || byte == platform::kBs) {
      drop_ = Drop::kCancel;
    } else {
      return false;
    }
    // With held_ empty, Feed can tell that the byte was taken and does not append it.
    held_.clear();
    discarded_ = false;
    return true;
  }
  if (held_.size() == 1) return byte == '[';
  const size_t semicolon = held_.find(';');
  if (semicolon == std::string::npos) {
    const size_t rowDigits = held_.size() - 2;
    if (IsDigit(byte)) return rowDigits < kMostDigits;
    return byte == ';' && rowDigits > 0;
  }
  const size_t columnDigits = held_.size() - semicolon - 1;
  if (IsDigit(byte)) return columnDigits < kMostDigits;
  if (byte != 'R' || columnDigits == 0) return false;
  // For ESC [12;40 the semicolon is at 4, so the row is the two characters from 2 and the column
  // is what follows 4.
  report_ = CursorPosition{Number(held_.substr(2, semicolon - 2)),
                           Number(held_.substr(semicolon + 1))};
  held_.clear();
  discarded_ = false;
  return true;
}

void NotKeysFilter::Feed(unsigned char byte, const platform::WallTime& now, std::string& keys) {
  if (Dropping(byte)) return;
  if (!held_.empty()) {
    if (Continues(byte)) {
      if (!held_.empty()) held_ += static_cast<char>(byte);
      return;
    }
    Release(keys);
  }
  if (byte == platform::kEsc || byte == kZpad || byte == kZdle) {
    // The wait counts from this first byte; later ones do not extend it.
    held_ = static_cast<char>(byte);
    heldSince_ = now;
  } else {
    keys += static_cast<char>(byte);
  }
}

void NotKeysFilter::Settle(const platform::WallTime& now, std::string& keys) {
  if (held_.empty() || platform::MillisecondsBetween(heldSince_, now) < kHeldMs) return;
  Release(keys);
}

void NotKeysFilter::Release(std::string& keys) {
  if (!discarded_) keys += held_;
  held_.clear();
  discarded_ = false;
}

void NotKeysFilter::Discard() {
  // held_ stays, so that the bytes to come can still match it. With nothing held the flag must be
  // false, or the next held key would be lost.
  discarded_ = !held_.empty();
  report_.reset();
}

std::optional<CursorPosition> NotKeysFilter::TakeReport() {
  std::optional<CursorPosition> report = report_;
  report_.reset();
  return report;
}

void NotKeysFilter::Reset() {
  // Also ends a drop in progress, so the next byte is judged afresh.
  held_.clear();
  discarded_ = false;
  drop_ = Drop::kNone;
  report_.reset();
}

}  // namespace kavrin::comm
