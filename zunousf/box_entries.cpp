/*
 * Joins the box file's lines to the commands. Reading numbers the lines from 1 and sorts each into
 * record or non-record; removal reads the file again the same way, so both count alike. Appending
 * checks that the record fits before boxfile writes it.
 */
#include "zunousf/box_entries.h"

#include <sys/stat.h>

#include "boxfile/box_file.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/file.h"

namespace zunousf {

namespace {

// A line too short to be a record keeps form kNone, with only number, line and problem set.
BoxEntry EntryOf(long long number, std::string line) {
  BoxEntry e;
  e.number = number;
  e.line = std::move(line);
  if (e.line.size() < boxfile::kDescriptionColumn - 1) {
    e.problem = e.line.empty() ? "a blank line"
                               : "a line of " + std::to_string(e.line.size()) +
                                     " characters, shorter than a record's 53";
    return e;
  }
  const boxfile::BoxRecord r = boxfile::BoxRecord::FromLine(e.line);
  e.form = EntryForm::kFixed;
  e.userName = std::string(boxfile::TrimTrailingBlanks(r.userName));
  e.path = std::string(boxfile::TrimTrailingBlanks(boxfile::PickedUpFilePath(r)));
  e.description = r.description;
  e.deleteAfter = boxfile::DeletesFileAfterPickup(r);
  return e;
}

// Compares device and inode, so two spellings or a link count as one file; a path that stat cannot
// examine matches nothing.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

std::vector<BoxEntry> ReadBoxEntries(const std::string& boxPath) {
  std::vector<BoxEntry> entries;
  platform::File file;
  try {
    file = platform::File::Open(boxPath, platform::OpenMode::kRead);
  } catch (const platform::RunTimeError& e) {
    if (e.number() == platform::kFileNotFound && !platform::CanRead(boxPath)) {
      struct stat st {};
      // lstat sees a link itself, so a link to a missing target still throws, while an absent box
      // file gives no entries.
      if (::lstat(boxPath.c_str(), &st) != 0) return entries;
    }
    throw;
  }
  std::string pending;
  char buffer[65536];
  long long number = 0;
  for (;;) {
    size_t n = file.Read(buffer, sizeof buffer);
    if (n == 0) break;
    pending.append(buffer, n);
    size_t start = 0;
    for (size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1) {
      size_t end = (lf > start && pending[lf - 1] == '\r') ? lf - 1 : lf;
      entries.push_back(EntryOf(++number, pending.substr(start, end - start)));
    }
    // An unfinished line waits for the next chunk: "AB\r\nCD" gives entry 1 as "AB" and keeps
    // "CD".
    pending.erase(0, start);
  }
  if (!pending.empty()) entries.push_back(EntryOf(++number, pending));
  return entries;
}

void AppendBoxEntry(const std::string& boxPath, const NewRecord& record,
                    const platform::Environment& env) {
  const size_t slash = record.path.rfind('/');
  boxfile::BoxRecord r;
  r.deleteFlag = record.deleteAfter ? "D" : "K";
  r.userName = platform::UpperCase(record.userName);
  r.directory = platform::UpperCase(record.path.substr(0, slash));
  r.fileName = platform::UpperCase(record.path.substr(slash + 1));
  r.description = record.description;
  const bool fits = r.userName.size() <= boxfile::kUserNameWidth &&
                    r.directory.size() <= boxfile::kDirectoryWidth &&
                    r.fileName.size() <= boxfile::kFileNameWidth;
  // Where case matters, the upper-cased path can name another file or none, so it is resolved
  // again and must lead back to the file given: "/srv/a.txt" is stored as "/SRV" and "A.TXT".
  if (!fits ||
      !SameFile(platform::ResolveDosPath(r.directory + "/" + r.fileName, env), record.path)) {
    throw platform::RunTimeError(platform::kBadFileName, 0,
                                 "the record does not fit the box file's fixed columns");
  }
  boxfile::AppendBoxRecord(boxPath, r);
}

bool RemoveBoxLine(const std::string& boxPath, long long number, const std::string& line) {
  const std::vector<BoxEntry> entries = ReadBoxEntries(boxPath);
  // Entry N sits at index N - 1. A line that has changed since it was listed stops the removal
  // here.
  if (number > static_cast<long long>(entries.size()) ||
      entries[static_cast<size_t>(number - 1)].line != line) {
    return false;
  }
  return boxfile::RemoveBoxRecord(boxPath, boxfile::FoundBoxRecord{line, number});
}

}  // namespace zunousf
