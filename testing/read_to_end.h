// What a test reads back from a pipe or socket it handed to the code under test.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/system_calls.h"

namespace testing_fakes {

// Everything readable on fd until its end (or an error).
inline std::string ReadToEnd(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t got;
  while ((got = platform::ReadSome(fd, chunk, sizeof chunk)) > 0) {
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

}  // namespace testing_fakes
