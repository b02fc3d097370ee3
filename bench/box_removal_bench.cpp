// The pickup's memory and time on a big box file: the door's search and removal of a caller's
// record run in a fresh process (this program started again), once on a box file of one line
// and once on one of 1,000,000 lines, and each reports its peak resident size (VmHWM). Beside
// it, the removal's time is set against the floor of any rewrite of that file: reading it,
// writing the same bytes to a new file and flushing that to disk, measured in turns in the
// same run. Prints figures; not a test.
// Usage: box_removal_bench [directory] [lines]   (default: a new directory under $TMPDIR or
// /tmp; 1000000 lines)
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "boxfile/box_file.h"
#include "platform/system_calls.h"

namespace {

using Clock = std::chrono::steady_clock;

const boxfile::BoxRecord kTarget{"D", "JOHN DOE", "C:\\FILES", "REPORT.ZIP", "MONTHLY FIGURES"};

// A box file of `lines` records, written a piece at a time so that this process stays small;
// the caller's record is the last line, so the search reads every line.
void WriteBoxFile(const std::string& path, long lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string piece;
  for (long i = 1; i < lines; ++i) {
    boxfile::BoxRecord r{"K", "USER " + std::to_string(i), "C:\\FILES", "FILE.ZIP",
                         "DESCRIPTION OF FILE " + std::to_string(i)};
    piece += r.ToLine() + "\r\n";
    if (piece.size() > (1 << 16)) {
      out << piece;
      piece.clear();
    }
  }
  out << piece << kTarget.ToLine() << "\r\n";
}

// The peak resident size of this process so far, in kB (VmHWM of /proc/self/status).
long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// In the child: what the door does with the box file at a pickup. Prints the peak.
int Pickup(const std::string& box) {
  auto found = boxfile::FindBoxRecord(box, "John Doe");
  if (!found) return 2;
  if (!boxfile::RemoveBoxRecord(box, *found)) return 3;
  std::printf("%ld\n", PeakKilobytes());
  return 0;
}

// Runs this program again as a pickup on `box`; its peak resident size in kB, -1 on failure.
long PickupPeak(const std::string& self, const std::string& box) {
  auto pipe = platform::MakePipe();
  if (!pipe) return -1;
  platform::Spawned child = platform::Spawn(
      {.program = self, .argv = {self, "--pickup", box}, .output = pipe->write.fd()});
  pipe->write.Reset();
  if (!child.Started()) return -1;
  std::string out;
  char buffer[64];
  ssize_t n;
  while ((n = platform::ReadSome(pipe->read.fd(), buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  platform::WaitPid(child.pid, status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atol(out.c_str());
}

double Milliseconds(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The floor of a rewrite: read the file in 64 KB pieces, write them to a new file, flush it.
void ReadWriteFsync(const std::string& from, const std::string& to) {
  platform::UniqueFd in = platform::OpenFd(from, O_RDONLY);
  platform::UniqueFd out = platform::OpenFd(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!in || !out) std::abort();
  static char buffer[65536];
  ssize_t n;
  while ((n = platform::ReadSome(in.fd(), buffer, sizeof buffer)) > 0) {
    if (!platform::WriteAll(out.fd(), std::string_view(buffer, static_cast<size_t>(n)))) {
      std::abort();
    }
  }
  if (::fsync(out.fd()) != 0) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--pickup") == 0) return Pickup(argv[2]);

  const bench::BenchDir benchDir(argc > 1 ? argv[1] : nullptr, "box_removal_bench_");
  const std::string& dir = benchDir.path();
  const long lines = argc > 2 ? std::atol(argv[2]) : 1000000;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string small = dir + "/small.dat", big = dir + "/zuno.dat", copy = dir + "/copy.dat";

  WriteBoxFile(big, lines);
  const auto bigBytes = std::filesystem::file_size(big);
  std::printf("box file: %ld lines, %ju bytes\n", lines, static_cast<uintmax_t>(bigBytes));

  // Peak resident size: the one-line pickup and the big one, in turns, 5 rounds.
  std::vector<double> peakSmall, peakBig;
  for (int round = 0; round < 5; ++round) {
    WriteBoxFile(small, 1);
    WriteBoxFile(big, lines);
    long s = PickupPeak(self, small), b = PickupPeak(self, big);
    if (s < 0 || b < 0) {
      std::fprintf(stderr, "a pickup failed\n");
      return 1;
    }
    peakSmall.push_back(static_cast<double>(s));
    peakBig.push_back(static_cast<double>(b));
  }
  const double ps = Median(peakSmall), pb = Median(peakBig);
  std::printf(
      "peak RSS of a pickup   one line %8.0f kB   %ld lines %8.0f kB   "
      "difference %7.0f kB\n",
      ps, lines, pb, pb - ps);

  // Time of the removal against the floor, in turns on the same file, 5 rounds.
  std::vector<double> removal, floor;
  for (int round = 0; round < 5; ++round) {
    WriteBoxFile(big, lines);
    auto found = boxfile::FindBoxRecord(big, "John Doe");
    if (!found) return 1;
    removal.push_back(Milliseconds([&] {
      if (!boxfile::RemoveBoxRecord(big, *found)) std::abort();
    }));
    floor.push_back(Milliseconds([&] { ReadWriteFsync(big, copy); }));
  }
  const double tr = Median(removal), tf = Median(floor);
  std::printf("removal of the last line %8.1f ms   read + write + fsync %8.1f ms   ratio %5.2f\n",
              tr, tf, tr / tf);

  return 0;
}
