// WWIV 5's user base: user.lst in the data directory that config.json names, 1024-byte records
// (record 0 unused) of NUL-terminated fields, with names.lst beside it (33-byte entries of the
// active users' handles). WWIV takes flock(LOCK_EX) on every file it opens, so both are read
// under flock(LOCK_SH), held only while they are read.
#include <sys/file.h>

#include "platform/dos_path.h"
#include "userbase/names.h"
#include "userbase/readers.h"

namespace userbase::detail {

namespace {

// User n's record starts at byte n * 1024, so user 1 starts at 1024, just past the unused record
// 0.
constexpr size_t kRecord = 1024;
// 31 bytes of handle followed by the user number in two bytes: 31 + 2 = 33.
constexpr size_t kNameEntry = 33;
constexpr size_t kNameLength = 31;  // handle: 30 characters and a NUL
constexpr size_t kRealNameAt = 31;
constexpr size_t kRealNameLength = 21;  // 20 and a NUL
// Offset of the status byte, whose bits the two masks below test.
constexpr size_t kInactAt = 576;
constexpr uint8_t kDeleted = 0x01;
constexpr uint8_t kInactive = 0x02;

// A NUL-terminated field, or nothing when the NUL is missing.
std::optional<std::string_view> CString(std::string_view record, size_t at, size_t width) {
  // An empty field, with the NUL first, gives an empty view and not nullopt. substr cuts the width
  // at the record's end but throws when `at` lies beyond it.
  std::string_view field = record.substr(at, width);
  size_t nul = field.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  return field.substr(0, nul);
}

// Views into the record's bytes.
struct WwivRecord {
  // Both views die with the buffer given to Parse, so whatever outlives that buffer must be copied
  // into a string.
  std::string_view name;
  std::string_view realName;
  uint8_t inact = 0;
};

// Needs a record of more than 576 bytes, because the status byte is read without a check of the
// length. Both places that read single records drop short ones first.
platform::Result<WwivRecord, std::string> Parse(std::string_view record) {
  auto name = CString(record, 0, kNameLength);
  auto real = CString(record, kRealNameAt, kRealNameLength);
  if (!name || !real) return std::string("has a name without its ending NUL");
  return WwivRecord{*name, *real, static_cast<uint8_t>(record[kInactAt])};
}

Status StatusOf(uint8_t inact) {
  // Deleted wins over inactive: 0x03 gives kDeleted. Other bits are ignored, so 0x04 still counts
  // as active.
  if (inact & kDeleted) return Status::kDeleted;
  if (inact & kInactive) return Status::kInactive;
  return Status::kActive;
}

std::optional<NameField> Matches(const WwivRecord& r, std::string_view upperTyped) {
  // The handle is tried first, so a user whose handle and real name are the same is reported as an
  // alias match. The typed name must come in upper case already, as ScanWwiv prepares it.
  if (UpperEquals(r.name, upperTyped)) return NameField::kAlias;
  if (UpperEquals(r.realName, upperTyped)) return NameField::kRealName;
  return std::nullopt;
}

std::string RecordWhat(long number) { return "user record " + std::to_string(number); }

// The users names.lst gives for the handle, read again from user.lst; empty when it names none.
ScanResult FromIndex(int fd, const Located& at, const std::string& upperTyped,
                     const LookupOptions& options) {
  // An empty result sends ScanWwiv on to the full scan, so a names.lst that is absent, cannot be
  // opened or cannot be scanned only costs speed.
  std::vector<Candidate> found;
  if (at.index.empty()) return found;
  auto index = OpenForReading(at.index);
  if (!index.ok()) return found;
  const int indexFd = index.value().fd.fd();
  // A lock that cannot be had is different: it ends the whole search with its error, with no fall
  // back to the full scan.
  if (auto locked = FlockShared(indexFd, at.index, options.retry); !locked.ok()) {
    return locked.error();
  }
  // Numbers are only collected here; the user records are read after the index lock has been given
  // back.
  std::vector<long> numbers;
  auto scanned = ScanRecords(indexFd, at.index, 0, kNameEntry, [&](long, std::string_view entry) {
    auto name = CString(entry, 0, kNameLength);
    // The number sits in bytes 31 and 32, right after the handle. An entry whose handle lacks its
    // NUL is passed over.
    if (name && UpperEquals(*name, upperTyped)) numbers.push_back(Le16(entry, kNameLength));
    return true;
  });
  ::flock(indexFd, LOCK_UN);
  if (!scanned.ok()) return found;
  for (long number : numbers) {
    // Number 0 would point at the unused first record.
    if (number <= 0) continue;
    // Both factors are widened to off_t before the product; user 3 is read from byte 3072.
    auto bytes = ReadAt(fd, at.path, static_cast<off_t>(number) * static_cast<off_t>(kRecord),
                        kRecord);
    if (!bytes.ok()) return bytes.error();
    // A short read means that the index names a user beyond the end of user.lst, so the entry is
    // skipped as out of date.
    if (bytes.value().size() < kRecord) continue;
    auto r = Parse(bytes.value());
    if (!r.ok()) return Damaged(at.path, RecordWhat(number) + " " + r.error());
    // The index may lag behind user.lst, so the record itself must still carry this handle and be
    // active. A match on the real name alone does not count here.
    if (Matches(r.value(), upperTyped) == NameField::kAlias &&
        StatusOf(r.value().inact) == Status::kActive) {
      // The names are copied because `bytes`, which the views point into, ends with this turn of
      // the loop.
      found.push_back({number, std::string(r.value().name), std::string(r.value().realName),
                       Status::kActive, NameField::kAlias});
    }
  }
  return found;
}

}  // namespace

LocateResult LocateWwiv(const std::string& where) {
  auto located = [](const std::string& file) {
    // Keeps the directory part with its slash: "data/user.lst" gives "data/", and a bare
    // "user.lst" gives "", which is then searched as ".".
    std::string dir(file.substr(0, file.size() - BaseName(file).size()));
    std::string index = FindInDirectory(dir.empty() ? "." : dir, "names.lst");
    return Located{file, IsRegularFile(index) ? index : "", kRecord};
  };
  // A path to a file is taken as the user base itself, without a look at any configuration.
  if (IsRegularFile(where)) return located(where);
  if (!IsDirectory(where)) return CannotRead(where, "not found");
  std::string config = JoinPath(where, "config.json");
  std::string dataDir = "data";
  // config.dat counts against the directory only when config.json is absent; with both present,
  // config.json decides.
  if (!IsRegularFile(config) && IsRegularFile(JoinPath(where, "config.dat"))) {
    return Damaged(JoinPath(where, "config.dat"),
                   "is WWIV 4's configuration; this reader knows WWIV 5 (config.json)");
  }
  if (IsRegularFile(config)) {
    auto file = OpenForReading(config);
    if (!file.ok()) return file.error();
    // At most 1 MiB of the configuration is read.
    auto text = ReadAt(file.value().fd.fd(), config, 0, size_t{1} << 20);
    if (!text.ok()) return text.error();
    // A configuration without this member passes; only a length other than 1024 is refused, since
    // every offset in this reader rests on that size.
    if (std::optional<std::string> length = JsonMember(text.value(), "userreclen");
        length && *length != std::to_string(kRecord)) {
      return Damaged(config, "gives user records of " + *length +
                                 " bytes; WWIV 5's are 1024 (an unknown version)");
    }
    // A missing or empty member leaves the default "data" in force.
    if (std::optional<std::string> dir = JsonMember(text.value(), "datadir");
        dir && !dir->empty()) {
      dataDir = *dir;
    }
  }
  std::string file = FindInDirectory(JoinPath(where, dataDir), "user.lst");
  if (file.empty() || !IsRegularFile(file)) {
    return CannotRead(where,
                      "no WWIV user base here (looked for " + JoinPath(dataDir, "user.lst") + ")");
  }
  return located(file);
}

// Tries the index first and reads the whole of user.lst only when that finds nobody. Errors come
// back as the result, while no match is an empty list.
ScanResult ScanWwiv(const Located& at, std::string_view typed, const LookupOptions& options) {
  auto file = OpenForReading(at.path);
  if (!file.ok()) return file.error();
  const int fd = file.value().fd.fd();
  // Record 0 must be there in full. A file of exactly 1024 bytes passes and simply holds no users.
  if (file.value().size < static_cast<off_t>(kRecord)) {
    return Damaged(at.path, "is shorter than its first 1024-byte record");
  }
  const std::string upperTyped = platform::UpperCase(typed);
  // Taken before either search, so that the index lookup and the full scan both read user.lst
  // under one lock.
  if (auto locked = FlockShared(fd, at.path, options.retry); !locked.ok()) return locked.error();
  // The lock goes with the descriptor, on every way out.
  ScanResult fast = FromIndex(fd, at, upperTyped, options);
  // A hit in the index ends the search, so users who match only by real name, or whose handle is
  // inactive or deleted, are then not listed. They turn up only through the scan below.
  if (!fast.ok() || !fast.value().empty()) return fast;
  // Under the lock nothing changes: a matched record is read again only to copy its names.
  auto scanned = MatchRecords(
      fd, at.path, static_cast<off_t>(kRecord), kRecord, [&](std::string_view bytes) {
        // One record without its NULs condemns the file as a whole, where a merely different name
        // gives kNo.
        auto r = Parse(bytes);
        if (!r.ok()) return Verdict::kBroken;
        return Matches(r.value(), upperTyped) ? Verdict::kMatch : Verdict::kNo;
      });
  if (!scanned.ok()) return scanned.error();
  if (scanned.value().broken) {
    // The scan starts at record 1 but counts from 0, hence the + 1: index 4 is user 5, at byte
    // 5120.
    return Damaged(at.path, RecordWhat(*scanned.value().broken + 1) +
                                " has a name without its ending NUL (not a WWIV 5 user.lst?)");
  }
  std::vector<Candidate> found;
  for (long index : scanned.value().indexes) {
    const long number = index + 1;
    auto bytes = ReadAt(fd, at.path, static_cast<off_t>(number) * static_cast<off_t>(kRecord),
                        kRecord);
    if (!bytes.ok()) return bytes.error();
    if (bytes.value().size() < kRecord) continue;
    auto r = Parse(bytes.value());
    if (!r.ok()) continue;
    // The scan kept only indexes, so the matching field is worked out again. Unlike the index
    // path, this one reports users of every status and passes the status on.
    if (std::optional<NameField> field = Matches(r.value(), upperTyped)) {
      found.push_back({number, std::string(r.value().name), std::string(r.value().realName),
                       StatusOf(r.value().inact), *field});
    }
  }
  return found;
}

}  // namespace userbase::detail
