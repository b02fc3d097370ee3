// The front's own progress figure for the sysop: the bytes the sender has put on the line so far,
// of how many, at what rate and how long it will take yet. lrzsz's own display writes a line for
// every block, which costs the transfer its speed; the front counts instead (the sender's I/O
// counter, read a few times a second). Pure: samples in, text out.
#pragma once

#include <chrono>
#include <deque>
#include <string>

namespace dsz {

class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // total: the size of the files to be sent; start: when the sender began.
  ProgressMeter(unsigned long long total, Clock::time_point start);

  // The sender's count of bytes written so far, as seen at `now`.
  void Sample(unsigned long long sent, Clock::time_point now);

  // "12,582,912 of 50,000,000 bytes, 4,194,304 cps, 0:09 left": the rate over the last few
  // seconds, and the time left at that rate ("--" while there is no rate yet).
  std::string Figure() const;

  // "50,000,000 bytes in 12.5 s, 4,000,000 cps": the files' size over the whole time to `end`.
  std::string Summary(Clock::time_point end) const;

 private:
  struct Point {
    Clock::time_point at;
    unsigned long long sent;
  };
  unsigned long long total_;
  Clock::time_point start_;
  std::deque<Point> recent_;  // the samples of the rate's window, oldest first
};

// 12345678 as "12,345,678".
std::string GroupedDigits(unsigned long long value);

}  // namespace dsz
