// Helpers shared by the tests of the real lines: reading and writing the far end of a
// descriptor, and reading through the kit, each under a deadline so that no test sleeps.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kavrin/comm/comm.h"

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
