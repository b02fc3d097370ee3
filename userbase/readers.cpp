/*
 * Gives the user base readers their common file access, locking and small parsers. A file is
 * opened and checked once, and its descriptor then goes to the read, scan and lock functions,
 * which take explicit offsets and so never depend on a shared file position. MatchRecords splits a
 * large file into ranges, runs ScanRecords on each and merges the results in file order. Failures
 * come back as LookupError values carrying the path, while the ini and JSON lookups report any
 * failure as no value.
 */
#include "userbase/readers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/file.h"
#include "userbase/names.h"

namespace userbase::detail {

namespace {

// Records are read this many bytes at a time (rounded down to whole records).
constexpr size_t kBlockBytes = size_t{256} * 1024;
// A file at least this large is scanned in parts side by side, by up to kMaxScanThreads.
constexpr size_t kParallelBytes = size_t{2} << 20;
constexpr size_t kMaxScanThreads = 4;

// POSIX lets fcntl report a conflicting lock as either EAGAIN or EACCES; flock uses EWOULDBLOCK.
bool Contended(int err) { return err == EAGAIN || err == EACCES || err == EWOULDBLOCK; }

LookupError Busy(const std::string& path, const std::string& what) {
  return {LookupFailure::kBusy,
          path + ": " + what + " stays locked by the BBS; nothing was read, try again"};
}

}  // namespace

LookupError Damaged(const std::string& path, const std::string& what) {
  return {LookupFailure::kDamaged, path + ": " + what};
}

LookupError CannotRead(const std::string& path, const std::string& what) {
  return {LookupFailure::kCannotRead, path + ": " + what};
}

LookupError OsError(const std::string& path, const char* operation, int err) {
  return CannotRead(path, std::string(operation) + ": " + std::strerror(err));
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An absolute `name` replaces `dir` altogether, so a configured path may be relative or absolute.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (name.starts_with('/')) return name;
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

std::string_view BaseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string FindInDirectory(const std::string& dir, std::string_view name) {
  std::string exact = JoinPath(dir, std::string(name));
  struct stat st {};
  if (::stat(exact.c_str(), &st) == 0) return exact;
  std::error_code ec;
  // An unreadable directory sets `ec` and ends the loop, so it gives the same "" as a missing
  // name. If several entries differ only in case, the first one listed is taken.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (CaseBlindEquals(entry, name)) return JoinPath(dir, entry);
  }
  return "";
}

platform::Result<OpenedFile, LookupError> OpenForReading(const std::string& path) {
  // O_NONBLOCK: a FIFO in the file's place must not hold the open up.
  platform::UniqueFd fd = platform::OpenFd(path, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    // Saved at once, because building the messages may change errno.
    int err = errno;
    if (err == ENOENT) return CannotRead(path, "not found");
    return OsError(path, "open", err);
  }
  struct stat st {};
  // Asks the descriptor, not the path, so the file checked is the file read even if the path is
  // replaced meanwhile.
  if (::fstat(fd.fd(), &st) != 0) return OsError(path, "stat", errno);
  if (!S_ISREG(st.st_mode)) {
    return CannotRead(
        path, std::string("is ") + platform::FileKindName(st.st_mode) + ", not a user file");
  }
  int flags = ::fcntl(fd.fd(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.fd(), F_SETFL, flags & ~O_NONBLOCK);
  return OpenedFile{std::move(fd), st.st_size};
}

platform::Result<std::string, LookupError> ReadAt(int fd, const std::string& path, off_t offset,
                                                  size_t size) {
  std::string bytes(size, '\0');
  size_t got = 0;
  // pread may return less than asked, so the loop goes on until the size is reached or the file
  // ends. A result shorter than `size` is no error here; the caller has to check the length.
  while (got < size) {
    ssize_t n = platform::RetryEintr([&] {
      return ::pread(fd, bytes.data() + got, size - got, offset + static_cast<off_t>(got));
    });
    if (n < 0) return OsError(path, "read", errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

platform::Result<std::monostate, LookupError> ScanRecords(
    int fd, const std::string& path, off_t first, size_t length,
    const std::function<bool(long index, std::string_view record)>& visit, long maxRecords) {
  // `length` must not be 0. Records of 1000 bytes give 262 to a block, 262000 bytes; a record
  // larger than a block still gets a buffer of its own size.
  const size_t perBlock = std::max<size_t>(1, kBlockBytes / length);
  std::string block(perBlock * length, '\0');
  long index = 0;
  for (off_t offset = first;;) {
    size_t want = block.size();
    if (maxRecords >= 0) {
      // With 1000-byte records and a limit of 300, the rounds ask for 262000 bytes, then 38000,
      // then 0, which ends the scan.
      want = std::min(want, static_cast<size_t>(maxRecords - index) * length);
      if (want == 0) return {};
    }
    size_t got = 0;
    while (got < want) {
      ssize_t n = platform::RetryEintr([&] {
        return ::pread(fd, block.data() + got, want - got, offset + static_cast<off_t>(got));
      });
      if (n < 0) return OsError(path, "read", errno);
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    for (size_t at = 0; at + length <= got; at += length) {
      // The record is a view into `block`, which the next round overwrites, so a visitor must copy
      // what it keeps.
      if (!visit(index++, std::string_view(block).substr(at, length))) return {};
    }
    // A short block means the end of the file. Otherwise `got` is a multiple of `length`, and the
    // next block starts on a record boundary.
    if (got < want) return {};
    offset += static_cast<off_t>(got);
  }
}

platform::Result<Matched, LookupError> MatchRecords(
    int fd, const std::string& path, off_t first, size_t length,
    const std::function<Verdict(std::string_view record)>& judge) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return OsError(path, "stat", errno);
  const long records = st.st_size > first
                           ? static_cast<long>((st.st_size - first) / static_cast<off_t>(length))
                           : 0;
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t parts = static_cast<size_t>(records) * length >= kParallelBytes
                           ? std::min(kMaxScanThreads, cores)
                           : 1;
  struct Part {
    Matched matched;
    std::optional<LookupError> error;
  };
  // Sized before any thread starts and never resized after. Each part writes only its own slot, so
  // no mutex is needed.
  std::vector<Part> results(parts);
  auto scanPart = [&](size_t part) {
    // Neighbouring parts compute the same boundary, so no record is skipped or judged twice: 10
    // records in 4 parts split at 0, 2, 5, 7 and 10.
    const long begin = records * static_cast<long>(part) / static_cast<long>(parts);
    const long end = records * static_cast<long>(part + 1) / static_cast<long>(parts);
    Part& out = results[part];
    auto scanned = ScanRecords(
        fd, path, first + static_cast<off_t>(begin) * static_cast<off_t>(length), length,
        [&](long index, std::string_view record) {
          Verdict verdict = judge(record);
          // ScanRecords counts from 0 within its range; adding `begin` gives the index in the
          // whole file.
          if (verdict == Verdict::kMatch) out.matched.indexes.push_back(begin + index);
          if (verdict != Verdict::kBroken) return true;
          out.matched.broken = begin + index;
          return false;
        },
        end - begin);
    if (!scanned.ok()) out.error = scanned.error();
  };
  std::vector<std::thread> threads;
  for (size_t part = 1; part < parts; ++part) threads.emplace_back(scanPart, part);
  // The calling thread takes the first part itself, so four parts start three threads. All must be
  // joined before the results are read.
  scanPart(0);
  for (std::thread& t : threads) t.join();
  Matched all;
  // Going through the parts in order keeps the indexes ascending. A broken record ends the merge,
  // so a read error in a later part is not reported, just as a single scan would never have met
  // it.
  for (Part& part : results) {
    if (part.error) return *part.error;
    all.indexes.insert(all.indexes.end(), part.matched.indexes.begin(), part.matched.indexes.end());
    if (part.matched.broken) {
      // Matches after the first broken record do not count: a scan of one part would not
      // have reached them.
      while (!all.indexes.empty() && all.indexes.back() > *part.matched.broken)
        all.indexes.pop_back();
      all.broken = part.matched.broken;
      break;
    }
  }
  return all;
}

platform::Result<std::monostate, LookupError> LockRangeShared(int fd, const std::string& path,
                                                              off_t offset, off_t length,
                                                              const LockRetry& retry,
                                                              const std::string& what) {
  for (int attempt = 1;; ++attempt) {
    // Zeroed because the OFD commands require l_pid to be 0, and filled anew for each attempt. The
    // call never blocks; how long to wait is left to `retry`, which gets attempt numbers from 1.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    int rc = ::fcntl(fd, F_OFD_SETLK, &lock);
    // The classic lock belongs to the process, which loses it as soon as it closes any descriptor
    // of that file; an OFD lock stays with this open file.
    if (rc != 0 && errno == EINVAL) rc = ::fcntl(fd, F_SETLK, &lock);  // no OFD locks here
    if (rc == 0) return {};
    if (!Contended(errno) && errno != EINTR) return OsError(path, "lock", errno);
    if (!retry(attempt)) return Busy(path, what);
  }
}

void UnlockRange(int fd, off_t offset, off_t length) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  // Tries the two kinds in the same order as LockRangeShared, so the unlock is of the kind that
  // was taken.
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) ::fcntl(fd, F_SETLK, &lock);
}

platform::Result<std::monostate, LookupError> FlockShared(int fd, const std::string& path,
                                                          const LockRetry& retry) {
  for (int attempt = 1;; ++attempt) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return {};
    if (!Contended(errno) && errno != EINTR) return OsError(path, "lock", errno);
    if (!retry(attempt)) return Busy(path, "the file");
  }
}

std::optional<std::string> IniValue(const std::string& path, std::string_view section,
                                    std::string_view key) {
  auto file = OpenForReading(path);
  if (!file.ok()) return std::nullopt;
  auto text = ReadAt(file.value().fd.fd(), path, 0, platform::kMaxParsedFileBytes);
  if (!text.ok()) return std::nullopt;
  std::optional<std::string> value;
  std::string_view rest = text.value();
  bool inSection = false;
  while (!rest.empty()) {
    std::string_view line = Trim(UpTo(rest, "\r\n"));
    // Drops the line and one stop character. CR LF therefore yields an extra empty line, which has
    // no '=' and is skipped; min covers a last line without an ending.
    rest.remove_prefix(std::min(rest.size(), UpTo(rest, "\r\n").size() + 1));
    if (line.starts_with('[')) {
      inSection = CaseBlindEquals(Trim(UpTo(line.substr(1), "]")), section);
      continue;
    }
    size_t eq = line.find('=');
    if (!inSection || eq == std::string_view::npos) continue;
    // Only the first '=' splits the line, so "a = b=c" has the value "b=c". A later match
    // overwrites an earlier one.
    if (CaseBlindEquals(Trim(line.substr(0, eq)), key))
      value = std::string(Trim(line.substr(eq + 1)));
  }
  return value;
}

std::optional<std::string> JsonMember(std::string_view json, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  for (size_t at = json.find(quoted); at != std::string_view::npos;
       at = json.find(quoted, at + 1)) {
    size_t colon = json.find_first_not_of(" \t\r\n", at + quoted.size());
    // The quoted text may be a value instead of a member name: in {"a":"id","id":7} the first "id"
    // is followed by a comma, and the search goes on.
    if (colon == std::string_view::npos || json[colon] != ':') continue;
    size_t value = json.find_first_not_of(" \t\r\n", colon + 1);
    if (value == std::string_view::npos) return std::nullopt;
    if (json[value] != '"') {
      // Anything unquoted runs to the next delimiter or the end of the text, so true and null come
      // back as those words.
      size_t end = json.find_first_of(",}] \t\r\n", value);
      return std::string(json.substr(value, end == std::string_view::npos ? end : end - value));
    }
    std::string out;
    for (size_t i = value + 1; i < json.size(); ++i) {
      if (json[i] == '"') return out;
      if (json[i] == '\\' && i + 1 < json.size()) {
        // Stepping over the escaped character here keeps \" from ending the string.
        char next = json[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;  // \" \\ \/ as themselves
      } else {
        out += json[i];
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The caller must make sure that offset + 4 lies within `bytes`, as the indexing is unchecked.
// Going through unsigned char keeps a high byte from spreading its sign: 78 56 34 12 gives
// 0x12345678.
uint32_t Le32(std::string_view bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

// Needs two bytes from `offset` on; 34 12 gives 0x1234.
uint16_t Le16(std::string_view bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                               (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

}  // namespace userbase::detail
