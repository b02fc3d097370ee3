// A clock for unit tests: it stands still until a test moves it, and a wait moves it on by
// the time waited instead of sleeping.
#pragma once

#include <chrono>
#include <vector>

#include "platform/clock.h"

namespace testing_fakes {

class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(platform::WallTime start = {}) : now_(start) {}

  platform::WallTime Now() override { return now_; }
  void Sleep(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    Advance(duration);
  }

  void Set(int hour, int minute, int second) {
    now_.hour = hour;
    now_.minute = minute;
    now_.second = second;
    now_.millisecond = 0;
  }
  // Moves the time of day on; past midnight it goes on at 00:00:00 of the next day.
  void Advance(std::chrono::milliseconds duration) {
    long long ms = ((now_.hour * 60LL + now_.minute) * 60 + now_.second) * 1000 +
                   now_.millisecond + duration.count();
    long long days = ms / 86400000;
    ms %= 86400000;
    now_.day += static_cast<int>(days);
    now_.millisecond = static_cast<int>(ms % 1000);
    now_.second = static_cast<int>(ms / 1000 % 60);
    now_.minute = static_cast<int>(ms / 60000 % 60);
    now_.hour = static_cast<int>(ms / 3600000);
  }

  std::vector<std::chrono::milliseconds> sleeps;

 private:
  platform::WallTime now_;
};

}  // namespace testing_fakes
