// What every drop-file fuzz target shares: a session as start-up leaves it before the reader,
// and a clock that stands still.
#pragma once

#include <string_view>

#include "kavrin/core/session.h"
#include "platform/dos_error.h"
#include "testing/fake_clock.h"

namespace kavrin::getsys::fuzz {

inline Session FreshSession(std::string_view path) {
  Session s;
  s.DropFilePath = std::string(path);
  return s;
}

inline testing_fakes::FakeClock& StillClock() {
  static testing_fakes::FakeClock clock(platform::WallTime{1993, 12, 21, 10, 57, 3, 0});
  return clock;
}

// Runs `body`; the run-time failures a reader may raise for bad input are the expected outcome.
template <typename Body>
void Expecting(Body body) {
  try {
    body();
  } catch (const platform::RunTimeError&) {
  }
}

}  // namespace kavrin::getsys::fuzz
