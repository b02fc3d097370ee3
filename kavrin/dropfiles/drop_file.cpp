/*
 * Turns a configured path and the bytes behind it into session values by the rules the formats
 * share. The path is prepared before it is matched against the table of kinds; a reader then
 * fetches the contents, cuts them into lines and converts the numbers, and the completion step
 * comes last. Nothing is kept here between calls: results are returned or put into the Session
 * passed in.
 */
#include "kavrin/dropfiles/drop_file.h"

#include <algorithm>
#include <limits>

#include "kavrin/dropfiles/kinds.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/text.h"

namespace kavrin::dropfiles {

namespace {

// The size test comes first because the subtraction would wrap round for a text shorter than the
// ending.
bool EndsWith(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int16_t SelectDropFile(std::string_view path) {
  // Twelve characters hold a full 8.3 name (8 + 1 + 3), so a pattern found further up the
  // directory path does not count.
  std::string_view last12 = path.size() > 12 ? path.substr(path.size() - 12) : path;
  for (const DropFileFormat& f : kDropFileFormats) {
    bool match = f.test == NameTest::kEndsWith ? EndsWith(path, f.pattern)
                                               : Contains(last12, f.pattern);
    // The first match wins, so the order of the rows matters where two patterns fit one path.
    if (match) return f.kind;
  }
  return kNoDropFile;
}

std::string PrepareDropFilePath(std::string_view line, const platform::Environment& env) {
  std::string path = platform::UpperCase(Trim(line));
  // The names are replaced in this order, so a value that itself holds a later token, such as
  // "%PCBNODE%" inside PCBDIR, has that one replaced too.
  for (const char* name : {"PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID"}) {
    std::string token = std::string("%") + name + "%";
    size_t at = path.find(token);
    if (at == std::string::npos) continue;
    path.replace(at, token.size(), platform::EnvironmentValue(env, name, ""));
  }
  return path;
}

void CompleteAfterReader(Session& s) {
  if (s.FirstName.empty()) {
    // "JANE ROE" gives "JANE"; a name without a blank leaves FirstName empty.
    size_t blank = s.UserName.find(' ');
    if (blank != std::string::npos) s.FirstName = s.UserName.substr(0, blank);
  }
  // Must run after the reader has settled BaudRate, since ApplyPortRule may still turn it into
  // "LOCAL".
  s.LocalMode = s.BaudRate == "LOCAL" ? 1 : 0;
}

int64_t NumberFromText(std::string_view text) {
  // Low enough that whole * 10 + 9 cannot overflow 64 bits, nor can the hours times 60 in
  // MinutesFromTime.
  constexpr int64_t kLimit = int64_t{1} << 53;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t whole = 0;
  bool any = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    any = true;
    // At the limit, further digits are still consumed but no longer added, so the loop goes on to
    // the decimal point.
    if (whole < kLimit) whole = std::min(kLimit, whole * 10 + (text[i] - '0'));
  }
  // Rounding needs just the first decimal and whether a later one is not zero: "2.5" gives 2,
  // "3.5" gives 4 and "2.51" gives 3.
  int firstFraction = 0;
  bool restNonZero = false;
  if (i < text.size() && text[i] == '.') {
    bool first = true;
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      any = true;
      if (first)
        firstFraction = text[i] - '0';
      else if (text[i] != '0')
        restNonZero = true;
      first = false;
    }
  }
  if (!any) return 0;
  // Half to the even neighbour, as the PC's conversion to an integer rounds.
  if (firstFraction > 5 || (firstFraction == 5 && (restNonZero || whole % 2 == 1))) {
    whole = std::min(kLimit, whole + 1);
  }
  // The sign is applied after rounding, so "-2.5" gives -2 just as "2.5" gives 2.
  return negative ? -whole : whole;
}

// Clamping comes before the cast, so 40000 becomes 32767 and does not wrap to a negative number.
int16_t Clamp16(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int16_t MinutesFromTime(std::string_view hhmm) {
  // "10:57" gives 10 x 60 + 57 = 657. "9:05" works too: the first two characters are "9:", and the
  // number ends at the colon.
  return Clamp16(NumberFromText(Mid(hhmm, 1, 2)) * 60 + NumberFromText(Right(hhmm, 2)));
}

void ApplyPortRule(Session& s, std::string_view portText) {
  // "COM2:" leaves "2:", which is port 2. A text of three characters or fewer leaves nothing,
  // reads as 0 and makes the session local.
  int64_t port = NumberFromText(Mid(portText, 4));
  if (port < 1 || port > 15) {
    s.ComPort = 0;
    s.BaudRate = "LOCAL";
  } else {
    // BaudRate is left alone here, so the speed has to come from the reader.
    s.ComPort = static_cast<int16_t>(port);
  }
}

void LogonNow(Session& s, const std::string& timeText) {
  s.LogonTime = Mid(timeText, 1, 5);
  s.LogonMinute = MinutesFromTime(s.LogonTime);
}

std::string Trim(std::string_view text) { return std::string(platform::TrimBlanks(text)); }

std::string Mid(std::string_view text, size_t start, size_t length) {
  // A start of 0 would wrap in start - 1, and substr throws for a start beyond the end; both give
  // the empty text instead.
  if (start < 1 || start > text.size()) return {};
  return std::string(text.substr(start - 1, length));
}

std::string Right(std::string_view text, size_t length) {
  return std::string(text.size() > length ? text.substr(text.size() - length) : text);
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string SignPadded(int64_t value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

namespace {

// Calls `line` for each line of the text as the drop-file rules cut it; stops when it says so.
template <typename Visit>
void ForEachDropLine(std::string_view contents, Visit line) {
  size_t eof = contents.find('\x1a');
  if (eof != std::string_view::npos) contents = contents.substr(0, eof);
  size_t at = 0;
  // A line end at the very end opens no further line: "a\n" is one line, while "a\n\nb" is three
  // with an empty one in the middle.
  while (at < contents.size()) {
    size_t end = contents.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = contents.size();
    if (!line(contents.substr(at, end - at))) return;
    at = end;
    if (at < contents.size()) {
      // CR LF is taken as one line end, otherwise each such pair would add an empty line. The
      // bounds test covers a CR that is the last character.
      bool crLf = contents[at] == '\r' && at + 1 < contents.size() && contents[at + 1] == '\n';
      at += crLf ? 2 : 1;
    }
  }
}

}  // namespace

std::vector<std::string> SplitDropLines(std::string_view contents, int maximum, bool trim) {
  // All slots exist from the start, so a line table can index up to the maximum however short the
  // file is.
  std::vector<std::string> lines(static_cast<size_t>(std::max(maximum, 0)) + 1);
  int n = 0;
  ForEachDropLine(contents, [&](std::string_view line) {
    // Matters when the maximum is 0 or less: the first line would otherwise be stored past the
    // single slot.
    if (n >= maximum) return false;
    lines[static_cast<size_t>(++n)] = trim ? Trim(line) : std::string(line);
    return n < maximum;
  });
  return lines;
}

int CountDropLines(std::string_view contents) {
  int n = 0;
  ForEachDropLine(contents, [&](std::string_view) {
    ++n;
    return true;
  });
  return n;
}

ReadResult<platform::File> OpenForReading(const std::string& dosPath, int location,
                                          const platform::Environment& env) {
  // For a reader a file that cannot be opened is one of the outcomes it expects.
  platform::FileResult<> file = platform::File::TryOpen(platform::ResolveDosPath(dosPath, env),
                                                        platform::OpenMode::kRead, location);
  if (!file.ok()) return BadFile(file.error().failure);
  return std::move(file.value());
}

ReadResult<std::string> ReadRest(platform::File& file) {
  // Drop files are a few hundred bytes: a runaway file named as the drop file is refused, not
  // read into memory.
  platform::FileResult<std::string> contents = platform::TryReadToEnd(file);
  if (!contents.ok()) return BadFile(contents.error().failure);
  return std::move(contents.value());
}

ReadResult<std::string> ReadDropContents(const std::string& dosPath, int location,
                                         const platform::Environment& env) {
  ReadResult<platform::File> file = OpenForReading(dosPath, location, env);
  // Failure to open and failure to read both become a missing file at the caller's location; the
  // message prefix tells them apart.
  if (!file.ok()) return MissingFile(location, "drop file missing: " + file.error().message);
  ReadResult<std::string> contents = ReadRest(file.value());
  if (!contents.ok()) {
    return MissingFile(location, "drop file unusable: " + contents.error().message);
  }
  return contents;
}

void ReplaceDropFile(const std::string& dosPath, std::string_view contents, int location,
                     const platform::Environment& env) {
  // Resolved with ResolveDosPath as in OpenForReading, so that reading and writing treat a DOS
  // path alike.
  std::string path = platform::ResolveDosPath(dosPath, env);
  platform::ReplaceFile(path, ".kavrin-new", contents, location);
}

}  // namespace kavrin::dropfiles
