// Maximus 3's user base: user.bbs, 460-byte records (struct_len 23 at 161 in each: the record
// length in units of 20), with user.idx beside it (a hash of each name and alias). Maximus
// locks nothing, so a snapshot is read; the index only points at records to read, and a name
// it does not lead to an active user by is looked for in user.bbs itself.
#include "userbase/names.h"
#include "userbase/readers.h"

namespace userbase::detail {

namespace {

constexpr size_t kRecord = 460;
constexpr size_t kNameLength = 36;
constexpr size_t kAliasAt = 72;
constexpr size_t kAliasLength = 21;
constexpr size_t kStructLenAt = 161;
constexpr size_t kDelflagAt = 164;
constexpr uint8_t kStructLen = kRecord / 20;
constexpr uint16_t kDeleted = 0x01;
constexpr size_t kIndexEntry = 8;

std::string_view CString(std::string_view record, size_t at, size_t width) {
  return UpTo(record.substr(at, width), std::string_view("\0", 1));
}

}  // namespace

uint32_t MaximusIndexHash(std::string_view name) {
  uint32_t hash = 0;
  for (char c : name) {
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    hash = (hash << 4) +
           static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(lower)));
    if (uint32_t top = hash & 0xF0000000u) hash |= top >> 24;
  }
  return hash & 0x7FFFFFFFu;
}

namespace {

std::optional<Candidate> Match(std::string_view bytes, long number, std::string_view typed) {
  std::string name(CString(bytes, 0, kNameLength));
  std::string alias(CString(bytes, kAliasAt, kAliasLength));
  std::optional<NameField> field;
  if (!alias.empty() && CaseBlindEquals(alias, typed))
    field = NameField::kAlias;
  else if (!name.empty() && CaseBlindEquals(name, typed))
    field = NameField::kRealName;
  if (!field) return std::nullopt;
  Status status = (Le16(bytes, kDelflagAt) & kDeleted) ? Status::kDeleted : Status::kActive;
  // A user without an alias is known by the name alone: that is the login name.
  return Candidate{number, alias.empty() ? name : alias, name, status, *field};
}

}  // namespace

LocateResult LocateMaximus(const std::string& where) {
  std::string file = where;
  if (!IsRegularFile(where)) {
    if (!IsDirectory(where)) return CannotRead(where, "not found");
    file = FindInDirectory(where, "user.bbs");
    if (file.empty()) return CannotRead(where, "holds no Maximus user.bbs");
  }
  auto opened = OpenForReading(file);
  if (!opened.ok()) return opened.error();
  auto first = ReadAt(opened.value().fd.fd(), file, 0, kRecord);
  if (!first.ok()) return first.error();
  if (first.value().size() > kStructLenAt) {
    const auto length = static_cast<unsigned char>(first.value()[kStructLenAt]);
    if (length == 0) {
      return Damaged(file,
                     "holds 180-byte Opus or Maximus 1.00 records; this reader knows Maximus 3's");
    }
    if (length != kStructLen) {
      return Damaged(file, "holds records of " + std::to_string(length * 20) +
                               " bytes; Maximus 3's are 460 (an unknown version)");
    }
  }
  std::string dir(file.substr(0, file.size() - BaseName(file).size()));
  std::string index = FindInDirectory(dir.empty() ? "." : dir, "user.idx");
  return Located{file, index, kRecord};
}

ScanResult ScanMaximus(const Located& at, std::string_view typed, const LookupOptions&) {
  auto file = OpenForReading(at.path);
  if (!file.ok()) return file.error();
  const int fd = file.value().fd.fd();
  std::vector<Candidate> found;
  if (!at.index.empty()) {
    if (auto index = OpenForReading(at.index); index.ok()) {
      const uint32_t hash = MaximusIndexHash(typed);
      std::vector<long> numbers;
      auto scanned = ScanRecords(index.value().fd.fd(), at.index, 0, kIndexEntry,
                                 [&](long i, std::string_view entry) {
                                   if (Le32(entry, 0) == hash || Le32(entry, 4) == hash)
                                     numbers.push_back(i + 1);
                                   return true;
                                 });
      for (long number : scanned.ok() ? numbers : std::vector<long>{}) {
        auto bytes = ReadAt(fd, at.path,
                            static_cast<off_t>(number - 1) * static_cast<off_t>(kRecord), kRecord);
        if (!bytes.ok()) return bytes.error();
        if (bytes.value().size() < kRecord) continue;
        if (auto c = Match(bytes.value(), number, typed); c && c->status == Status::kActive) {
          found.push_back(*c);
        }
      }
      if (!found.empty()) return found;
    }
  }
  std::optional<LookupError> damage;
  auto scanned = ScanRecords(fd, at.path, 0, kRecord, [&](long index, std::string_view bytes) {
    if (static_cast<unsigned char>(bytes[kStructLenAt]) != kStructLen) {
      damage = Damaged(at.path, "user record " + std::to_string(index + 1) +
                                    " does not say it is 460 bytes long (damaged?)");
      return false;
    }
    if (auto c = Match(bytes, index + 1, typed)) found.push_back(*c);
    return true;
  });
  if (!scanned.ok()) return scanned.error();
  if (damage) return *damage;
  return found;
}

}  // namespace userbase::detail
