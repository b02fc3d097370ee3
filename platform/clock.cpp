/*
 * Reads the machine's clock and waits on it, writes a reading out as text, and measures the span
 * between two readings. The spans use the time of day alone and ignore the date.
 */
#include "platform/clock.h"

#include <time.h>

#include <cstdio>
#include <thread>

namespace platform {

WallTime SystemClock::Now() {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  ::localtime_r(&now.tv_sec, &local);
  WallTime t;
  // tm counts years from 1900 and months from 0.
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  t.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return t;
}

void SystemClock::Sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

std::string TimeText(const WallTime& t) {
  char text[16];
  // The remainders limit each field's width, so the text fits the buffer.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return text;
}

std::string DateText(const WallTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return text;
}

int32_t SecondsOfDay(const WallTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

int MinuteOfDay(const WallTime& t) { return t.hour * 60 + t.minute; }

namespace {
constexpr int32_t kSecondsPerDay = 86400;
constexpr int kMinutesPerDay = 1440;
}  // namespace

int32_t SecondsBetween(int32_t fromSecondOfDay, int32_t toSecondOfDay) {
  // The remainder keeps the sign of the difference: from 86390 to 10 it is -86380, and adding a
  // day gives 20.
  int32_t span = (toSecondOfDay - fromSecondOfDay) % kSecondsPerDay;
  return span < 0 ? span + kSecondsPerDay : span;
}

int MinutesBetween(int fromMinuteOfDay, int toMinuteOfDay) {
  int span = (toMinuteOfDay - fromMinuteOfDay) % kMinutesPerDay;
  return span < 0 ? span + kMinutesPerDay : span;
}

long MillisecondsBetween(const WallTime& from, const WallTime& to) {
  // From 23:59:59.900 to 00:00:00.100 this is 1 x 1000 + 100 - 900 = 200.
  long span = SecondsBetween(SecondsOfDay(from), SecondsOfDay(to)) * 1000L + to.millisecond -
              from.millisecond;
  return span < 0 ? span + kSecondsPerDay * 1000L : span;
}

}  // namespace platform
