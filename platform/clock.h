// The PC clock: local time of day, date and waits, behind one interface so that tests drive
// a fake clock and never sleep. Texts are the clock's own forms, "hh:mm:ss" and "mm-dd-yyyy".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

struct WallTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The local time now.
  virtual WallTime Now() = 0;
  // Waits this long (a fake clock just moves on).
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// A time read at most once, when first wanted: work asked for before every block of a long
// output reads no clock when it finds nothing to time. `read` is called with no arguments.
template <typename Read>
class TimeOnFirstUse {
 public:
  explicit TimeOnFirstUse(Read read) : read_(std::move(read)) {}
  const std::invoke_result_t<Read&>& operator()() {
    if (!time_) time_ = read_();
    return *time_;
  }

 private:
  Read read_;
  std::optional<std::invoke_result_t<Read&>> time_;
};

// The machine's clock.
class SystemClock : public Clock {
 public:
  WallTime Now() override;
  void Sleep(std::chrono::milliseconds duration) override;
};

std::string TimeText(const WallTime& t);  // "hh:mm:ss"
std::string DateText(const WallTime& t);  // "mm-dd-yyyy"
int32_t SecondsOfDay(const WallTime& t);  // seconds since midnight
int MinuteOfDay(const WallTime& t);       // hours x 60 + minutes

// The span from one reading of the seconds (or minutes) of the day to a later one, taken modulo
// a day: a span across midnight is as long as any other, and no span is negative.
int32_t SecondsBetween(int32_t fromSecondOfDay, int32_t toSecondOfDay);
int MinutesBetween(int fromMinuteOfDay, int toMinuteOfDay);
// Milliseconds from one reading of the clock to a later one, within a day in the same way.
long MillisecondsBetween(const WallTime& from, const WallTime& to);

// One unit of WaitSeconds: 18 ticks of the PC's 18.2 Hz clock.
inline constexpr std::chrono::microseconds kEighteenTicks{989011};

}  // namespace platform
