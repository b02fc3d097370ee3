// The sysop's rows 24 and 25: the time counters of the session, the status line about the
// caller and the key help. This module builds the two rows as cells from the session; drawing
// them on the local screen (window, cursor) is left to the kit's StatusLine and SysopKeyHelp.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kavrin/base/session.h"
#include "kavrin/base/time_counters.h"
#include "platform/clock.h"
#include "platform/pc_colour.h"

namespace kavrin {

// The colour of rows 24 and 25: black on white.
inline constexpr uint8_t kStatusLineAttr = platform::Attribute(platform::PcColour::kBlack,
                                                               platform::PcColour::kWhite);

struct StatusCell {
  uint8_t character = ' ';
  uint8_t attribute = kStatusLineAttr;
  bool operator==(const StatusCell&) const = default;
};

// Rows 24 and 25, 80 cells each.
using StatusRows = std::array<std::array<StatusCell, 80>, 2>;

// Stores CountTime's NowMinute, MinutesInDoor, MinutesUsed and TimeLeft in the session, as the
// status line does each time it is drawn.
void UpdateTimeCounters(Session& session, const platform::WallTime& now);

// The status line as it stands for this session at `now` (counters already updated).
StatusRows BuildStatusLine(const Session& session, const platform::WallTime& now);

// The key help: the node number, the key line of the drop-file kind and the toggles' marks.
StatusRows BuildKeyHelp(const Session& session);

// `TimesOn` in the status line's form: " 7 ", "42", "123", "1,234", "12,345".
std::string FormatTimesOn(int value);

}  // namespace kavrin
