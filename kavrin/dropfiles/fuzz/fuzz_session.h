// What every drop-file fuzz target shares: a session as start-up leaves it before the reader,
// and a clock that stands still.
#pragma once

#include <string>
#include <string_view>

#include "kavrin/base/session.h"
#include "platform/dos_error.h"
#include "testing/fake_clock.h"

namespace kavrin::dropfiles::fuzz {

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

// The writer and the reader walk one table, so what the writer puts out must read back to the
// same file: a second round that differs from the first is a drift between the directions.
template <typename Parse, typename Compose>
void ExpectStable(const Session& first, Parse parse, Compose compose) {
  std::string written = compose(first);
  Session again = FreshSession(first.DropFilePath);
  parse(again, written);
  if (compose(again) != written) __builtin_trap();
}

// As ExpectStable, after one round to settle: TRIBBS.SYS writes a port speed "LOCAL" as "0",
// which reads back as the connect speed, so its first write-back may change once.
template <typename Parse, typename Compose>
void ExpectSettles(const Session& first, Parse parse, Compose compose) {
  Session settled = FreshSession(first.DropFilePath);
  parse(settled, compose(first));
  ExpectStable(settled, parse, compose);
}

}  // namespace kavrin::dropfiles::fuzz
