// Name comparisons and character sets of the user bases: each BBS's own rule for telling two
// names equal, and the conversions between the code page 437 and UTF-8 that user bases and
// drop files hold. Pure functions on bytes; the readers decide which rule applies where.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace userbase {

// A-Z and a-z alike; every other byte only equals itself.
bool CaseBlindEquals(std::string_view a, std::string_view b);

// `name` with a-z upper-cased equals `upper` (upper-cased already); an empty name equals
// nothing. No copy is made, for scans.
bool UpperEquals(std::string_view name, std::string_view upper);

// Synchronet's alias rule: only ASCII letters and digits count, case-blind, and nothing from
// the first '@' on. A name with no letter or digit before '@' matches nothing.
bool SynchronetAliasEquals(std::string_view stored, std::string_view typed);

// The same rule with the typed side prepared once, for a scan of many names.
class SynchronetAlias {
 public:
  explicit SynchronetAlias(std::string_view typed);
  bool Matches(std::string_view stored) const;

 private:
  std::string key_;
};

// UTF-8 turned into code page 437, a character it lacks as '?'; nothing when `text` is not
// valid UTF-8 or holds no byte above 127 (it is then taken as it is).
std::optional<std::string> Utf8ToCp437(std::string_view text);

// Code page 437 bytes as UTF-8 (a byte below 128 stays itself).
std::string Cp437ToUtf8(std::string_view bytes);

// True when `text` is valid UTF-8.
bool IsUtf8(std::string_view text);

// A name as ENiGMA½ cleans it before writing it into a drop file (the sanitize-filename
// package's rules): the characters / ? < > \ : * | " and the control characters U+0000-U+001F
// and U+0080-U+009F removed, "." and ".." and the DOS device names (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, with any extension) become empty, trailing dots and blanks go, at most 255 bytes.
std::string SanitizeFilename(std::string_view utf8);

// Bytes up to the first of `stops`, or all of them.
std::string_view UpTo(std::string_view bytes, std::string_view stops);

}  // namespace userbase
