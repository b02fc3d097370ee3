#include "tools/dsz/progress_watch.h"

#include <algorithm>
#include <utility>

namespace dsz {

namespace {

constexpr std::string_view kIncomplete = "Transfer incomplete";

}  // namespace

ProgressWatch::ProgressWatch(std::string programName)
    : skipText_(std::move(programName) + ": skipped: "),
      keep_(std::max(skipText_.size(), kIncomplete.size())) {}

// The texts are looked for anywhere, not only at a line's start: a false finding only fails a
// transfer, a missed one would report a skipped file as sent.
void ProgressWatch::Feed(std::string_view bytes) {
  tail_.append(bytes);
  if (tail_.find(skipText_) != std::string::npos) skipped_ = true;
  if (tail_.find(kIncomplete) != std::string::npos) incomplete_ = true;
  if (tail_.size() >= keep_) tail_.erase(0, tail_.size() - (keep_ - 1));
}

std::string ConsoleText(std::string_view bytes, bool terminal, char& lastByte) {
  std::string text;
  text.reserve(bytes.size() + 8);
  for (char c : bytes) {
    if (terminal && c == '\n' && lastByte != '\r') text += '\r';
    text += c;
    lastByte = c;
  }
  return text;
}

int StallSeconds(const char* text, int fallback, std::string& warning) {
  warning.clear();
  if (text == nullptr || text[0] == '\0') return fallback;
  long value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > 86400) break;
  }
  if (*p != '\0' || value < 1 || value > 86400) {
    warning = std::string("the stall time \"") + text +
              "\" is not a number of seconds from 1 to 86400; using " + std::to_string(fallback);
    return fallback;
  }
  return static_cast<int>(value);
}

}  // namespace dsz
