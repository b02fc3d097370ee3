// Helpers shared by the tests of the real lines: reading and writing the far end of a
// descriptor, and reading through the kit, each under a deadline so that no test sleeps.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kavrin/comm/comm.h"
#include "platform/system_calls.h"

namespace kavrin::comm::test {

using Clock = std::chrono::steady_clock;
inline constexpr auto kDeadline = std::chrono::seconds(10);

inline int MsLeft(Clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads exactly n bytes from fd (or what came before the deadline or the end).
inline std::string ReadBytes(int fd, size_t n) {
  std::string text;
  auto until = Clock::now() + kDeadline;
  while (text.size() < n) {
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, MsLeft(until)) <= 0) break;
    char chunk[4096];
    ssize_t got = read(fd, chunk, std::min(sizeof chunk, n - text.size()));
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

inline void WriteBytes(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// One look at the line that also watches a pipe standing for the sysop's keys.
struct WatchedLookCase {
  std::string line;  // what the caller sent before the look
  bool key;          // a key waits on the other descriptor
  int16_t read;      // what the look reads
};

// For each case: `arrive` sends the caller's bytes and waits until the line has them; the look
// reads the line's byte, tells whether the key was there, and leaves the key for its reader.
inline void ExpectLooksWatchTheOtherDescriptor(
    Comm& comm, const platform::PipePair& keys, std::initializer_list<WatchedLookCase> cases,
    const std::function<void(const std::string&)>& arrive) {
  for (const WatchedLookCase& c : cases) {
    SCOPED_TRACE("line of " + std::to_string(c.line.size()) + (c.key ? ", a key" : ""));
    if (!c.line.empty()) arrive(c.line);
    if (c.key) WriteBytes(keys.write.fd(), "k");
    AlsoWatched also{.fd = keys.read.fd()};
    EXPECT_EQ(comm.CommReadChar(also), c.read);
    EXPECT_TRUE(also.seen);
    EXPECT_EQ(also.readable, c.key);
    EXPECT_EQ(comm.CommCarrierLost(), 0);
    char key = 0;
    if (c.key) {
      EXPECT_EQ(read(keys.read.fd(), &key, 1), 1);  // left for the keyboard
    }
  }
}

// Reads n bytes through the kit, waiting in WaitForInput under the deadline.
inline std::string ReadThroughComm(Comm& comm, size_t n) {
  std::string text;
  auto until = Clock::now() + kDeadline;
  while (text.size() < n && MsLeft(until) > 0) {
    if (comm.CommCharReady() == 0) {
      if (comm.CommCarrierLost() != 0) break;
      comm.WaitForInput(-1, MsLeft(until));
      continue;
    }
    text.push_back(static_cast<char>(comm.CommReadChar()));
  }
  return text;
}

}  // namespace kavrin::comm::test
