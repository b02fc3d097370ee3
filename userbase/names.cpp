/*
 * Decides when two user names are equal and moves text between UTF-8 and code page 437. One strict
 * decoder turns UTF-8 into code points for the validity check, the code page conversion and the
 * file name cleaner, so all three agree on what counts as valid. The alias rule reduces the typed
 * name to a key once, then walks each stored name against that key without building a second
 * string. Apart from that key, nothing is kept between calls.
 */
#include "userbase/names.h"

#include <vector>

#include "platform/cp437.h"
#include "platform/text.h"

namespace userbase {

namespace {

char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The letters and digits of a Synchronet alias before its '@', lower-cased.
std::string SynchronetKey(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == '@') break;
    if (IsAsciiAlnum(c)) key += FoldLower(c);
  }
  return key;
}

// The code points of valid UTF-8; nothing when it is not.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      // The lead byte says how many bytes follow and gives the top bits; `least` is the smallest
      // value that needs this length. C3 BC gives 3, then (3 << 6) | 0x3C = 0xFC.
      extra = 1, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07, least = 0x10000;
    } else {
      return std::nullopt;
    }
    // The whole sequence must fit before the loop below indexes past the lead: a lone C3 has i +
    // extra = 1, which equals the size, and is refused.
    if (i + static_cast<size_t>(extra) >= text.size() && extra > 0) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (next & 0x3F);
    }
    // The bit pattern alone also admits overlong forms, surrogates and values past the end of
    // Unicode. C0 AF decodes to 0x2F, below its `least` of 0x80.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += 1 + static_cast<size_t>(extra);
  }
  return out;
}

bool HasHighByte(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

bool IsDeviceName(std::string_view name) {
  std::string base;
  for (char c : name.substr(0, name.find('.'))) base += FoldLower(c);
  if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
  // The size test comes first, so base[3] exists, and it keeps "com10" an ordinary name.
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
         base[3] >= '0' && base[3] <= '9';
}

}  // namespace

bool CaseBlindEquals(std::string_view a, std::string_view b) {
  return platform::EqualsCaseBlind(a, b);
}

bool UpperEquals(std::string_view name, std::string_view upper) {
  if (name.empty() || name.size() != upper.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != upper[i]) return false;
  }
  return true;
}

bool SynchronetAliasEquals(std::string_view stored, std::string_view typed) {
  return SynchronetAlias(typed).Matches(stored);
}

SynchronetAlias::SynchronetAlias(std::string_view typed) : key_(SynchronetKey(typed)) {}

bool SynchronetAlias::Matches(std::string_view stored) const {
  // Without this, an empty key would equal a stored name such as "!!", since both positions would
  // be 0.
  if (key_.empty()) return false;
  size_t at = 0;
  for (char c : stored) {
    if (c == '@') break;
    if (!IsAsciiAlnum(c)) continue;
    if (at == key_.size() || FoldLower(c) != key_[at]) return false;
    ++at;
  }
  // The key must be used up as well: stored "Jdo" stops at 3 of the 4 characters of "jdoe" and
  // does not match.
  return at == key_.size();
}

bool IsUtf8(std::string_view text) { return DecodeUtf8(text).has_value(); }

std::optional<std::string> Utf8ToCp437(std::string_view text) {
  if (!HasHighByte(text)) return std::nullopt;
  std::optional<std::vector<char32_t>> points = DecodeUtf8(text);
  if (!points) return std::nullopt;
  std::string out;
  for (char32_t cp : *points) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (std::optional<uint8_t> byte = platform::UnicodeToCp437(cp)) {
      out += static_cast<char>(*byte);
    } else {
      out += '?';
    }
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      platform::AppendUtf8(out, platform::Cp437ToUnicode(byte));
    }
  }
  return out;
}

std::string SanitizeFilename(std::string_view utf8) {
  std::string out;
  std::optional<std::vector<char32_t>> points = DecodeUtf8(utf8);
  if (!points) {
    // Not UTF-8: the bytes are taken one by one as Latin-1, as a JavaScript string of them.
    points.emplace();
    // The cast to unsigned matters where char is signed. Byte FC becomes U+00FC and is written as
    // two bytes, while 81 becomes U+0081 and is dropped below as a control character.
    for (char c : utf8) points->push_back(static_cast<unsigned char>(c));
  }
  for (char32_t cp : *points) {
    if (cp < 0x20 || (cp >= 0x80 && cp <= 0x9F)) continue;
    // The range test must precede the narrowing cast: U+012F cut to a char would be 2F, a slash,
    // and the letter would be lost.
    if (cp < 0x80 &&
        std::string_view("/?<>\\:*|\"").find(static_cast<char>(cp)) != std::string_view::npos) {
      continue;
    }
    platform::AppendUtf8(out, cp);
  }
  // Tested after the removals, because they can produce such a name: "c:on" has become "con" by
  // now.
  if (out == "." || out == ".." || IsDeviceName(out)) out.clear();
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.size() > 255) {
    size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    // `cut` has moved back to the start of a character, so none is split: a two-byte character at
    // 254 and 255 goes entirely, leaving 254 bytes.
    out.resize(cut);
  }
  return out;
}

// The result is a view into `bytes`, valid only as long as they are, and leaves the stop itself
// out.
std::string_view UpTo(std::string_view bytes, std::string_view stops) {
  // A plain loop: find_first_of searches the set once per byte, which a scan of every record
  // of a large user base feels.
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (char stop : stops) {
      if (bytes[i] == stop) return bytes.substr(0, i);
    }
  }
  return bytes;
}

}  // namespace userbase
