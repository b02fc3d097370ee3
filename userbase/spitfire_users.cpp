/*
 * Looks a typed name up in a file of fixed-length records by reading it front to back, in two
 * forms that share one name comparison. SpitfireUserFile keeps the open file and the record count
 * taken at the open, and its search answers yes or no. LocateSpitfire and ScanSpitfire instead
 * settle the path and then gather a candidate for each matching record. Both forms upper-case and
 * trim the typed name first, because SpitfireNameEquals folds only the record's side.
 */
#include "userbase/spitfire_users.h"

#include <algorithm>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/text.h"
#include "userbase/readers.h"

namespace userbase {

namespace {

using platform::FoldUpper;

using platform::TrimTrailingBlanks;

// Records read at a time: the search is one sequential pass over the file.
constexpr size_t kRecordsPerRead = 208;

}  // namespace

std::string SpitfireUserFileDosPath(std::string_view commandTail) {
  size_t start = commandTail.find_first_not_of(' ');
  // A tail with no non-blank character gives npos, at which substr would throw; it counts as an
  // empty directory.
  std::string_view dir = (start == std::string_view::npos) ? "" : commandTail.substr(start);
  return platform::UpperCase(dir) + "\\SFUSERS.DAT";
}

bool SpitfireNameEquals(std::string_view recordStart, std::string_view key) {
  // Settled here because substr(1) below throws on an empty view; on a single byte it gives an
  // empty name.
  if (recordStart.empty()) return key.empty();
  size_t length = static_cast<unsigned char>(recordStart[0]);
  std::string_view name = recordStart.substr(1, std::min(length, kSpitfireNameLength));
  name = TrimTrailingBlanks(name);
  if (name.size() != key.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (FoldUpper(name[i]) != key[i]) return false;
  }
  return true;
}

platform::FileResult<SpitfireUserFile> SpitfireUserFile::TryOpen(const std::string& path) {
  platform::FileResult<> opened = platform::File::TryOpen(path, platform::OpenMode::kRead);
  if (!opened.ok()) return opened.error();
  platform::File& file = opened.value();
  // The division drops a partial record at the end: 1,990 bytes give 6 records, with 100 bytes
  // left over.
  long count = static_cast<long>(file.Size() / static_cast<off_t>(kSpitfireRecordLength));
  if (count > kMaxSpitfireRecords) {
    return platform::FileError{platform::RunTimeError(
        platform::kOverflow, 0, path + " holds more than 32767 user records")};
  }
  return SpitfireUserFile(std::move(file), count);
}

SpitfireUserFile SpitfireUserFile::Open(const std::string& path) {
  platform::FileResult<SpitfireUserFile> opened = TryOpen(path);
  if (!opened.ok()) opened.error().Throw();
  return std::move(opened.value());
}

bool SpitfireUserFile::FindSpitfireUser(std::string_view typedName) {
  std::string key = platform::UpperCase(TrimTrailingBlanks(typedName));
  if (key.empty()) return false;  // a blank name is no user, however the file looks
  std::vector<char> buffer(kRecordsPerRead * kSpitfireRecordLength);
  for (long first = 0; first < recordCount_; first += static_cast<long>(kRecordsPerRead)) {
    // The last read is cut to the records left, so bytes after the last whole record are not
    // compared: with 250 records the second read asks for 42.
    size_t records = std::min<size_t>(kRecordsPerRead, static_cast<size_t>(recordCount_ - first));
    size_t got = file_.ReadAt(
        buffer.data(), records * kSpitfireRecordLength,
        static_cast<off_t>(first) * static_cast<off_t>(kSpitfireRecordLength));
    for (size_t r = 0; r * kSpitfireRecordLength < got; ++r) {
      // When a read ends inside a record, the view is cut to the bytes it delivered, so what an
      // earlier block left in the buffer is not compared.
      std::string_view record(buffer.data() + r * kSpitfireRecordLength,
                              std::min(got - r * kSpitfireRecordLength, 1 + kSpitfireNameLength));
      if (SpitfireNameEquals(record, key)) return true;
    }
    if (got < records * kSpitfireRecordLength) break;  // the file shrank meanwhile
  }
  return false;
}

}  // namespace userbase

namespace userbase::detail {

LocateResult LocateSpitfire(const std::string& where) {
  if (IsRegularFile(where)) return Located{where, "", kSpitfireRecordLength};
  if (!IsDirectory(where)) return CannotRead(where, "not found");
  std::string file = FindInDirectory(where, "SFUSERS.DAT");
  if (file.empty()) return CannotRead(where, "holds no SFUSERS.DAT");
  return Located{file, "", kSpitfireRecordLength};
}

ScanResult ScanSpitfire(const Located& at, std::string_view typed, const LookupOptions&) {
  auto file = OpenForReading(at.path);
  if (!file.ok()) return file.error();
  // Compares whole records, as TryOpen does: 32,767 records and 314 more bytes still pass.
  if (file.value().size / static_cast<off_t>(kSpitfireRecordLength) > kMaxSpitfireRecords) {
    return Damaged(at.path, "holds more than 32767 user records");
  }
  const std::string key = platform::UpperCase(TrimTrailingBlanks(typed));
  std::vector<Candidate> found;
  auto scanned = ScanRecords(
      file.value().fd.fd(), at.path, 0, kSpitfireRecordLength,
      [&](long index, std::string_view record) {
        if (SpitfireNameEquals(record, key)) {
          size_t length = static_cast<unsigned char>(record[0]);
          std::string name(
              TrimTrailingBlanks(record.substr(1, std::min(length, kSpitfireNameLength))));
          // The record's one name serves as both alias and real name, in the case it is stored in,
          // not as the folded key.
          found.push_back({index + 1, name, name, Status::kActive, NameField::kAlias});
        }
        return true;
      });
  if (!scanned.ok()) return scanned.error();
  return found;
}

}  // namespace userbase::detail
