// Things that are not regular files, to put where a program expects one: a FIFO that nobody
// writes (a plain open waits on it for ever), a device that never ends (/dev/zero) and a
// directory. A reader that takes one of them must fail at once; OneSecondAtMost ends the test
// program with SIGALRM when it does not, rather than let it hang.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testing_fakes {

struct NonRegularFile {
  const char* what;  // as the error names it: "a FIFO", "a character device", "a directory"
  std::string path;
};

// The three kinds, made under `dir` where they need making; `name` is the name each is made
// with there (a link of that name stands for /dev/zero).
inline std::vector<NonRegularFile> MakeNonRegularFiles(const std::filesystem::path& dir,
                                                       const std::string& name) {
  std::vector<NonRegularFile> files;
  std::filesystem::create_directories(dir / "fifo");
  std::string fifo = (dir / "fifo" / name).string();
  if (::mkfifo(fifo.c_str(), 0600) != 0) {
    throw std::system_error(errno, std::generic_category(), "mkfifo " + fifo);
  }
  files.push_back({"a FIFO", fifo});
  std::filesystem::create_directories(dir / "device");
  std::filesystem::create_symlink("/dev/zero", dir / "device" / name);
  files.push_back({"a character device", (dir / "device" / name).string()});
  std::filesystem::create_directories(dir / "directory" / name);
  files.push_back({"a directory", (dir / "directory" / name).string()});
  return files;
}

// Ends the test program (SIGALRM) unless it is destroyed within a second.
class OneSecondAtMost {
 public:
  OneSecondAtMost() { ::alarm(1); }
  ~OneSecondAtMost() { ::alarm(0); }
  OneSecondAtMost(const OneSecondAtMost&) = delete;
  OneSecondAtMost& operator=(const OneSecondAtMost&) = delete;
};

}  // namespace testing_fakes
