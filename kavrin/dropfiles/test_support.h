// Helpers shared by the drop-file tests: a scratch directory that stands for drive C:, the
// fixtures of testdata/, whole-file reads and writes, and the clock of the fixtures.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos_path.h"
#include "testing/fake_clock.h"
#include "testing/scratch_dir.h"

namespace kavrin::dropfiles::test {

namespace fs = std::filesystem;

inline std::string Fixture(const std::string& name) {
  return std::string(DROPFILES_TESTDATA) + "/" + name;
}

inline std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void Spit(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A scratch directory mapped to drive C: for the length of a test.
class ScratchDrive {
 public:
  ScratchDrive() { ::setenv("KAVRIN_DRIVE_C", dir_.c_str(), 1); }
  ~ScratchDrive() { ::unsetenv("KAVRIN_DRIVE_C"); }
  const fs::path& dir() const { return dir_; }
  // Copies testdata/`from` to `to` (relative to the drive) and returns the copy's path.
  fs::path Copy(const std::string& from, const std::string& to) const {
    fs::path target = dir_ / to;
    fs::create_directories(target.parent_path());
    fs::copy(Fixture(from), target,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return target;
  }

 private:
  testing_fakes::ScratchDir scratch_{"dropfiles_test_"};
  fs::path dir_ = scratch_.path();
};

// 21 December 1993, 10:57:03: the moment the fixtures assume.
inline testing_fakes::FakeClock FixtureClock() {
  return testing_fakes::FakeClock(platform::WallTime{1993, 12, 21, 10, 57, 3, 0});
}

}  // namespace kavrin::dropfiles::test
