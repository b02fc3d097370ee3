/*
 * Turns timed byte counts into progress text. The constructor seeds recent_ with a zero count at
 * the start time, Sample adds later points and drops those the rate's window no longer needs, and
 * Figure takes the rate between the oldest and newest points kept. Summary uses no samples: it
 * divides the announced total by the time since the start.
 */
#include "tools/dsz/progress_meter.h"

#include <cmath>
#include <cstdio>

namespace dsz {

namespace {

// The rate is taken over about this long: long enough to be steady, short enough to follow a
// line that slows down.
constexpr auto kRateWindow = std::chrono::seconds(5);

std::string Duration(unsigned long long seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", seconds / 60, seconds % 60);
  }
  return text;
}

}  // namespace

std::string GroupedDigits(unsigned long long value) {
  std::string digits = std::to_string(value);
  // Goes from the right, so an insert never shifts a place still to come: 12345678 gets its commas
  // at 5, then at 2.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

ProgressMeter::ProgressMeter(unsigned long long total, Clock::time_point start)
    : total_(total), start_(start) {
  // Sample pops only while more than two points remain, so front() and back() are valid from here
  // on.
  recent_.push_back({start, 0});
}

void ProgressMeter::Sample(unsigned long long sent, Clock::time_point now) {
  const Point& last = recent_.back();
  // An equal count is taken, not dropped: it is what brings the rate down when the line stalls.
  if (now <= last.at || sent < last.sent) return;
  recent_.push_back({now, sent});
  // The oldest sample kept is the last one before the window, so the rate spans all of it.
  while (recent_.size() > 2 && recent_[1].at <= now - kRateWindow) recent_.pop_front();
}

std::string ProgressMeter::Figure() const {
  const Point& first = recent_.front();
  const Point& last = recent_.back();
  std::string text = GroupedDigits(last.sent) + " of " + GroupedDigits(total_) + " bytes, ";
  double seconds = std::chrono::duration<double>(last.at - first.at).count();
  double rate = seconds > 0 ? static_cast<double>(last.sent - first.sent) / seconds : 0;
  if (seconds <= 0) return text + "-- cps, --:-- left";
  if (rate < 1) return text + "0 cps, --:-- left";
  // The counts are unsigned: 1,000 - 1,100 would wrap to a huge number.
  unsigned long long toGo = last.sent < total_ ? total_ - last.sent : 0;
  // 46,000,000 bytes to go at 4,000,000 a second is 11.5, which rounds to 12.
  auto left = static_cast<unsigned long long>(std::llround(static_cast<double>(toGo) / rate));
  return text + GroupedDigits(static_cast<unsigned long long>(rate)) + " cps, " + Duration(left) +
         " left";
}

std::string ProgressMeter::Summary(Clock::time_point end) const {
  double seconds = std::chrono::duration<double>(end - start_).count();
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", seconds);
  std::string text = GroupedDigits(total_) + " bytes in " + time;
  if (seconds > 0) {
    text += ", " +
            GroupedDigits(static_cast<unsigned long long>(static_cast<double>(total_) / seconds)) +
            " cps";
  }
  return text;
}

}  // namespace dsz
