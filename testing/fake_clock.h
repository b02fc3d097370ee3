// A clock for unit tests: it stands still until a test moves it, and a wait moves it on by
// the time waited instead of sleeping. A test can schedule what happens meanwhile (a caller's
// bytes arriving): a wait that reaches that moment ends there, as poll() does when bytes come.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "platform/clock.h"

namespace testing_fakes {

class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(platform::WallTime start = {}) : now_(start) {}

  platform::WallTime Now() override { return now_; }
  void Sleep(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    if (!scheduled_.empty() && scheduled_.begin()->first <= elapsed_ + duration.count()) {
      duration = std::chrono::milliseconds(scheduled_.begin()->first - elapsed_);
    }
    Advance(duration);
  }

  // Runs `action` once the clock has moved `delay` on from now (in the order scheduled when
  // two fall on one moment).
  void Schedule(std::chrono::milliseconds delay, std::function<void()> action) {
    scheduled_.emplace(elapsed_ + delay.count(), std::move(action));
  }

  void Set(int hour, int minute, int second) {
    now_.hour = hour;
    now_.minute = minute;
    now_.second = second;
    now_.millisecond = 0;
  }
  // Moves the time of day on; past midnight it goes on at 00:00:00 of the next day.
  void Advance(std::chrono::milliseconds duration) {
    elapsed_ += duration.count();
    long long ms = ((now_.hour * 60LL + now_.minute) * 60 + now_.second) * 1000 + now_.millisecond +
                   duration.count();
    long long days = ms / 86400000;
    ms %= 86400000;
    now_.day += static_cast<int>(days);
    now_.millisecond = static_cast<int>(ms % 1000);
    now_.second = static_cast<int>(ms / 1000 % 60);
    now_.minute = static_cast<int>(ms / 60000 % 60);
    now_.hour = static_cast<int>(ms / 3600000);
    while (!scheduled_.empty() && scheduled_.begin()->first <= elapsed_) {
      std::function<void()> action = std::move(scheduled_.begin()->second);
      scheduled_.erase(scheduled_.begin());
      action();
    }
  }

  // Milliseconds the clock has moved on since it was made (Set does not count).
  long long Elapsed() const { return elapsed_; }

  std::vector<std::chrono::milliseconds> sleeps;

 private:
  platform::WallTime now_;
  long long elapsed_ = 0;
  std::multimap<long long, std::function<void()>> scheduled_;
};

}  // namespace testing_fakes
