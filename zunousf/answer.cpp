/*
 * Reads a line as one answer, quoted or bare, and gives nullopt when it holds more.
 */
#include "zunousf/answer.h"

namespace zunousf {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(' ');
  return text.substr(start, end - start + 1);
}

}  // namespace

std::optional<std::string> AnswerFromLine(std::string_view line) {
  std::string_view text = TrimBlanks(line);
  if (!text.empty() && text.front() == '"') {
    size_t close = text.find('"', 1);
    // An unclosed quote takes the rest, its trailing blanks already trimmed.
    if (close == std::string_view::npos) return std::string(text.substr(1));
    // Quotes protect commas and blanks: "a,b" gives a,b, but "a"b is refused.
    if (!TrimBlanks(text.substr(close + 1)).empty()) return std::nullopt;
    return std::string(text.substr(1, close - 1));
  }
  // A blank line passes as an empty answer, not nullopt.
  if (text.find(',') != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

}  // namespace zunousf
