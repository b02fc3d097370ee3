// Helpers shared by the drop-file tests: a scratch directory that stands for drive C:, the
// fixtures of testdata/, whole-file reads and writes, the clock of the fixtures, text files
// made of lines, and session fields compared by name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/session_fields.h"
#include "platform/dos_path.h"
#include "platform/environment.h"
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

// A scratch directory for the length of a test, drive C: in the environment it hands out.
class ScratchDrive {
 public:
  const fs::path& dir() const { return dir_; }
  // An environment with the drive, and the variables of `more`.
  platform::Environment env(std::map<std::string, std::string> more = {}) const {
    more["KAVRIN_DRIVE_C"] = dir_.string();
    return platform::MapEnvironment(std::move(more));
  }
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

// Session fields by name and the text each must hold.
using Fields = std::vector<std::pair<const char*, std::string>>;

inline void ExpectFields(const Session& s, const Fields& fields) {
  for (const auto& [name, value] : fields) {
    EXPECT_EQ(SessionFieldText(s, name), value) << "field " << name;
  }
}

// The lines, each ended by CR LF.
inline std::string CrLf(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* line : lines) out += std::string(line) + "\r\n";
  return out;
}

// Lines 1 to `count` ended by CR LF, each "L<n>" unless `lines` gives its text.
inline std::string NumberedLines(int count, std::map<int, std::string> lines = {}) {
  std::string out;
  for (int n = 1; n <= count; ++n)
    out += (lines.count(n) ? lines[n] : "L" + std::to_string(n)) + "\r\n";
  return out;
}

// A case for a format's line table: the file's numbered lines with these texts, the fields
// read from it, and lines as the writer puts them back.
struct LineCase {
  const char* name;
  std::map<int, std::string> lines;
  Fields fields;
  std::map<int, std::string> written;
};

// Lines 1 to `maximum` of a written file hold the expected texts.
inline void ExpectWrittenLines(std::string_view written, int maximum,
                               const std::map<int, std::string>& expected) {
  std::vector<std::string> lines = SplitDropLines(written, maximum, false);
  for (const auto& [line, text] : expected) EXPECT_EQ(lines[line], text) << "line " << line;
}

}  // namespace kavrin::dropfiles::test
