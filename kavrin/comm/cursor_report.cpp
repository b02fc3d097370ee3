/*
 * Sorts incoming bytes into keys and cursor answers, keeping the keys in order. A byte either
 * extends the sequence in held_, or releases it and is then judged afresh. A complete answer moves
 * to report_, where a newer one replaces it.
 */
#include "kavrin/comm/cursor_report.h"

namespace kavrin::comm {

namespace {

constexpr unsigned char kEscape = 0x1B;
// A position has at most this many digits each way: no terminal is 10,000 rows high.
constexpr size_t kMostDigits = 4;

bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// Callers pass one to four digits, so the result is at most 9999 and cannot overflow.
int Number(const std::string& digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

bool CursorReportFilter::Continues(unsigned char byte) {
  if (held_.size() == 1) return byte == '[';
  const size_t semicolon = held_.find(';');
  if (semicolon == std::string::npos) {
    // ESC and [ take two places: ESC [12 has size 4, so two row digits.
    const size_t rowDigits = held_.size() - 2;
    if (IsDigit(byte)) return rowDigits < kMostDigits;
    return byte == ';' && rowDigits > 0;
  }
  const size_t columnDigits = held_.size() - semicolon - 1;
  if (IsDigit(byte)) return columnDigits < kMostDigits;
  if (byte != 'R' || columnDigits == 0) return false;
  // For ESC [12;40R the semicolon is at index 4: substr(2, 2) gives 12, substr(5) gives 40.
  report_ = CursorPosition{Number(held_.substr(2, semicolon - 2)),
                           Number(held_.substr(semicolon + 1))};
  held_.clear();
  discarded_ = false;
  return true;
}

void CursorReportFilter::Feed(unsigned char byte, const platform::WallTime& now,
                              std::string& keys) {
  if (!held_.empty()) {
    if (Continues(byte)) {
      // Empty means the answer was just completed; its R must not be held.
      if (!held_.empty()) held_ += static_cast<char>(byte);
      return;
    }
    Release(keys);
  }
  if (byte == kEscape) {
    held_ = static_cast<char>(byte);
    heldSince_ = now;
  } else {
    keys += static_cast<char>(byte);
  }
}

void CursorReportFilter::Settle(const platform::WallTime& now, std::string& keys) {
  if (held_.empty() || platform::MillisecondsBetween(heldSince_, now) < kHeldMs) return;
  Release(keys);
}

void CursorReportFilter::Release(std::string& keys) {
  if (!discarded_) keys += held_;
  held_.clear();
  discarded_ = false;
}

void CursorReportFilter::Discard() {
  // With nothing held this stays false, so later keys are kept.
  discarded_ = !held_.empty();
  report_.reset();
}

std::optional<CursorPosition> CursorReportFilter::TakeReport() {
  std::optional<CursorPosition> report = report_;
  report_.reset();
  return report;
}

void CursorReportFilter::Reset() {
  held_.clear();
  discarded_ = false;
  report_.reset();
}

}  // namespace kavrin::comm
