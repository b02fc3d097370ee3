// The directory a benchmark works in: the one named on its command line (kept afterwards), or
// a new one under $TMPDIR (else /tmp) that goes when the benchmark ends.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class BenchDir {
 public:
  // `given` is the command line's directory, or null; `prefix` names a new one.
  BenchDir(const char* given, const std::string& prefix) {
    if (given) {
      path_ = given;
      std::filesystem::create_directories(path_);
      return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror(pattern.c_str());
      std::exit(1);
    }
    path_ = pattern;
    temporary_ = true;
  }
  ~BenchDir() {
    std::error_code ignored;
    if (temporary_) std::filesystem::remove_all(path_, ignored);
  }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool temporary_ = false;
};

}  // namespace bench
