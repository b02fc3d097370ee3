#include "boxfile/box_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/text.h"

namespace boxfile {

namespace {

using platform::FoldUpper;

// True when `text`, trailing blanks removed and a-z upper-cased, equals `upper` (upper-cased
// already). Done in one pass without trimming first: the search runs this on every line.
bool EqualsTrimmedUpper(std::string_view text, std::string_view upper) {
  if (text.size() < upper.size()) return false;
  if (!upper.empty() && upper.back() == ' ') return false;  // a trimmed text never ends so
  for (size_t i = 0; i < upper.size(); ++i) {
    if (FoldUpper(text[i]) != upper[i]) return false;
  }
  for (size_t i = upper.size(); i < text.size(); ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

std::string_view Field(std::string_view line, size_t column, size_t width) {
  if (line.size() < column) return {};
  return line.substr(column - 1, width);
}

std::string Fixed(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

struct stat StatOf(const platform::File& file, int location) {
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) throw platform::OsFailure(errno, "stat", file.path(), location);
  return st;
}

// Opens the box file and takes its lock. A removal renames a new file over the box file, so a
// program that waited for the lock may hold the replaced file: it opens the name again until
// the file it locked is the one the name stands for.
platform::FileResult<> TryOpenLocked(const std::string& path, platform::OpenMode mode,
                                     int location) {
  for (;;) {
    platform::FileResult<> opened = platform::File::TryOpen(path, mode, location);
    if (!opened.ok()) return opened;
    platform::File& file = opened.value();
    // An append opens a FIFO or a device too; the box file is neither.
    if (std::optional<platform::FileError> notRegular = file.CheckRegular()) {
      return std::move(*notRegular);
    }
    file.LockExclusive();
    struct stat held = StatOf(file, location);
    struct stat named;
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      return opened;
    }
  }
}

platform::File OpenLocked(const std::string& path, platform::OpenMode mode, int location) {
  platform::FileResult<> opened = TryOpenLocked(path, mode, location);
  if (!opened.ok()) opened.error().Throw();
  return std::move(opened.value());
}

// The first LF in [p, end), or null.
const char* FindLineFeed(const char* p, const char* end) {
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
}

// The lines of an open file, read front to back through one fixed buffer, so a search costs
// little more than reading the file. A line is a view valid until the next call. The buffer is
// left unfilled: a short box file touches only the pages its bytes are read into, and a door
// idling at its menu keeps no 64 KB of zeros it wrote once.
class StreamLines {
 public:
  explicit StreamLines(platform::File& file)
      : file_(file), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

  bool AtEnd() { return pos_ == end_ && !Fill(); }

  // The file offsets of the last line that Next gave: its start, and the end of its line end.
  off_t lineStart() const { return lineStart_; }
  off_t lineEnd() const { return base_ + static_cast<off_t>(pos_); }

  // The next line's content (without CR LF or LF); call only when not AtEnd().
  std::string_view Next() {
    lineStart_ = base_ + static_cast<off_t>(pos_);
    const char* start = buffer_.get() + pos_;
    const char* lf = FindLineFeed(start, buffer_.get() + end_);
    if (lf) {  // the usual case: the whole line is in the buffer
      size_t length = static_cast<size_t>(lf - start);
      pos_ += length + 1;
      return WithoutCr(std::string_view(start, length), true);
    }
    // The line goes on past the buffer: gather it piece by piece.
    carry_.assign(start, end_ - pos_);
    pos_ = end_;
    for (;;) {
      if (!Fill()) return WithoutCr(carry_, false);
      start = buffer_.get();
      lf = FindLineFeed(start, start + end_);
      if (lf) {
        size_t length = static_cast<size_t>(lf - start);
        carry_.append(start, length);
        pos_ = length + 1;
        return WithoutCr(carry_, true);
      }
      carry_.append(start, end_);
      pos_ = end_;
    }
  }

 private:
  static constexpr size_t kBufferSize = 65536;
  static std::string_view WithoutCr(std::string_view line, bool hadLf) {
    if (hadLf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  bool Fill() {
    base_ += static_cast<off_t>(end_);
    pos_ = 0;
    end_ = file_.Read(buffer_.get(), kBufferSize);
    return end_ > 0;
  }

  platform::File& file_;
  std::unique_ptr<char[]> buffer_;
  size_t pos_ = 0, end_ = 0;
  off_t base_ = 0;  // the file offset of buffer_[0]
  off_t lineStart_ = 0;
  std::string carry_;
};

}  // namespace

BoxRecord BoxRecord::FromLine(std::string_view line) {
  BoxRecord r;
  r.deleteFlag = std::string(line.substr(0, 1));
  r.userName = std::string(Field(line, kUserNameColumn, kUserNameWidth));
  r.directory = std::string(Field(line, kDirectoryColumn, kDirectoryWidth));
  r.fileName = std::string(Field(line, kFileNameColumn, kFileNameWidth));
  r.description = std::string(Field(line, kDescriptionColumn, std::string_view::npos));
  return r;
}

std::string BoxRecord::ToLine() const {
  return Fixed(deleteFlag, 1) + Fixed(userName, kUserNameWidth) +
         Fixed(directory, kDirectoryWidth) + Fixed(fileName, kFileNameWidth) + description;
}

namespace {

// The match with the caller's name already upper-cased.
bool MatchesUpperCaller(std::string_view line, std::string_view upperCaller) {
  return EqualsTrimmedUpper(Field(line, kUserNameColumn, kUserNameWidth), upperCaller);
}

}  // namespace

bool MatchesCaller(std::string_view line, std::string_view callerName) {
  return MatchesUpperCaller(line, platform::UpperCase(TrimTrailingBlanks(callerName)));
}

namespace {

bool IsControl(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string ByteName(char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto byte = static_cast<unsigned char>(c);
  return std::string("0x") + kHex[byte >> 4] + kHex[byte & 15];
}

// Why a user name or path cannot be stored, or nothing.
std::optional<std::string> BadNameOrPath(std::string_view what, std::string_view text) {
  if (TrimTrailingBlanks(text).empty()) return std::string(what) + " is blank";
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsControl(text[i])) {
      return std::string(what) + " holds the control byte " + ByteName(text[i]) + " at " +
             std::to_string(i + 1);
    }
  }
  return std::nullopt;
}

// The position of the path's last component: after its last "/" or "\".
size_t LastComponentStart(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return i;
}

// The directory part of a path as the local pickup shows it.
std::string DirectoryOf(std::string_view path) {
  size_t start = LastComponentStart(path);
  if (start == 0) return {};
  if (start == 1) return std::string(path.substr(0, 1));  // a file at the root
  return std::string(path.substr(0, start - 1));
}

bool NameFieldBlank(std::string_view line) {
  return TrimTrailingBlanks(Field(line, kUserNameColumn, kUserNameWidth)).empty();
}

// True when the line has the whole-name marker: columns 2-20 blank, a TAB in column 21.
bool HasWholeNamesMarker(std::string_view line) {
  return line.size() >= kSeparatorColumn && line[kSeparatorColumn - 1] == kFieldSeparator &&
         Field(line, kUserNameColumn, kUserNameWidth).find_first_not_of(' ') ==
             std::string_view::npos;
}

// Why a record's fields cannot be stored, or nothing: the rules of every record.
std::optional<std::string> BadFields(std::string_view userName, std::string_view path,
                                     std::string_view description) {
  std::optional<std::string> bad = BadNameOrPath("the user name", userName);
  if (!bad) bad = BadNameOrPath("the path", path);
  if (!bad && LastComponentStart(path) == path.size()) {
    bad = "the path " + std::string(path) + " names a directory, not a file";
  }
  if (!bad && description.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
    bad = "the description holds a NUL, CR or LF";
  }
  return bad;
}

void ReadWholeNames(std::string_view line, BoxEntry& entry) {
  std::string_view rest = line.substr(kSeparatorColumn);
  size_t nameEnd = rest.find(kFieldSeparator);
  size_t pathEnd = nameEnd == std::string_view::npos ? nameEnd
                                                     : rest.find(kFieldSeparator, nameEnd + 1);
  if (pathEnd == std::string_view::npos) {
    entry.problem =
        "a whole-name line needs a name, a path and a description after column 21, "
        "separated by TABs";
    return;
  }
  std::string_view name = rest.substr(0, nameEnd);
  std::string_view path = rest.substr(nameEnd + 1, pathEnd - nameEnd - 1);
  std::string_view description = rest.substr(pathEnd + 1);
  // What may not be written is no record when read either.
  if (std::optional<std::string> bad = BadFields(name, path, description)) {
    entry.problem = *bad;
    return;
  }
  entry.form = RecordForm::kWholeNames;
  entry.userName = std::string(name);
  entry.path = std::string(path);
  entry.directory = DirectoryOf(path);
  entry.fileName = std::string(path.substr(LastComponentStart(path)));
  entry.description = std::string(description);
}

}  // namespace

std::string RecordFilePath(std::string_view directory, std::string_view fileName, PathJoin join) {
  std::string path(directory);
  if (join == PathJoin::kOneBackslash ||
      !(directory.empty() || directory.ends_with('\\') || directory.ends_with('/'))) {
    path += '\\';
  }
  path += fileName;
  return path;
}

BoxEntry ReadBoxLine(std::string_view line, long long lineNumber) {
  BoxEntry entry;
  entry.line = std::string(line);
  entry.lineNumber = lineNumber;
  entry.deleteAfterPickup = line.substr(0, 1) == "D";
  if (HasWholeNamesMarker(line)) {
    ReadWholeNames(line, entry);
  } else if (line.empty()) {
    entry.problem = "a blank line";
  } else if (NameFieldBlank(line)) {
    entry.problem = "the user name (columns 2-20) is blank";
  } else {
    BoxRecord fixed = BoxRecord::FromLine(line);
    entry.form = RecordForm::kFixedColumns;
    entry.userName = std::string(TrimTrailingBlanks(fixed.userName));
    entry.directory = std::string(TrimTrailingBlanks(fixed.directory));
    entry.path = RecordFilePath(entry.directory, TrimTrailingBlanks(fixed.fileName),
                                PathJoin::kOneBackslash);
    entry.fileName = std::move(fixed.fileName);
    entry.description = std::move(fixed.description);
  }
  return entry;
}

std::optional<BoxError> CheckNewRecord(const NewRecord& record) {
  if (std::optional<std::string> bad = BadFields(record.userName, record.path,
                                                 record.description)) {
    return BoxError{BoxProblem::kBadField, *bad};
  }
  return std::nullopt;
}

platform::Result<std::string, BoxError> WholeNamesLine(const NewRecord& record) {
  if (std::optional<BoxError> bad = CheckNewRecord(record)) return *bad;
  std::string line = record.deleteAfterPickup ? "D" : "K";
  line.append(kUserNameWidth, ' ');
  line += kFieldSeparator;
  line += record.userName;
  line += kFieldSeparator;
  line += record.path;
  line += kFieldSeparator;
  line += record.description;
  return line;
}

bool IsWaitingFor(const BoxEntry& entry, std::string_view callerName) {
  const std::string caller = platform::UpperCase(TrimTrailingBlanks(callerName));
  if (caller.empty()) return false;
  switch (entry.form) {
    case RecordForm::kFixedColumns:
      return MatchesUpperCaller(entry.line, caller);
    case RecordForm::kWholeNames:
      return EqualsTrimmedUpper(entry.userName, caller);
    case RecordForm::kNoRecord:
      return false;
  }
  return false;
}

// Names in the current directory and native paths have no drive: no environment to look at.
std::string BoxFilePath(std::string_view dosName) {
  return platform::ResolveDosPath(dosName, platform::Environment());
}

std::string WorkFilePath(const std::string& boxPath) {
  size_t slash = boxPath.rfind('/');
  if (slash == std::string::npos) return BoxFilePath(kWorkName);
  return BoxFilePath(boxPath.substr(0, slash + 1) + std::string(kWorkName));
}

namespace {

// Appends one line and its CR LF under the lock, flushed to disk before it returns.
void AppendLine(const std::string& boxPath, std::string_view line, int location) {
  platform::File box = OpenLocked(boxPath, platform::OpenMode::kAppend, location);
  std::string text;
  off_t size = box.Size();
  if (size > 0) {
    char last = 0;
    // The append file is write-only; the last byte is read through a second descriptor.
    platform::File reader = platform::File::Open(boxPath, platform::OpenMode::kRead, location);
    if (reader.ReadAt(&last, 1, size - 1) == 1 && last != '\n') text = "\r\n";
  }
  text += line;
  text += "\r\n";
  box.WriteAll(text);
  box.Sync();
  box.Close();
}

BoxError FileError(const platform::RunTimeError& e) {
  if (e.number() == platform::kFileNotFound &&
      dynamic_cast<const platform::NotARegularFile*>(&e) == nullptr) {
    return {BoxProblem::kMissing, e.what()};
  }
  return {BoxProblem::kFileError, e.what()};
}

// True when both native paths name one file: the same file when both exist, the same path
// when neither does.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool hasA = ::stat(a.c_str(), &sa) == 0, hasB = ::stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return !hasA && !hasB && a == b;
}

// The record's fixed-column line, when it fits and the door would open the same file through
// it.
std::optional<std::string> FixedLine(const NewRecord& record, const platform::Environment& env) {
  const std::string_view path = record.path;
  const size_t nameStart = LastComponentStart(path);
  const std::string directory =
      platform::UpperCase(path.substr(0, nameStart == 0 ? 0 : nameStart - 1));
  const std::string fileName = platform::UpperCase(path.substr(nameStart));
  if (TrimTrailingBlanks(record.userName).size() > kUserNameWidth ||
      TrimTrailingBlanks(directory).size() > kDirectoryWidth ||
      TrimTrailingBlanks(fileName).size() > kFileNameWidth) {
    return std::nullopt;
  }
  BoxRecord fixed{record.deleteAfterPickup ? "D" : "K", record.userName, directory, fileName,
                  record.description};
  std::string line = fixed.ToLine();
  // The door opens what it reads back, through the resolver: it must be the sysop's file.
  const BoxEntry asRead = ReadBoxLine(line, 0);
  if (!SameFile(platform::ResolveDosPath(asRead.path, env),
                platform::ResolveDosPath(record.path, env))) {
    return std::nullopt;
  }
  return line;
}

}  // namespace

void AppendBoxRecord(const std::string& boxPath, const BoxRecord& record, int location) {
  AppendLine(boxPath, record.ToLine(), location);
}

platform::Result<AppendedRecord, BoxError> AppendRecord(const std::string& boxPath,
                                                        const NewRecord& record,
                                                        const platform::Environment& env) {
  platform::Result<std::string, BoxError> whole = WholeNamesLine(record);
  if (!whole.ok()) return whole.error();
  // The door opens the path through the resolver, which takes "\\" for a separator as DOS
  // does: a native file whose name holds one would be looked for somewhere else.
  struct stat named;
  if (::stat(record.path.c_str(), &named) == 0 &&
      !SameFile(platform::ResolveDosPath(record.path, env), record.path)) {
    return BoxError{BoxProblem::kBadField,
                    "the door cannot open " + record.path +
                        ": it reads \"\\\" and a drive letter as DOS does; rename the file"};
  }
  AppendedRecord appended{RecordForm::kWholeNames, std::move(whole.value())};
  if (std::optional<std::string> fixed = FixedLine(record, env)) {
    appended = {RecordForm::kFixedColumns, std::move(*fixed)};
  }
  try {
    AppendLine(boxPath, appended.line, 0);
  } catch (const platform::RunTimeError& e) {
    return FileError(e);
  }
  return appended;
}

platform::Result<std::vector<BoxEntry>, BoxError> ListBoxFile(const std::string& boxPath) {
  std::vector<BoxEntry> entries;
  try {
    platform::File box = OpenLocked(boxPath, platform::OpenMode::kRead, 0);
    StreamLines lines(box);
    for (long long n = 1; !lines.AtEnd(); ++n) entries.push_back(ReadBoxLine(lines.Next(), n));
  } catch (const platform::RunTimeError& e) {
    return FileError(e);
  }
  return entries;
}

namespace {

// The search of FindBoxRecord in the open, locked box file.
std::optional<BoxEntry> FindIn(platform::File& box, std::string_view callerName) {
  // Names compare without trailing blanks on either side: some BBSes keep the caller's padding.
  const std::string caller = platform::UpperCase(TrimTrailingBlanks(callerName));
  StreamLines lines(box);
  if (caller.empty()) return std::nullopt;
  // Most lines are rejected on one letter: a fixed record needs the name's first letter in
  // column 2, a whole-name record a blank there and the letter in column 22.
  const char first = caller[0];
  const char firstSmall = (first >= 'A' && first <= 'Z') ? static_cast<char>(first + 32) : first;
  for (long long lineNumber = 1; !lines.AtEnd(); ++lineNumber) {
    std::string_view line = lines.Next();
    if (line.size() <= 1) continue;
    if ((line[1] == first || line[1] == firstSmall) && MatchesUpperCaller(line, caller)) {
      return ReadBoxLine(line, lineNumber);
    }
    if (line[1] == ' ' && line.size() > kSeparatorColumn &&
        (line[kSeparatorColumn] == first || line[kSeparatorColumn] == firstSmall) &&
        HasWholeNamesMarker(line)) {
      // The name field first; only a line of the caller's name is read whole.
      std::string_view rest = line.substr(kSeparatorColumn);
      if (EqualsTrimmedUpper(rest.substr(0, rest.find(kFieldSeparator)), caller)) {
        BoxEntry entry = ReadBoxLine(line, lineNumber);
        if (entry.form == RecordForm::kWholeNames) return entry;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

platform::FileResult<std::optional<BoxEntry>> TryFindBoxRecord(const std::string& boxPath,
                                                               std::string_view callerName,
                                                               int location) {
  platform::FileResult<> opened = TryOpenLocked(boxPath, platform::OpenMode::kRead, location);
  if (!opened.ok()) return opened.error();
  return FindIn(opened.value(), callerName);
}

std::optional<BoxEntry> FindBoxRecord(const std::string& boxPath, std::string_view callerName,
                                      int location) {
  platform::FileResult<std::optional<BoxEntry>> found = TryFindBoxRecord(boxPath, callerName,
                                                                         location);
  if (!found.ok()) found.error().Throw();
  return found.value();
}

namespace {

// The span [start, end) in the open box file of the offered record's line with its line end:
// line N when it still holds the found line, else the first line equal to it. False when no
// line holds it. Reads no further than it must, one buffer at a time.
bool FindOfferedLine(platform::File& box, const FoundBoxRecord& found, off_t* start, off_t* end) {
  StreamLines lines(box);
  bool earlier = false;  // a line before N equals the record
  for (long long n = 1; !lines.AtEnd(); ++n) {
    std::string_view line = lines.Next();
    bool equal = line == found.line;
    if (equal && (n == found.lineNumber || (!earlier && n > found.lineNumber))) {
      *start = lines.lineStart();
      *end = lines.lineEnd();
      return true;
    }
    if (equal && !earlier) {
      earlier = true;
      *start = lines.lineStart();
      *end = lines.lineEnd();
    }
    if (n == found.lineNumber && earlier) return true;
  }
  return earlier;
}

// Copies the bytes of `from` in [offset, until) (until < 0: to the end) to `to`, one buffer at a
// time; `last` becomes the last byte copied, if any.
void CopyRange(platform::File& from, platform::File& to, off_t offset, off_t until,
               std::vector<char>& buffer, int* last) {
  while (until < 0 || offset < until) {
    size_t want = buffer.size();
    if (until >= 0) want = std::min(want, static_cast<size_t>(until - offset));
    size_t n = from.ReadAt(buffer.data(), want, offset);
    if (n == 0) return;
    to.WriteAll(std::string_view(buffer.data(), n));
    *last = static_cast<unsigned char>(buffer[n - 1]);
    offset += static_cast<off_t>(n);
  }
}

constexpr size_t kCopyBufferSize = 65536;

}  // namespace

namespace {

// Replaces the locked box file with itself less the bytes [start, end), through the work file
// beside the real box file (a box file that is a link stays a link) a buffer at a time, so
// memory stays the same whatever the file's size. A last line left without a line end gets
// CR LF.
void CutFromBoxFile(platform::File& box, const std::string& boxPath, off_t start, off_t end,
                    int location) {
  const std::string target = platform::RealFile(boxPath);
  platform::WorkFile work(target, WorkFilePath(target), location);
  std::vector<char> buffer(kCopyBufferSize);
  int last = -1;
  CopyRange(box, work.file(), 0, start, buffer, &last);
  CopyRange(box, work.file(), end, -1, buffer, &last);
  if (last >= 0 && last != '\n') work.file().WriteAll("\r\n");  // the new last line ends
  work.Commit();
}

}  // namespace

bool RemoveBoxRecord(const std::string& boxPath, const FoundBoxRecord& found, int location) {
  platform::File box = OpenLocked(boxPath, platform::OpenMode::kRead, location);
  off_t start = 0, end = 0;
  if (!FindOfferedLine(box, found, &start, &end)) return false;
  CutFromBoxFile(box, boxPath, start, end, location);
  return true;  // the lock goes with the replaced file
}

platform::Result<std::monostate, BoxError> RemoveBoxLine(const std::string& boxPath,
                                                         long long lineNumber,
                                                         std::string_view expectedLine) {
  try {
    platform::File box = OpenLocked(boxPath, platform::OpenMode::kRead, 0);
    StreamLines lines(box);
    long long n = 1;
    for (; n < lineNumber && !lines.AtEnd(); ++n) lines.Next();
    if (lineNumber < 1 || lines.AtEnd()) {
      return BoxError{BoxProblem::kLineChanged,
                      boxPath + " has no line " + std::to_string(lineNumber) + " any more"};
    }
    if (lines.Next() != expectedLine) {
      return BoxError{BoxProblem::kLineChanged,
                      "line " + std::to_string(lineNumber) + " of " + boxPath +
                          " no longer holds that record: the box file changed"};
    }
    CutFromBoxFile(box, boxPath, lines.lineStart(), lines.lineEnd(), 0);
  } catch (const platform::RunTimeError& e) {
    return FileError(e);
  }
  return std::monostate{};
}

bool DeletesFileAfterPickup(const BoxRecord& record) { return record.deleteFlag == "D"; }

bool DeletePickedUpFile(const BoxEntry& entry, const platform::Environment& env) {
  return platform::RemoveFile(platform::ResolveDosPath(entry.path, env));
}

}  // namespace boxfile
