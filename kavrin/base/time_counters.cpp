/*
 * Works out the caller's minute counters from the start minutes and allowances in the session and
 * the time of day; neither function changes the session, so whoever calls stores the result.
 */
#include "kavrin/base/time_counters.h"

namespace kavrin {

int RunningChatMinutes(const Session& s, const platform::WallTime& now) {
  if (s.ChatStartMinute < 0) return 0;
  return platform::MinutesBetween(s.ChatStartMinute, platform::MinuteOfDay(now));
}

TimeCounters CountTime(const Session& s, const platform::WallTime& now) {
  const int minuteOfDay = platform::MinuteOfDay(now);
  TimeCounters counted;
  counted.MinutesInDoor =
      static_cast<int16_t>(platform::MinutesBetween(s.DoorStartMinute, minuteOfDay));
  // Past midnight the minute counts on from the door's start rather than from 0.
  counted.NowMinute = static_cast<int16_t>(s.DoorStartMinute + counted.MinutesInDoor);
  counted.MinutesUsed = static_cast<int16_t>(platform::MinutesBetween(s.LogonMinute, minuteOfDay));
  // With 60 minutes on entry, 20 in the door and a chat running for 5, 45 are left.
  int left = s.EntryTimeLeft - s.TimeAdjust - counted.MinutesInDoor - s.ExtraMinutes +
             RunningChatMinutes(s, now);
  counted.TimeLeft = static_cast<int16_t>(left < 1 ? 0 : left);
  return counted;
}

}  // namespace kavrin
