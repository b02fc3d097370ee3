// Mystic 1.10's user base: users.dat in the data path that mystic.dat names, 1536-byte Pascal
// records with Handle and RealName as String[30]. Mystic takes no locks (it opens deny-none and
// reads and writes whole records), so a snapshot is read, and a record whose lengths are out of
// range is read once more before it counts as damaged. Early 1.10 builds kept Flags in one byte,
// which moves the names up by three: the layout is told from the records themselves.
#include "platform/dos_path.h"
#include "userbase/names.h"
#include "userbase/readers.h"

namespace userbase::detail {

namespace {

constexpr size_t kRecord = 1536;
constexpr size_t kNameLength = 30;
constexpr size_t kDataPathAt = 98;
constexpr uint32_t kLockedOut = 0x01;
constexpr uint32_t kDeleted = 0x04;
// Records looked at to tell the layouts apart.
constexpr long kLayoutSample = 64;

struct Layout {
  const char* name;
  size_t handleAt;
  size_t realNameAt;
  size_t flagsWidth;
};
constexpr Layout kLongFlags{"1.10", 8, 39, 4};
constexpr Layout kByteFlags{"early 1.10 (one-byte Flags)", 5, 36, 1};

bool Plausible(std::string_view record, const Layout& layout) {
  const auto handle = static_cast<unsigned char>(record[layout.handleAt]);
  const auto real = static_cast<unsigned char>(record[layout.realNameAt]);
  if (handle == 0 || handle > kNameLength || real > kNameLength) return false;
  for (size_t i = 1; i <= handle; ++i) {
    if (static_cast<unsigned char>(record[layout.handleAt + i]) < 0x20) return false;
  }
  return true;
}

bool Empty(std::string_view record) {
  return record.substr(0, 70).find_first_not_of('\0') == std::string_view::npos;
}

std::optional<std::string_view> PascalString(std::string_view record, size_t at) {
  const auto length = static_cast<unsigned char>(record[at]);
  if (length > kNameLength) return std::nullopt;
  return record.substr(at + 1, length);
}

}  // namespace

LocateResult LocateMystic(const std::string& where) {
  if (IsRegularFile(where)) return Located{where, "", kRecord};
  if (!IsDirectory(where)) return CannotRead(where, "not found");
  std::string dataDir = JoinPath(where, "data");
  std::string config = FindInDirectory(where, "mystic.dat");
  if (!config.empty()) {
    auto file = OpenForReading(config);
    if (!file.ok()) return file.error();
    auto head = ReadAt(file.value().fd.fd(), config, 0, kDataPathAt + 81);
    if (!head.ok()) return head.error();
    if (head.value().size() < kDataPathAt + 1) {
      return Damaged(config, "is too short to hold the data path");
    }
    const auto length = static_cast<unsigned char>(head.value()[kDataPathAt]);
    if (length > 80 || head.value().size() < kDataPathAt + 1 + length) {
      return Damaged(config, "holds no data path where Mystic 1.10 keeps it");
    }
    std::string path = head.value().substr(kDataPathAt + 1, length);
    if (!path.empty()) dataDir = JoinPath(where, path);
  }
  std::string users = FindInDirectory(dataDir, "users.dat");
  if (users.empty()) {
    return CannotRead(where, "no Mystic user base here (looked for users.dat in " + dataDir + ")");
  }
  return Located{users, "", kRecord};
}

namespace {

// The layout: whichever puts a Handle where one belongs in more of the first records.
platform::Result<const Layout*, LookupError> ChooseLayout(int fd, const std::string& path) {
  long longVotes = 0, byteVotes = 0, used = 0;
  auto sampled = ScanRecords(fd, path, 0, kRecord, [&](long index, std::string_view r) {
    if (Empty(r)) return index < kLayoutSample;
    ++used;
    longVotes += Plausible(r, kLongFlags) ? 1 : 0;
    byteVotes += Plausible(r, kByteFlags) ? 1 : 0;
    return index + 1 < kLayoutSample;
  });
  if (!sampled.ok()) return sampled.error();
  if (used > 0 && longVotes == 0 && byteVotes == 0) {
    return Damaged(path,
                   "holds no Handle where Mystic 1.10 keeps it (not a Mystic 1.10 users.dat?)");
  }
  return byteVotes > longVotes ? &kByteFlags : &kLongFlags;
}

// The user in a record when a name matches; false when the record's lengths are out of range.
bool MatchRecord(std::string_view bytes, long index, const Layout& layout,
                 std::string_view upperTyped, std::vector<Candidate>& found) {
  if (Empty(bytes)) return true;
  auto handle = PascalString(bytes, layout.handleAt);
  auto real = PascalString(bytes, layout.realNameAt);
  if (!handle || !real) return false;
  std::optional<NameField> field;
  if (UpperEquals(*handle, upperTyped)) {
    field = NameField::kAlias;
  } else if (UpperEquals(*real, upperTyped)) {
    field = NameField::kRealName;
  }
  if (!field) return true;
  uint32_t flags = layout.flagsWidth == 4 ? Le32(bytes, 4) : static_cast<unsigned char>(bytes[4]);
  Status status = (flags & kDeleted)     ? Status::kDeleted
                  : (flags & kLockedOut) ? Status::kLocked
                                         : Status::kActive;
  found.push_back({index + 1, std::string(*handle), std::string(*real), status, *field});
  return true;
}

}  // namespace

ScanResult ScanMystic(const Located& at, std::string_view typed, const LookupOptions&) {
  auto file = OpenForReading(at.path);
  if (!file.ok()) return file.error();
  const int fd = file.value().fd.fd();
  auto layout = ChooseLayout(fd, at.path);
  if (!layout.ok()) return layout.error();
  const Layout& l = *layout.value();
  const std::string upperTyped = platform::UpperCase(typed);
  auto judge = [&](std::string_view bytes) {
    if (Empty(bytes)) return Verdict::kNo;
    auto handle = PascalString(bytes, l.handleAt);
    auto real = PascalString(bytes, l.realNameAt);
    if (!handle || !real) return Verdict::kBroken;
    return UpperEquals(*handle, upperTyped) || UpperEquals(*real, upperTyped) ? Verdict::kMatch
                                                                              : Verdict::kNo;
  };
  auto record = [&](long index) {
    return ReadAt(fd, at.path, static_cast<off_t>(index) * static_cast<off_t>(kRecord), kRecord);
  };
  std::vector<Candidate> found;
  for (long from = 0;;) {
    auto scanned = MatchRecords(fd, at.path, static_cast<off_t>(from) * static_cast<off_t>(kRecord),
                                kRecord, judge);
    if (!scanned.ok()) return scanned.error();
    for (long index : scanned.value().indexes) {
      auto bytes = record(from + index);
      if (!bytes.ok()) return bytes.error();
      if (bytes.value().size() == kRecord)
        MatchRecord(bytes.value(), from + index, l, upperTyped, found);
    }
    if (!scanned.value().broken) return found;
    // Perhaps written at this moment: read once more, then go on after it.
    const long broken = from + *scanned.value().broken;
    auto again = record(broken);
    if (!again.ok()) return again.error();
    if (again.value().size() != kRecord ||
        !MatchRecord(again.value(), broken, l, upperTyped, found)) {
      return Damaged(at.path, "user record " + std::to_string(broken + 1) +
                                  " has a name longer than 30 characters (Mystic " + l.name +
                                  " layout)");
    }
    from = broken + 1;
  }
}

}  // namespace userbase::detail
