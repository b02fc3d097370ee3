// Box-file and Spitfire user-file benchmarks: each operation's time as a ratio to a plain
// sequential read of the same file, measured in the same run. Prints figures; not a test.
// Usage: boxfile_bench [directory]   (default: a new directory under $TMPDIR or /tmp)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boxfile/box_file.h"
#include "platform/system_calls.h"
#include "testing/scratch_dir.h"
#include "userbase/spitfire_users.h"

namespace {

using Clock = std::chrono::steady_clock;

double MedianMicroseconds(int runs, const std::function<void()>& prepare,
                          const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    if (prepare) prepare();
    auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Medians of an operation and of its yardstick, run in turns so that both see the same load
// on the machine.
std::pair<double, double> MedianPair(int runs, const std::function<void()>& prepare,
                                     const std::function<void()>& work,
                                     const std::function<void()>& yardstick) {
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    a.push_back(MedianMicroseconds(1, prepare, work));
    b.push_back(MedianMicroseconds(1, nullptr, yardstick));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {a[a.size() / 2], b[b.size() / 2]};
}

// The yardstick: open, read the whole file in 64 KB pieces, close.
void PlainRead(const std::string& path) {
  platform::UniqueFd fd = platform::OpenFd(path, O_RDONLY);
  if (!fd) std::abort();
  static char buffer[65536];
  while (platform::ReadSome(fd.fd(), buffer, sizeof buffer) > 0) {
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void Report(const char* name, double micros, double readMicros) {
  std::printf("%-44s %10.1f us   plain read %9.1f us   ratio %5.2f\n", name, micros, readMicros,
              micros / readMicros);
}

// A box file of 32,767 records (the most a 16-bit line count reaches); the caller's record is
// the last line.
constexpr long long kBoxLines = 32767;

std::string BigBoxFile() {
  std::string bytes;
  for (int i = 1; i < kBoxLines; ++i) {
    boxfile::BoxRecord r{"K", "USER " + std::to_string(i), "C:\\FILES", "FILE.ZIP",
                         "DESCRIPTION OF FILE " + std::to_string(i)};
    bytes += r.ToLine() + "\r\n";
  }
  const boxfile::BoxRecord target{"D", "JOHN DOE", "C:\\FILES", "REPORT.ZIP", "MONTHLY FIGURES"};
  bytes += target.ToLine() + "\r\n";
  return bytes;
}

// The same box file in the whole-name form: every line's name is read from its field.
std::string BigWholeNameBoxFile() {
  std::string bytes;
  for (int i = 1; i < kBoxLines; ++i) {
    bytes += boxfile::WholeNamesLine({"User Number " + std::to_string(i) + " Of The Board",
                                      "/srv/bbs/files/private/file-" + std::to_string(i) + ".zip",
                                      "Description of file " + std::to_string(i), false})
                 .value() +
             "\r\n";
  }
  bytes += boxfile::WholeNamesLine(
               {"John Doe", "/srv/bbs/files/private/johndoe/report.zip", "Monthly figures", true})
               .value() +
           "\r\n";
  return bytes;
}

// SFUSERS.DAT of 32,767 records; the name looked up is in the last one.
std::string BigUserFile() {
  std::string bytes;
  bytes.reserve(userbase::kMaxSpitfireRecords * userbase::kSpitfireRecordLength);
  for (long i = 1; i <= userbase::kMaxSpitfireRecords; ++i) {
    std::string name = (i == userbase::kMaxSpitfireRecords) ? "John Doe"
                                                            : "User " + std::to_string(i);
    std::string record(1, static_cast<char>(name.size()));
    record += name;
    record.resize(userbase::kSpitfireRecordLength, ' ');
    bytes += record;
  }
  return bytes;
}

void BenchBoxFile(const std::string& dir) {
  const std::string box = dir + "/zuno.dat";
  const std::string boxBytes = BigBoxFile();
  WriteFile(box, boxBytes);
  std::printf("box file: %lld lines, %zu bytes\n", kBoxLines, boxBytes.size());
  auto [find, boxRead] = MedianPair(
      101, nullptr,
      [&] {
        auto found = boxfile::FindBoxRecord(box, "John Doe");
        if (!found || found->lineNumber != kBoxLines) std::abort();
      },
      [&] { PlainRead(box); });
  Report("FindBoxRecord, match on the last line", find, boxRead);

  const std::string whole = dir + "/whole.dat";
  WriteFile(whole, BigWholeNameBoxFile());
  auto [findWhole, wholeRead] = MedianPair(
      101, nullptr,
      [&] {
        auto found = boxfile::FindBoxRecord(whole, "John Doe");
        if (!found || found->lineNumber != kBoxLines) std::abort();
      },
      [&] { PlainRead(whole); });
  Report("FindBoxRecord, whole-name records", findWhole, wholeRead);

  const boxfile::FoundBoxRecord first{boxBytes.substr(0, boxBytes.find("\r\n")), 1};
  auto [remove, removeRead] = MedianPair(
      21, [&] { WriteFile(box, boxBytes); },
      [&] {
        if (!boxfile::RemoveBoxRecord(box, first)) std::abort();
      },
      [&] { PlainRead(box); });
  Report("RemoveBoxRecord of the first line", remove, removeRead);

  // The share of the removal that is the flush to disk, for reading the figure above.
  std::string workPath = dir + "/flush.dat";
  double flush = MedianMicroseconds(21, nullptr, [&] {
    platform::UniqueFd fd = platform::OpenFd(workPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!fd || !platform::WriteAll(fd.fd(), boxBytes)) std::abort();
    ::fsync(fd.fd());
  });
  Report("  of which: write + fsync of the same bytes", flush, removeRead);
}

void BenchUserFile(const std::string& dir) {
  const std::string users = dir + "/SFUSERS.DAT";
  const std::string userBytes = BigUserFile();
  WriteFile(users, userBytes);
  std::printf("SFUSERS.DAT: %ld records, %zu bytes\n", userbase::kMaxSpitfireRecords,
              userBytes.size());
  auto [lookup, usersRead] = MedianPair(
      51, nullptr,
      [&] {
        userbase::SpitfireUserFile file = userbase::SpitfireUserFile::Open(users);
        if (!file.FindSpitfireUser("JOHN DOE")) std::abort();
      },
      [&] { PlainRead(users); });
  Report("FindSpitfireUser, name in the last record", lookup, usersRead);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<testing_fakes::ScratchDir> scratch;
  std::string dir;
  if (argc > 1) {
    dir = argv[1];
    std::filesystem::create_directories(dir);
  } else {
    dir = scratch.emplace("boxfile_bench_").path().string();
  }
  BenchBoxFile(dir);
  BenchUserFile(dir);
  return 0;
}
