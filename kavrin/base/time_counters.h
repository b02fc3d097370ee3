// The session's time accounting: the minutes in the door, used and left, worked out from the
// session and the time of day in one pure function. The status line stores what it gives in
// the session (NowMinute, MinutesInDoor, MinutesUsed, TimeLeft); the time checks and the
// drop-file writers read those stored values.
#pragma once

#include <cstdint>

#include "kavrin/base/session.h"
#include "platform/clock.h"

namespace kavrin {

struct TimeCounters {
  int16_t NowMinute = 0;  // the minute of the day, counted on from the door's start past midnight
  int16_t MinutesInDoor = 0;  // since the door started
  int16_t MinutesUsed = 0;    // since the caller logged on
  int16_t TimeLeft = 0;       // the caller's minutes left, 0 at the least
};

// The minutes of the running sysop chat at `now` (0 when none runs): the sysop's time, given
// back to the caller however the chat or the session ends.
int RunningChatMinutes(const Session& session, const platform::WallTime& now);

// The counters of `session` at `now`: the minutes left are what the caller came with, less the
// sysop's adjustment, the minutes in the door and the extra minutes, with the running chat's
// minutes given back.
TimeCounters CountTime(const Session& session, const platform::WallTime& now);

}  // namespace kavrin
