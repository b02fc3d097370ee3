// The path resolver on a big file area: a directory of 100,000 entries holding report.zip,
// resolved as the door gets such a path (upper-cased, "FILES/REPORT.ZIP") beside the same
// path written exactly as it lies on disk, in turns in the same run. A third figure, a name
// whose case only a listing can find (Mixed.Zip), shows what one listing of that directory
// costs. Prints figures; not a test.
// Usage: resolver_bench [directory] [entries]   (default: a new directory under $TMPDIR or
// /tmp; 100000 entries)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "platform/dos_path.h"
#include "platform/system_calls.h"

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Touch(const std::string& path) {
  if (!platform::OpenFd(path, O_WRONLY | O_CREAT, 0644)) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  const bench::BenchDir benchDir(argc > 1 ? argv[1] : nullptr, "resolver_bench_");
  const std::string& dir = benchDir.path();
  const long entries = argc > 2 ? std::atol(argv[2]) : 100000;
  const std::string area = dir + "/files";
  std::filesystem::create_directories(area);
  for (long i = 0; i < entries - 2; ++i) Touch(area + "/file" + std::to_string(i) + ".zip");
  Touch(area + "/report.zip");
  Touch(area + "/Mixed.Zip");
  std::printf("file area: %ld entries\n", entries);

  const std::string upper = dir + "/FILES/REPORT.ZIP", exact = area + "/report.zip";
  const std::string mixed = dir + "/FILES/MIXED.ZIP";
  const platform::Environment noDrives;  // native paths: no drive to look up
  std::vector<double> tUpper, tExact, tMixed;
  for (int round = 0; round < 21; ++round) {
    tUpper.push_back(Microseconds([&] {
      if (platform::ResolveDosPath(upper, noDrives) != exact) std::abort();
    }));
    tExact.push_back(Microseconds([&] {
      if (platform::ResolveDosPath(exact, noDrives) != exact) std::abort();
    }));
    tMixed.push_back(Microseconds([&] {
      if (platform::ResolveDosPath(mixed, noDrives) != area + "/Mixed.Zip") std::abort();
    }));
  }
  const double u = Median(tUpper), e = Median(tExact), m = Median(tMixed);
  std::printf("upper-cased path %10.1f us   exact name %8.1f us   ratio %7.2f\n", u, e, u / e);
  std::printf("  a name found only by listing the area (one listing): %10.1f us\n", m);

  return 0;
}
