// Synchronet's user base: data/user/user.tab (3.20 on: 1000-byte text records of TAB-separated
// fields) or data/user/user.dat (3.19 and before: 834-byte records of ETX-padded fields), with
// the alias index name.dat beside it (27-byte slots, a deleted user's left empty).
#include <optional>

#include "userbase/names.h"
#include "userbase/readers.h"

namespace userbase::detail {

namespace {

constexpr size_t kTabRecord = 1000;
constexpr size_t kDatRecord = 834;
constexpr size_t kNameSlot = 27;
constexpr size_t kAliasLength = 25;

// user.tab's field numbers.
constexpr size_t kTabAlias = 1;
constexpr size_t kTabName = 2;
constexpr size_t kTabMisc = 16;
// user.dat's fields.
constexpr size_t kDatName = 25;
constexpr size_t kDatMisc = 538;
constexpr size_t kDatMiscLength = 8;

constexpr uint32_t kMiscDeleted = 0x01;
constexpr uint32_t kMiscInactive = 0x40;

constexpr std::string_view kDatStops = "\x03\r\n";

struct SynchronetRecord {
  bool used = false;
  std::string alias;
  std::string name;
  uint32_t misc = 0;
};

std::optional<uint32_t> Hex(std::string_view text) {
  uint32_t value = 0;
  if (text.size() > 8) return std::nullopt;
  for (char c : text) {
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return value;
}

std::string_view TabField(std::string_view record, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    start = record.find('\t', start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  // A field ends at the next TAB; the record's LF ends the last one.
  std::string_view rest = record.substr(start);
  rest = rest.substr(0, rest.find('\t'));
  return rest.ends_with('\n') ? rest.substr(0, rest.size() - 1) : rest;
}

// A record, or the reason it is no record of this layout.
platform::Result<SynchronetRecord, std::string> Parse(std::string_view record, size_t length) {
  SynchronetRecord r;
  std::string_view misc;
  if (length == kTabRecord) {
    if (record[kTabRecord - 1] != '\n') return std::string("does not end in a line feed");
    if (record.find_first_not_of(std::string_view("\t\0", 2)) == kTabRecord - 1) return r;
    r.alias = TabField(record, kTabAlias);
    r.name = TabField(record, kTabName);
    misc = TabField(record, kTabMisc);
  } else {
    if (record.find_first_not_of(std::string_view("\x03\0\r\n ", 5)) == std::string_view::npos) {
      return r;
    }
    r.alias = UpTo(record.substr(0, kAliasLength), kDatStops);
    r.name = UpTo(record.substr(kDatName, kAliasLength), kDatStops);
    misc = UpTo(record.substr(kDatMisc, kDatMiscLength), kDatStops);
  }
  std::optional<uint32_t> bits = Hex(misc);
  if (!bits) return "its misc field \"" + std::string(misc) + "\" is no hexadecimal number";
  r.misc = *bits;
  r.used = true;
  return r;
}

Status StatusOf(uint32_t misc) {
  if (misc & kMiscDeleted) return Status::kDeleted;
  if (misc & kMiscInactive) return Status::kInactive;
  return Status::kActive;
}

// The typed name, prepared once for the comparisons of a scan.
struct Typed {
  std::string_view name;
  SynchronetAlias alias;
};

std::optional<NameField> Matches(std::string_view alias, std::string_view name,
                                 const Typed& typed) {
  if (typed.alias.Matches(alias)) return NameField::kAlias;
  if (CaseBlindEquals(name, typed.name)) return NameField::kRealName;
  return std::nullopt;
}

std::optional<NameField> Matches(const SynchronetRecord& r, const Typed& typed) {
  if (!r.used) return std::nullopt;
  return Matches(r.alias, r.name, typed);
}

// Whether a record may match, from its name fields alone and without copying them.
bool MayMatch(std::string_view record, size_t length, const Typed& typed) {
  if (length == kTabRecord) {
    return Matches(TabField(record, kTabAlias), TabField(record, kTabName), typed).has_value();
  }
  return Matches(UpTo(record.substr(0, kAliasLength), kDatStops),
                 UpTo(record.substr(kDatName, kAliasLength), kDatStops), typed)
      .has_value();
}

std::string RecordWhat(long number) { return "user record " + std::to_string(number); }

// Record `number` (from 1) read whole under a read lock on its range, as the BBS reads it.
platform::Result<SynchronetRecord, LookupError> ReadLocked(int fd, const Located& at, long number,
                                                           const LookupOptions& options) {
  const off_t offset = static_cast<off_t>(number - 1) * static_cast<off_t>(at.recordLength);
  const auto length = static_cast<off_t>(at.recordLength);
  auto locked = LockRangeShared(fd, at.path, offset, length, options.retry, RecordWhat(number));
  if (!locked.ok()) return locked.error();
  auto bytes = ReadAt(fd, at.path, offset, at.recordLength);
  UnlockRange(fd, offset, length);
  if (!bytes.ok()) return bytes.error();
  if (bytes.value().size() < at.recordLength) return SynchronetRecord{};  // cut off meanwhile
  auto parsed = Parse(bytes.value(), at.recordLength);
  if (!parsed.ok()) return Damaged(at.path, RecordWhat(number) + " " + parsed.error());
  return parsed.value();
}

// The users whose slots in name.dat match, read again from the main file; empty when the index
// is missing or names no active user by that alias.
ScanResult FromIndex(int fd, const Located& at, const Typed& typed, const LookupOptions& options) {
  std::vector<Candidate> found;
  if (at.index.empty()) return found;
  auto index = OpenForReading(at.index);
  if (!index.ok()) return found;
  std::vector<long> numbers;
  auto scanned = MatchRecords(
      index.value().fd.fd(), at.index, 0, kNameSlot, [&](std::string_view slot) {
        return typed.alias.Matches(UpTo(slot.substr(0, kAliasLength), kDatStops)) ? Verdict::kMatch
                                                                                  : Verdict::kNo;
      });
  if (scanned.ok()) {
    for (long slot : scanned.value().indexes) numbers.push_back(slot + 1);
  }
  for (long number : numbers) {
    auto record = ReadLocked(fd, at, number, options);
    if (!record.ok()) return record.error();
    const SynchronetRecord& r = record.value();
    if (Matches(r, typed) == NameField::kAlias && StatusOf(r.misc) == Status::kActive) {
      found.push_back({number, r.alias, r.name, Status::kActive, NameField::kAlias});
    }
  }
  return found;
}

}  // namespace

LocateResult LocateSynchronet(const std::string& where) {
  auto inUserDir = [](const std::string& dir) -> std::optional<Located> {
    for (auto [name, length] :
         {std::pair{"user.tab", kTabRecord}, std::pair{"user.dat", kDatRecord}}) {
      std::string file = JoinPath(dir, name);
      if (IsRegularFile(file)) {
        std::string index = JoinPath(dir, "name.dat");
        return Located{file, IsRegularFile(index) ? index : "", length};
      }
    }
    return std::nullopt;
  };
  if (IsRegularFile(where)) {
    std::string_view name = BaseName(where);
    size_t length = name == "user.tab" ? kTabRecord : name == "user.dat" ? kDatRecord : 0;
    if (length == 0) {
      return CannotRead(where, "is not Synchronet's user.tab or user.dat");
    }
    std::string dir = where.substr(0, where.size() - name.size());
    std::string index = JoinPath(dir.empty() ? "." : dir, "name.dat");
    return Located{where, IsRegularFile(index) ? index : "", length};
  }
  if (!IsDirectory(where)) return CannotRead(where, "not found");
  // The ctrl directory's main.ini names the data directory ([dir] data=, relative to ctrl).
  for (const std::string& ctrl : {JoinPath(where, "ctrl"), where}) {
    std::string ini = JoinPath(ctrl, "main.ini");
    if (!IsRegularFile(ini)) continue;
    std::string data = IniValue(ini, "dir", "data").value_or("");
    if (data.empty()) data = "../data/";
    std::string userDir = JoinPath(JoinPath(ctrl, data), "user");
    if (auto found = inUserDir(userDir)) return *found;
    return CannotRead(ini, "names the data directory " + data + ", but " + userDir +
                               " holds no user.tab or user.dat");
  }
  for (const std::string& dir : {JoinPath(where, "data/user"), JoinPath(where, "user"), where}) {
    if (auto found = inUserDir(dir)) return *found;
  }
  return CannotRead(where,
                    "no Synchronet user base here (looked for ctrl/main.ini, data/user/user.tab "
                    "and data/user/user.dat)");
}

ScanResult ScanSynchronet(const Located& at, std::string_view typedName,
                          const LookupOptions& options) {
  const Typed typed{typedName, SynchronetAlias(typedName)};
  auto file = OpenForReading(at.path);
  if (!file.ok()) return file.error();
  const int fd = file.value().fd.fd();
  // A partial record at the end is one the BBS is appending: it is left out, as a whole
  // file shorter than one record is no user base.
  if (file.value().size > 0 && file.value().size < static_cast<off_t>(at.recordLength)) {
    return Damaged(at.path, "is shorter than one user record of " +
                                std::to_string(at.recordLength) + " bytes");
  }
  ScanResult fast = FromIndex(fd, at, typed, options);
  if (!fast.ok() || !fast.value().empty()) return fast;

  // The whole file unlocked, as the BBS itself counts its users; each match read again whole
  // under its record lock. Every record's form is checked by its last byte; the rest only
  // where its names match.
  auto scanned = MatchRecords(fd, at.path, 0, at.recordLength, [&](std::string_view bytes) {
    if (at.recordLength == kTabRecord && bytes[kTabRecord - 1] != '\n') return Verdict::kBroken;
    return MayMatch(bytes, at.recordLength, typed) ? Verdict::kMatch : Verdict::kNo;
  });
  if (!scanned.ok()) return scanned.error();
  if (scanned.value().broken) {
    return Damaged(at.path, RecordWhat(*scanned.value().broken + 1) +
                                " does not end in a line feed (not a Synchronet 3.20 user.tab?)");
  }
  std::vector<long> numbers;
  for (long index : scanned.value().indexes) numbers.push_back(index + 1);
  std::vector<Candidate> found;
  for (long number : numbers) {
    auto record = ReadLocked(fd, at, number, options);
    if (!record.ok()) return record.error();
    const SynchronetRecord& r = record.value();
    if (std::optional<NameField> field = Matches(r, typed)) {
      found.push_back({number, r.alias, r.name, StatusOf(r.misc), *field});
    }
  }
  return found;
}

}  // namespace userbase::detail
