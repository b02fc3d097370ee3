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

}  // namespace dsz
