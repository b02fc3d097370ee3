/*
 * Folds, compares and trims text byte by byte, without regard to locale; the trimmers return views
 * into the caller's characters, which must outlive them.
 */
#include "platform/text.h"

namespace platform {

bool EqualsCaseBlind(std::string_view a, std::string_view b) {
  // Folding never changes a length, and equal sizes keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldUpper(a[i]) != FoldUpper(b[i])) return false;
  }
  return true;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldUpper(c);
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  // Empty or all blanks: substr from npos would throw std::out_of_range.
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string path(dir);
  // back() needs a non-empty path, which the early return ensures.
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string FoldedName(std::string_view name) {
  std::string folded;
  for (char c : name) {
    // A name of only these folds to empty, so "-" and "__" compare equal.
    if (c == '-' || c == '_') continue;
    folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return folded;
}

}  // namespace platform
