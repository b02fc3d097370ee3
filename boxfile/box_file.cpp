#include "boxfile/box_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_path.h"

namespace boxfile {

namespace {

char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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
platform::File OpenLocked(const std::string& path, platform::OpenMode mode, int location) {
  for (;;) {
    platform::File file = platform::File::Open(path, mode, location);
    file.RequireRegular();  // an append opens a FIFO or a device too; the box file is neither
    file.LockExclusive();
    struct stat held = StatOf(file, location);
    struct stat named;
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      return file;
    }
  }
}

// The first LF in [p, end), or null.
const char* FindLineFeed(const char* p, const char* end) {
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
}

// The lines of an open file, read front to back through one fixed buffer, so a search costs
// little more than reading the file. A line is a view valid until the next call.
class StreamLines {
 public:
  explicit StreamLines(platform::File& file) : file_(file), buffer_(kBufferSize) {}

  bool AtEnd() { return pos_ == end_ && !Fill(); }

  // The file offsets of the last line that Next gave: its start, and the end of its line end.
  off_t lineStart() const { return lineStart_; }
  off_t lineEnd() const { return base_ + static_cast<off_t>(pos_); }

  // The next line's content (without CR LF or LF); call only when not AtEnd().
  std::string_view Next() {
    lineStart_ = base_ + static_cast<off_t>(pos_);
    const char* start = buffer_.data() + pos_;
    const char* lf = FindLineFeed(start, buffer_.data() + end_);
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
      start = buffer_.data();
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
    end_ = file_.Read(buffer_.data(), kBufferSize);
    return end_ > 0;
  }

  platform::File& file_;
  std::vector<char> buffer_;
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

std::string_view TrimTrailingBlanks(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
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

// Names in the current directory and native paths have no drive: no environment to look at.
std::string BoxFilePath(std::string_view dosName) {
  return platform::ResolveDosPath(dosName, platform::Environment());
}

std::string WorkFilePath(const std::string& boxPath) {
  size_t slash = boxPath.rfind('/');
  if (slash == std::string::npos) return BoxFilePath(kWorkName);
  return BoxFilePath(boxPath.substr(0, slash + 1) + std::string(kWorkName));
}

void AppendBoxRecord(const std::string& boxPath, const BoxRecord& record, int location) {
  platform::File box = OpenLocked(boxPath, platform::OpenMode::kAppend, location);
  std::string text;
  off_t size = box.Size();
  if (size > 0) {
    char last = 0;
    // The append file is write-only; the last byte is read through a second descriptor.
    platform::File reader = platform::File::Open(boxPath, platform::OpenMode::kRead, location);
    if (reader.ReadAt(&last, 1, size - 1) == 1 && last != '\n') text = "\r\n";
  }
  text += record.ToLine();
  text += "\r\n";
  box.WriteAll(text);
  box.Sync();
  box.Close();
}

std::optional<FoundBoxRecord> FindBoxRecord(const std::string& boxPath, std::string_view callerName,
                                            int location) {
  platform::File box = OpenLocked(boxPath, platform::OpenMode::kRead, location);
  // Names compare without trailing blanks on either side: some BBSes keep the caller's padding.
  const std::string caller = platform::UpperCase(TrimTrailingBlanks(callerName));
  StreamLines lines(box);
  if (caller.empty()) return std::nullopt;
  // Most lines are rejected on one letter: a match needs the name's first letter in column 2.
  const char first = caller[0];
  const char firstSmall = (first >= 'A' && first <= 'Z') ? static_cast<char>(first + 32) : first;
  for (long long lineNumber = 1; !lines.AtEnd(); ++lineNumber) {
    std::string_view line = lines.Next();
    if (line.size() > 1 && (line[1] == first || line[1] == firstSmall) &&
        MatchesUpperCaller(line, caller)) {
      return FoundBoxRecord{std::string(line), lineNumber};
    }
  }
  return std::nullopt;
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

bool RemoveBoxRecord(const std::string& boxPath, const FoundBoxRecord& found, int location) {
  platform::File box = OpenLocked(boxPath, platform::OpenMode::kRead, location);
  off_t start = 0, end = 0;
  if (!FindOfferedLine(box, found, &start, &end)) return false;
  // Beside the real file: a box file that is a link stays a link to the new box file.
  const std::string target = platform::RealFile(boxPath);
  platform::WorkFile work(target, WorkFilePath(target), location);
  std::vector<char> buffer(kCopyBufferSize);
  int last = -1;
  CopyRange(box, work.file(), 0, start, buffer, &last);
  CopyRange(box, work.file(), end, -1, buffer, &last);
  if (last >= 0 && last != '\n') work.file().WriteAll("\r\n");  // the new last line ends
  work.Commit();
  return true;  // the lock goes with the replaced file
}

bool DeletesFileAfterPickup(const BoxRecord& record) { return record.deleteFlag == "D"; }

std::string PickedUpFilePath(const BoxRecord& record) {
  return std::string(TrimTrailingBlanks(record.directory)) + "\\" + record.fileName;
}

bool DeletePickedUpFile(const BoxRecord& record, const platform::Environment& env) {
  std::string dosPath = std::string(TrimTrailingBlanks(record.directory)) + "\\" +
                        std::string(TrimTrailingBlanks(record.fileName));
  return platform::RemoveFile(platform::ResolveDosPath(dosPath, env));
}

}  // namespace boxfile
